#pragma once
// Operating-system errors as the user sees them: the system's description followed by the error number.

#include <string>

namespace kavlo {

/// "No such file or directory (os error 2)" for ENOENT; locale-independent.
[[nodiscard]] std::string os_error_text(int error_number);

}  // namespace kavlo

#pragma once
// Text helpers shared by the commands.

#include <string_view>

namespace kavlo {

/// `text` without the Unicode White_Space characters at either end (a pasted value may carry a no-break space or
/// a line break). Bytes that are not valid UTF-8 stop the trimming where they stand.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace kavlo

#pragma once
// Settings fixed when the program is built (generated from the CMake cache; nothing is read at run time).

#include <string_view>

namespace kavlo::platform {

/// The studio service address the front end was built against; empty when none was given.
std::string_view built_service_url();

}  // namespace kavlo::platform

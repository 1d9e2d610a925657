#pragma once
// The Content-Security-Policy every front-end response carries.

#include <string>
#include <string_view>

#include "command.hpp"

namespace kavlo::platform {

/// Builds the policy from the studio service's build-time address. An https address allows its origin and the
/// same host over wss; an http address is accepted only for a loopback development service (127.0.0.1,
/// localhost, [::1]) and allows that origin and ws. An empty address allows the page's own origin only.
/// Anything else (another scheme, a host with characters outside a host name) is an error.
[[nodiscard]] Result<std::string> content_security_policy(std::string_view service_url);

}  // namespace kavlo::platform

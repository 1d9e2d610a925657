#pragma once
// The command registry: the seven command names the page may call and their handlers.

#include <array>
#include <string_view>

#include "command.hpp"

namespace kavlo {

enum class Dispatch { handled, not_handled };

/// The command names in registration order.
inline constexpr std::array<std::string_view, 7> command_names = {
    "scan_raws",
    "copy_raws",
    "extract_photo_ids_with_gemini",
    "prepare_gallery_cache",
    "list_google_drive_photos",
    "list_google_drive_folders",
    "connect_google_drive",
};

/// Starts the named command's handler as a task and returns at once; the handler answers later through
/// `respond`, exactly once. A name outside the registry starts nothing and is `not_handled`.
Dispatch dispatch(std::string_view name, Json args, Responder respond);

/// The text the shell answers for a command name outside the registry.
[[nodiscard]] std::string unknown_command_error(std::string_view name);

/// Answers a command whose body is not built yet.
void answer_not_implemented(std::string_view command, Responder respond);

}  // namespace kavlo

#pragma once
// The file dialog's "open" operation as the page asks for it: a folder picker or a one-file picker.

#include <optional>
#include <string>
#include <vector>

#include "command.hpp"

namespace kavlo::platform {

/// A named group of file extensions offered by the file picker ("jpg", not "*.jpg").
struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

/// What the page asked for: one directory, or one file shown through the filters. No default path.
struct OpenDialogOptions {
    bool directory = false;
    std::optional<std::string> title;
    std::vector<DialogFilter> filters;
};

/// The chosen path as UTF-8, or nothing when the user cancelled.
using DialogChoice = std::optional<std::string>;

/// Reads the page's options: {"directory": bool, "multiple"?: false, "title"?: string,
/// "filters"?: [{"name": string, "extensions": [string]}]}. Several selections are refused, and extensions
/// are letters and digits only.
[[nodiscard]] Result<OpenDialogOptions> parse_open_dialog_options(const Json& options);

/// The answer text the page receives: the path as a JSON string, or null.
[[nodiscard]] std::string dialog_answer_text(const DialogChoice& choice);

}  // namespace kavlo::platform

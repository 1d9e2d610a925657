/*
 * Turns the page's JSON options for the open dialog into OpenDialogOptions, and turns the chosen
 * path back into the JSON text the page receives. Any field of the wrong type fails the whole call
 * with one shared error text, and nothing partial is returned. Options are parsed before any
 * dialog is shown; dialog_answer_text runs once the dialog has answered.
 */
#include "dialog.hpp"

#include <algorithm>
#include <cctype>

namespace kavlo::platform {
namespace {

constexpr const char* invalid_options_error = "Dosya penceresinin seçenekleri geçersiz.";

// Accepts 1 to 16 characters, each a letter or digit as std::isalnum sees it: "jpg" and "mp4"
// pass, while "*.jpg", "tar.gz" and "" fail. The unsigned char cast keeps isalnum defined for
// bytes above 127.
bool is_extension(const std::string& text) {
    return !text.empty() && text.size() <= 16 &&
           std::ranges::all_of(text, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

Result<OpenDialogOptions> parse_open_dialog_options(const Json& options) {
    if (!options.is_object()) return std::unexpected(invalid_options_error);
    OpenDialogOptions parsed;
    if (auto it = options.find("directory"); it != options.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::unexpected(invalid_options_error);
        parsed.directory = it->get<bool>();
    }
    if (auto it = options.find("multiple"); it != options.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::unexpected(invalid_options_error);
        // An explicit true is refused with its own message. False or null is accepted and
        // otherwise ignored.
        if (it->get<bool>()) return std::unexpected("Dosya penceresinde birden çok seçim desteklenmiyor.");
    }
    if (auto it = options.find("title"); it != options.end() && !it->is_null()) {
        if (!it->is_string()) return std::unexpected(invalid_options_error);
        parsed.title = it->get<std::string>();
    }
    if (auto it = options.find("filters"); it != options.end() && !it->is_null()) {
        if (!it->is_array()) return std::unexpected(invalid_options_error);
        for (const auto& filter : *it) {
            DialogFilter read;
            // An empty extension list, or a single bad extension, fails every filter.
            if (!filter.is_object() || !decode_arg(filter.value("name", Json()), read.name) ||
                !decode_arg(filter.value("extensions", Json()), read.extensions) || read.extensions.empty() ||
                !std::ranges::all_of(read.extensions, is_extension))
                return std::unexpected(invalid_options_error);
            parsed.filters.push_back(std::move(read));
        }
    }
    return parsed;
}

std::string dialog_answer_text(const DialogChoice& choice) {
    if (!choice) return "null";
    // Invalid UTF-8 is replaced instead of throwing. A cancel becomes the literal text null, and
    // "/a/b" becomes the JSON string "/a/b" with its quotes.
    return Json(*choice).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kavlo::platform

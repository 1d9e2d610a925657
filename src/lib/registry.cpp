/*
 * Looks up a command name in a fixed table by linear search and runs the handler it finds as a
 * spawned task, so dispatch returns before any work is done. The responder is wrapped by
 * answer_once before the task receives it. If the handler throws, the exception is turned into an
 * error answer through that same wrapped responder.
 */
#include "registry.hpp"

#include "handlers.hpp"
#include "pools.hpp"

namespace kavlo {
namespace {

struct Entry {
    std::string_view name;
    Handler handler;
};

// Names are compared by length first, then by bytes: only the two nine-letter names share a length.
Handler find_handler(std::string_view name) {
    static constexpr Entry entries[] = {
        {"scan_raws", handle_scan_raws},
        {"copy_raws", handle_copy_raws},
        {"extract_photo_ids_with_gemini", handle_extract_photo_ids_with_gemini},
        {"prepare_gallery_cache", handle_prepare_gallery_cache},
        {"list_google_drive_photos", handle_list_google_drive_photos},
        {"list_google_drive_folders", handle_list_google_drive_folders},
        {"connect_google_drive", handle_connect_google_drive},
    };
    for (const auto& entry : entries) {
        if (entry.name.size() == name.size() && entry.name == name) return entry.handler;
    }
    // A null handler means the name is not in the table; dispatch turns this into not_handled and
    // starts nothing.
    return nullptr;
}

}  // namespace

Dispatch dispatch(std::string_view name, Json args, Responder respond) {
    Handler handler = find_handler(name);
    if (handler == nullptr) return Dispatch::not_handled;
    // The arguments and the wrapped responder are moved into the task, so the task owns them after
    // dispatch has returned.
    spawn_task([handler, args = std::move(args), respond = answer_once(std::move(respond))]() mutable {
        try {
            handler(args, respond);
        } catch (...) {
            // A handler that throws is answered with the text that describe_current_exception
            // gives for the caught exception.
            respond(std::unexpected(describe_current_exception()));
        }
    });
    return Dispatch::handled;
}

std::string unknown_command_error(std::string_view name) {
    return "Tanınmayan komut: \"" + std::string(name) + "\".";
}

void answer_not_implemented(std::string_view command, Responder respond) {
    respond(std::unexpected("\"" + std::string(command) + "\" komutu bu sürümde henüz kullanılamıyor."));
}

}  // namespace kavlo

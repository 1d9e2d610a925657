#pragma once
// The asynchronous handler of each command. Each decodes its arguments, runs its body on the right pool and
// answers once.

#include "command.hpp"

namespace kavlo {

void handle_scan_raws(const Json& args, Responder respond);
void handle_copy_raws(const Json& args, Responder respond);
void handle_extract_photo_ids_with_gemini(const Json& args, Responder respond);
void handle_prepare_gallery_cache(const Json& args, Responder respond);
void handle_list_google_drive_photos(const Json& args, Responder respond);
void handle_list_google_drive_folders(const Json& args, Responder respond);
void handle_connect_google_drive(const Json& args, Responder respond);

}  // namespace kavlo

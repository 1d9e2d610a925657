// Commands whose bodies are not built yet answer a clear error. Each moves to its own file when it is built.

#include "handlers.hpp"
#include "registry.hpp"

namespace kavlo {

void handle_prepare_gallery_cache(const Json&, Responder respond) {
    answer_not_implemented("prepare_gallery_cache", std::move(respond));
}
void handle_list_google_drive_photos(const Json&, Responder respond) {
    answer_not_implemented("list_google_drive_photos", std::move(respond));
}
void handle_list_google_drive_folders(const Json&, Responder respond) {
    answer_not_implemented("list_google_drive_folders", std::move(respond));
}
void handle_connect_google_drive(const Json&, Responder respond) {
    answer_not_implemented("connect_google_drive", std::move(respond));
}

}  // namespace kavlo

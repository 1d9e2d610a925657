#include "os_error.hpp"

#include <cstring>

namespace kavlo {

std::string os_error_text(int error_number) {
    // strerrordesc_np is not translated, so the text does not depend on the process locale.
    const char* description = strerrordesc_np(error_number);
    std::string text = description != nullptr ? description : "Unknown error";
    text += " (os error ";
    text += std::to_string(error_number);
    text += ')';
    return text;
}

}  // namespace kavlo

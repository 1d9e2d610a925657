#pragma once
// Reading photo identifiers out of an image: the local checks on the chosen file, the request to the studio
// service's reading function, and the Turkish messages for each way it can fail.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.hpp"

namespace kavlo::gemini {

/// The identifiers the reading service found, in its order, and the model that read them.
struct GeminiIdExtraction {
    std::vector<std::string> ids;
    std::string model;
};

/// {"ids": [...], "model": "..."}, keys in this order.
[[nodiscard]] Json to_json(const GeminiIdExtraction& extraction);

/// The largest image sent for reading; a file of exactly this size is accepted.
inline constexpr std::uint64_t largest_image_bytes = 15ull * 1024 * 1024;

/// Total time from connecting until the service's answer has been read.
inline constexpr std::chrono::milliseconds reading_time_limit = std::chrono::seconds(100);

/// The service path appended to the studio service's address.
inline constexpr std::string_view reading_endpoint_path = "/functions/v1/extract-photo-ids";

/// The MIME type sent for an image, decided by the extension of the path's file name alone (ASCII case
/// ignored): jpg/jpeg, png, webp, heic, heif. A name without a ".", or whose only "." is its first character,
/// has no extension.
[[nodiscard]] std::optional<std::string_view> image_mime_type(std::string_view path);

/// The error code of a service error body: its "error" member when the body is a JSON object and that member
/// is a string; nothing otherwise.
[[nodiscard]] std::optional<std::string> service_error_code(std::string_view body);

/// The Turkish message for an answer whose status is outside 200–299. Status 401 outranks every code; after
/// it, a status or a code of the same row wins over the rows below.
[[nodiscard]] std::string service_error_message(long status, const std::optional<std::string>& code);

/// Checks the image, sends it to the reading service at `supabase_url` and answers what the service read, or
/// the Turkish message of the first failing step. Nothing is sent unless every local check passes.
[[nodiscard]] Result<GeminiIdExtraction> extract_photo_ids_with_gemini(
    const std::string& image_path, const std::string& supabase_url, const std::string& publishable_key,
    const std::string& access_token, std::chrono::milliseconds time_limit = reading_time_limit);

}  // namespace kavlo::gemini

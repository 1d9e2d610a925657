/*
 * Reads photo identifiers out of a chosen image. It checks the file locally, posts it as Base64
 * inside a JSON body to the reading service, and turns the answer into identifiers or a Turkish
 * message. extract_photo_ids_with_gemini runs the steps in a fixed order: file kind, extension,
 * size, service address, credentials, reading, encoding, sending, then answer parsing. It returns
 * at the first step that fails, so nothing is sent unless every local check passed. parse_strict
 * underlies both read_extraction, for success bodies, and service_error_code, for error bodies.
 * The command handler at the end decodes four string arguments and writes the result through
 * to_json.
 */
#include "photo_id_reading.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "handlers.hpp"
#include "http_client.hpp"
#include "pools.hpp"
#include "text.hpp"

namespace kavlo::gemini {
namespace {

namespace fs = std::filesystem;

// Fixed user-facing messages. Those ending in ": " get a system or library detail appended after
// them.
constexpr std::string_view unreadable_image = "Seçilen kâğıt fotoğrafı okunamıyor.";
constexpr std::string_view unsupported_image = "Görsel okuma için JPG, PNG, WEBP, HEIC veya HEIF seçin.";
constexpr std::string_view metadata_failed = "Fotoğraf bilgisi okunamadı: ";
constexpr std::string_view image_too_large = "Fotoğraf 15 MB sınırını aşıyor. Daha küçük bir görüntü seçin.";
constexpr std::string_view invalid_service_address = "Kavlo servis adresi geçersiz.";
constexpr std::string_view insecure_service_address = "Kavlo görsel okuma hizmeti güvenli bir bağlantı gerektirir.";
constexpr std::string_view missing_session = "Kavlo oturumu bulunamadı. Yeniden giriş yapın.";
constexpr std::string_view read_failed = "Fotoğraf okunamadı: ";
constexpr std::string_view client_failed = "Kavlo bağlantısı hazırlanamadı: ";
constexpr std::string_view service_unreachable =
    "Kavlo görsel okuma hizmetine ulaşılamadı. İnternet bağlantınızı kontrol edin.";
constexpr std::string_view invalid_answer = "Kavlo görsel okuma hizmetinden geçersiz yanıt alındı.";

struct MimeByExtension {
    std::string_view extension;
    std::string_view mime_type;
};
// Searched in order and the first match wins; both jpg and jpeg give the same MIME type.
constexpr MimeByExtension accepted_images[] = {
    {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},
    {"webp", "image/webp"}, {"heic", "image/heic"}, {"heif", "image/heif"},
};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast to unsigned char is needed because passing a negative char to std::tolower is
        // undefined behaviour.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// JSON as the service's answers are read: one value, no member named twice in any object.
std::optional<Json> parse_strict(std::string_view text) {
    // A stack with one key set per object that is still open. Keys are only compared within their
    // own object, so {"a":{"a":1}} passes while {"a":1,"a":2} sets duplicate.
    std::vector<std::set<std::string>> open_objects;
    bool duplicate = false;
    Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Json::parse_event_t::key:
                // insert().second is false when the key is already in the innermost object's set.
                if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
                    duplicate = true;
                break;
            default:
                break;
        }
        // Returning true keeps every value; the callback only watches for duplicates and never
        // prunes.
        return true;
    };
    // With exceptions off, malformed text yields a discarded value instead of throwing, which the
    // next line turns into nothing.
    Json value = Json::parse(text, watch, /*allow_exceptions=*/false);
    if (value.is_discarded() || duplicate) return std::nullopt;
    return value;
}

std::optional<GeminiIdExtraction> read_extraction(std::string_view body) {
    const auto value = parse_strict(body);
    // Any body that is not an object holding an "ids" array and a "model" string is refused; extra
    // members are ignored.
    if (!value || !value->is_object()) return std::nullopt;
    const auto ids = value->find("ids");
    const auto model = value->find("model");
    if (ids == value->end() || !ids->is_array() || model == value->end() || !model->is_string())
        return std::nullopt;
    GeminiIdExtraction extraction;
    extraction.ids.reserve(ids->size());
    for (const auto& id : *ids) {
        // A single non-string entry refuses the whole answer rather than skipping that entry.
        if (!id.is_string()) return std::nullopt;
        extraction.ids.push_back(id.get<std::string>());
    }
    extraction.model = model->get<std::string>();
    return extraction;
}

std::string base64(const std::string& bytes) {
    // Four output characters per started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. For example, 10 bytes give 4*4+1 = 17 characters of room.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    // EVP_EncodeBlock returns the length without the NUL, so this trims the terminator away (17
    // down to 16 in the example).
    encoded.resize(static_cast<std::size_t>(written));
    return encoded;
}

// Owns one descriptor and closes it on every return path of read_whole_file. Copying is deleted so
// it is never closed twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        // A failed open stores a negative value, which is skipped here.
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

std::string system_error_text(int error) { return std::system_category().message(error); }

enum class ReadOutcome { read, too_large };

// Reads the file to its end but never more than the limit allows: a file that grew after its size was checked
// is refused like one that was too large from the start, so the request stays within the service's bound.
Result<ReadOutcome> read_whole_file(const std::string& path, std::string& contents) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(system_error_text(errno));
    contents.clear();
    // A 64 KiB stack buffer, so contents can pass the limit by at most one chunk before the check
    // stops it.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            // A read cut short by a signal is retried instead of being reported as an error.
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
        }
        if (count == 0) return ReadOutcome::read;
        contents.append(buffer, static_cast<std::size_t>(count));
        // A file of exactly 15 MiB ends with count 0 and is accepted. One more byte pushes the
        // size past the limit and stops the read at once.
        if (contents.size() > largest_image_bytes) return ReadOutcome::too_large;
    }
}

// Makes an owned string so a detail can be joined with + at the call site.
std::string fail(std::string_view message) { return std::string(message); }

}  // namespace

// Keys are inserted ids first, then model; the ordered JSON type keeps that order in the output.
Json to_json(const GeminiIdExtraction& extraction) {
    Json json = Json::object();
    json["ids"] = extraction.ids;
    json["model"] = extraction.model;
    return json;
}

std::optional<std::string_view> image_mime_type(std::string_view path) {
    // Only '/' splits directories, so a directory name containing a dot never counts as the
    // extension.
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // dot == 0 means a name like ".png", which has no extension.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    // The last dot wins: "archive.tar.jpeg" gives "jpeg", and "IMG.JPG" matches "jpg" to give
    // image/jpeg.
    const std::string_view extension = name.substr(dot + 1);
    for (const auto& accepted : accepted_images) {
        if (equals_ignoring_ascii_case(extension, accepted.extension)) return accepted.mime_type;
    }
    return std::nullopt;
}

std::optional<std::string> service_error_code(std::string_view body) {
    const auto value = parse_strict(body);
    if (!value || !value->is_object()) return std::nullopt;
    const auto error = value->find("error");
    if (error == value->end() || !error->is_string()) return std::nullopt;
    return error->get<std::string>();
}

std::string service_error_message(long status, const std::optional<std::string>& code) {
    // Rows are tested top down. Status 413 with code "daily_limit_reached" gives the too-large
    // message, and status 500 with that code gives the limit message.
    const auto is_code = [&](std::string_view expected) { return code && *code == expected; };
    if (status == 401) return "Kavlo oturumunuzun süresi dolmuş. Çıkış yapıp yeniden giriş yapın.";
    if (status == 413 || is_code("image_too_large"))
        return "Görsel işleme sınırını aşıyor. Daha küçük bir görüntü seçin.";
    if (status == 429 || is_code("daily_limit_reached"))
        return "Bugünkü görsel okuma limitine ulaşıldı. Yarın yeniden deneyin veya planınızı yükseltin.";
    if (status == 503 || is_code("service_not_configured"))
        return "Kavlo görsel okuma hizmeti şu anda hazır değil. Lütfen daha sonra yeniden deneyin.";
    return "Kavlo görsel okuma hizmeti isteği tamamlayamadı. Lütfen yeniden deneyin.";
}

Result<GeminiIdExtraction> extract_photo_ids_with_gemini(const std::string& image_path,
                                                         const std::string& supabase_url,
                                                         const std::string& publishable_key,
                                                         const std::string& access_token,
                                                         std::chrono::milliseconds time_limit) {
    std::error_code error;
    const fs::path path(image_path);
    // status() follows symbolic links, so a link to an image is read as the image.
    if (!fs::is_regular_file(fs::status(path, error)) || error) return std::unexpected(fail(unreadable_image));

    const auto mime_type = image_mime_type(image_path);
    if (!mime_type) return std::unexpected(fail(unsupported_image));

    // The size is checked before reading, so an oversized file is refused without loading it.
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return std::unexpected(fail(metadata_failed) + error.message());
    if (size > largest_image_bytes) return std::unexpected(fail(image_too_large));

    std::string address(trim_white_space(supabase_url));
    while (!address.empty() && address.back() == '/') address.pop_back();
    const auto parsed = http::parse_url(address);
    if (!parsed) return std::unexpected(fail(invalid_service_address));
    // The scheme and host come back lowercased from parse_url. Plain http is allowed only for the
    // two loopback host spellings.
    if (parsed->scheme != "https" && parsed->host != "localhost" && parsed->host != "127.0.0.1")
        return std::unexpected(fail(insecure_service_address));

    const std::string_view key = trim_white_space(publishable_key);
    const std::string_view token = trim_white_space(access_token);
    // Surrounding white space is dropped; a key or token that is blank after trimming stops here,
    // before the file is read.
    if (key.empty() || token.empty()) return std::unexpected(fail(missing_session));

    std::string contents;
    const auto read = read_whole_file(image_path, contents);
    if (!read) return std::unexpected(fail(read_failed) + read.error());
    // Refuses a file that grew past the limit after the size check above.
    if (*read == ReadOutcome::too_large) return std::unexpected(fail(image_too_large));

    http::Request request;
    request.method = "POST";
    request.url = address + std::string(reading_endpoint_path);
    request.headers = {
        {"apikey", std::string(key)},
        {"Authorization", "Bearer " + std::string(token)},
        {"Content-Type", "application/json"},
    };
    // Written by hand: Base64 text and the MIME type need no escaping, and the image is copied once less.
    {
        const std::string encoded = base64(contents);
        // Frees the raw bytes before the body is built, so only the encoded text and the body are
        // held at the peak.
        contents = std::string();
        // The 32 spare characters are exactly the fixed JSON text: 16 for the opening up to the
        // image value, 14 for the part up to the MIME value, and 2 for the close.
        request.body.reserve(encoded.size() + mime_type->size() + 32);
        request.body.append(R"({"imageBase64":")").append(encoded);
        request.body.append(R"(","mimeType":")").append(*mime_type).append(R"("})");
    }
    request.timeout = time_limit;

    // A new client for each call, so no handle is shared between concurrent readings.
    auto client = http::Client::create();
    if (!client) return std::unexpected(fail(client_failed) + client.error());

    const auto response = client->send(request);
    // The transport error text is dropped; the user sees one fixed message for every failure to
    // reach the service.
    if (!response) return std::unexpected(fail(service_unreachable));
    if (response->is_success()) {
        // A success status whose body was cut off cannot be trusted, so it counts as an invalid
        // answer.
        if (response->body_error) return std::unexpected(fail(invalid_answer));
        auto extraction = read_extraction(response->body);
        if (!extraction) return std::unexpected(fail(invalid_answer));
        return std::move(*extraction);
    }
    // With a broken body, no code is parsed and the message is chosen by status alone.
    const auto code = response->body_error ? std::nullopt : service_error_code(response->body);
    return std::unexpected(service_error_message(response->status, code));
}

}  // namespace kavlo::gemini

namespace kavlo {

// Runs on the task that the registry started: the file is read with ordinary blocking calls and the request
// is waited for there, as a network call of the async runtime.
void handle_extract_photo_ids_with_gemini(const Json& args, Responder respond) {
    answer_from(std::move(respond), [&]() -> Result<Json> {
        // Arguments are read in this order, and the first missing or mistyped one is the error
        // returned.
        const Args reader(args, "extract_photo_ids_with_gemini");
        auto image_path = reader.get<std::string>("imagePath");
        if (!image_path) return std::unexpected(image_path.error());
        auto supabase_url = reader.get<std::string>("supabaseUrl");
        if (!supabase_url) return std::unexpected(supabase_url.error());
        auto publishable_key = reader.get<std::string>("publishableKey");
        if (!publishable_key) return std::unexpected(publishable_key.error());
        auto access_token = reader.get<std::string>("accessToken");
        if (!access_token) return std::unexpected(access_token.error());

        // time_limit is left at its default, so the request gets the header's reading_time_limit.
        auto extraction =
            gemini::extract_photo_ids_with_gemini(*image_path, *supabase_url, *publishable_key, *access_token);
        if (!extraction) return std::unexpected(extraction.error());
        return gemini::to_json(*extraction);
    });
}

}  // namespace kavlo

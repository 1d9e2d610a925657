/*
 * Wraps one libcurl easy handle per Client to send HTTP requests and collect their answers, and
 * parses URLs with libcurl's URL API. create runs the process-wide global set-up once and then
 * makes the handle; send needs a Client made this way and not moved from. Each send resets the
 * handle, builds the header list, sets the options and performs the transfer. While it runs,
 * on_body and on_header fill a Transfer on send's stack, whose Response is returned or turned into
 * an error afterwards.
 */
#include "http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace kavlo::http {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// libcurl's global set-up is not safe to race with itself; every client goes through here first.
CURLcode global_init() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    // The result is cached, so a failed set-up is reported to every later create without being
    // retried.
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return code;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string lower_ascii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string_view trim_spaces(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // All-white-space input gives an empty view.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A header name is an HTTP token; a value may not break the line or carry NUL, or it would smuggle another
// header (or a second request) onto the wire.
bool is_valid_header(const Header& header) {
    // The non-alphanumeric characters allowed in an HTTP token.
    static constexpr std::string_view token_punctuation = "!#$%&'*+-.^_`|~";
    if (header.name.empty()) return false;
    for (unsigned char c : header.name) {
        if (!std::isalnum(c) && token_punctuation.find(static_cast<char>(c)) == std::string_view::npos) return false;
    }
    for (unsigned char c : header.value) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
    // Names are compared ignoring ASCII case, so a caller's "content-type" suppresses the added
    // default.
    return std::any_of(headers.begin(), headers.end(),
                       [&](const Header& h) { return equals_ignoring_ascii_case(h.name, name); });
}

// What the callbacks collect during one transfer.
struct Transfer {
    Response response;
    // Set once a block whose status is 200 or more has reached its closing blank line.
    bool final_headers_complete = false;
    // The status parsed from the latest status line, for example 100 from "HTTP/1.1 100 Continue";
    // 0 when no digits follow the first space.
    long block_status = 0;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->response.body.append(data, size * count);
    // Returning the full count tells libcurl the data was accepted; a smaller number would abort
    // the transfer.
    return size * count;
}

// Called once per header line, status lines and the blank line that ends each block included. Interim (1xx)
// and redirect blocks are dropped when the next block starts, so only the final answer's headers remain.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new status line starts a new block, so the headers of the previous interim or redirect
        // block are dropped here.
        transfer->response.headers.clear();
        transfer->final_headers_complete = false;
        const auto space = line.find(' ');
        transfer->block_status = 0;
        if (space != std::string_view::npos) {
            for (std::size_t i = space + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
                transfer->block_status = transfer->block_status * 10 + (line[i] - '0');
        }
        return size * count;
    }
    const std::string_view content = trim_spaces(line);
    if (content.empty()) {
        // The blank line after a 100 block does not mark completion; only the one after the final
        // 200-or-higher block does.
        if (transfer->block_status >= 200) transfer->final_headers_complete = true;
        return size * count;
    }
    const auto colon = content.find(':');
    // A line without a colon is ignored.
    if (colon != std::string_view::npos) {
        transfer->response.headers.push_back(
            {std::string(content.substr(0, colon)), std::string(trim_spaces(content.substr(colon + 1)))});
    }
    return size * count;
}

std::string transfer_error_text(CURLcode code, const char* buffer) {
    // The error buffer, filled by libcurl during the transfer, is preferred because it is more
    // specific than the generic code text.
    if (buffer[0] != '\0') return buffer;
    return curl_easy_strerror(code);
}

}  // namespace

std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const auto& h : headers) {
        // The first header with that name wins; later duplicates are not seen.
        if (equals_ignoring_ascii_case(h.name, name)) return h.value;
    }
    return std::nullopt;
}

struct Client::Impl {
    // Cleaned up through EasyDeleter when the Client is destroyed.
    EasyHandle handle;
};

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::create() {
    if (const CURLcode code = global_init(); code != CURLE_OK) return std::unexpected(curl_easy_strerror(code));
    EasyHandle handle(curl_easy_init());
    if (!handle) return std::unexpected("libcurl could not create a transfer handle");
    return Client(std::make_unique<Impl>(Impl{std::move(handle)}));
}

Result<Response> Client::send(const Request& request) {
    CURL* curl = impl_->handle.get();
    // Each request starts from libcurl's defaults; the handle's connection cache survives the reset.
    curl_easy_reset(curl);

    HeaderList headers;
    // curl_slist_append returns the head of the list, which is the same pointer after the first
    // call. It is released before reset so reset does not free the list it is about to hold. On
    // failure it returns null and the old list stays owned.
    auto append = [&](const std::string& line) -> bool {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) return false;
        (void)headers.release();
        headers.reset(grown);
        return true;
    };
    for (const auto& header : request.headers) {
        if (!is_valid_header(header)) return std::unexpected("invalid HTTP header: " + header.name);
        // "Name;" is libcurl's spelling of a header sent with an empty value.
        const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        if (!append(line)) return std::unexpected("out of memory while building the request headers");
    }
    // GET and HEAD never send a body, and POST, PUT and PATCH always do, even an empty one. Any
    // other method sends a body only when it has one, so an empty DELETE sends none.
    const bool sends_body = request.method != "GET" && request.method != "HEAD" &&
                            (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
                             request.method == "PATCH");
    // libcurl would otherwise add a form content type to a body and an Expect line (and a wait) to a large one.
    if (sends_body && !has_header(request.headers, "Content-Type") && !append("Content-Type:"))
        return std::unexpected("out of memory while building the request headers");
    if (!has_header(request.headers, "Expect") && !append("Expect:"))
        return std::unexpected("out of memory while building the request headers");

    Transfer transfer;
    char error_buffer[CURL_ERROR_SIZE] = {};
    // Any option that fails sets options_ok to false, and the request is refused before it is
    // performed.
    bool options_ok = curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (curl_easy_setopt(curl, option, value) != CURLE_OK) options_ok = false;
    };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_VERBOSE, 0L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Following is limited to ten hops, and only to http or https targets.
    if (request.redirects == Redirects::follow) {
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(CURLOPT_MAXREDIRS, 10L);
    } else {
        set(CURLOPT_FOLLOWLOCATION, 0L);
    }
    // Clamped to at least 1 ms, because 0 tells libcurl to wait without limit.
    if (request.timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, request.timeout->count())));
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    // GET and HEAD use their own options; POST uses the POST option, and any other method is sent
    // by name.
    if (request.method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        if (request.method == "POST")
            set(CURLOPT_POST, 1L);
        else
            set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (sends_body) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            set(CURLOPT_POSTFIELDS, request.body.data());
        }
    }
    if (!options_ok) return std::unexpected(transfer_error_text(CURLE_FAILED_INIT, error_buffer));

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // The status stays 0 when no answer arrived at all.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Leave no pointer into this frame behind in the handle.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);

    transfer.response.status = status;
    // A completed transfer returns the answer for any status, errors included.
    if (code == CURLE_OK) return std::move(transfer.response);
    const bool interrupted_redirect = request.redirects == Redirects::follow && status >= 300 && status <= 399;
    // A failure after the final headers still returns the answer, with the error in body_error.
    // For example, a 200 whose connection drops mid-body arrives with status 200. A failure while
    // a followed redirect is in progress is reported as a plain error instead.
    if (transfer.final_headers_complete && status >= 200 && !interrupted_redirect) {
        transfer.response.body_error = transfer_error_text(code, error_buffer);
        return std::move(transfer.response);
    }
    return std::unexpected(transfer_error_text(code, error_buffer));
}

Result<ParsedUrl> parse_url(const std::string& url) {
    UrlHandle handle(curl_url());
    if (!handle) return std::unexpected("out of memory while parsing a URL");
    // Any scheme parses; whether it may be used is for the caller to decide.
    if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
        code != CURLUE_OK)
        return std::unexpected(curl_url_strerror(code));

    auto part = [&](CURLUPart which) -> Result<std::optional<std::string>> {
        char* raw = nullptr;
        const CURLUcode code = curl_url_get(handle.get(), which, &raw, 0);
        CurlText text(raw);
        // A missing host or port yields nothing rather than an error. Without a default-port flag,
        // a URL with no explicit port gives no port.
        if (code == CURLUE_NO_HOST || code == CURLUE_NO_PORT) return std::nullopt;
        if (code != CURLUE_OK) return std::unexpected(curl_url_strerror(code));
        return std::string(text.get());
    };
    ParsedUrl parsed;
    const auto scheme = part(CURLUPART_SCHEME);
    if (!scheme) return std::unexpected(scheme.error());
    // Lowercased so callers can compare the scheme and host directly.
    parsed.scheme = lower_ascii(scheme->value_or(""));
    const auto host = part(CURLUPART_HOST);
    if (!host) return std::unexpected(host.error());
    parsed.host = lower_ascii(host->value_or(""));
    const auto port = part(CURLUPART_PORT);
    if (!port) return std::unexpected(port.error());
    if (*port) parsed.port = std::stol(**port);
    const auto path = part(CURLUPART_PATH);
    if (!path) return std::unexpected(path.error());
    // A URL without a path gets "/".
    parsed.path = path->value_or("/");
    return parsed;
}

}  // namespace kavlo::http

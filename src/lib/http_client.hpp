#pragma once
// A small blocking HTTP client over libcurl's easy interface, shared by every command that talks to Google or
// the hosted studio service.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.hpp"

namespace kavlo::http {

/// One header line, sent or received. Names keep the spelling they were given.
struct Header {
    std::string name;
    std::string value;
};

enum class Redirects { refuse, follow };

/// One request. The method is sent as given ("GET", "POST", "PUT", "DELETE", ...); headers go out in order and
/// nothing is added of the client's own beyond Host, Accept and Content-Length (no Content-Type unless given, no
/// Expect). POST, PUT and PATCH always send the body, other methods only when it is not empty.
struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;
    /// Total limit from connecting until the whole answer has been read; none means no limit.
    std::optional<std::chrono::milliseconds> timeout;
    /// A 3xx answer is returned as it is unless redirects are followed (then only to http or https).
    Redirects redirects = Redirects::refuse;
};

/// The answer to a request: any status counts as an answer.
struct Response {
    long status = 0;
    /// Headers of the final answer, in the order received.
    std::vector<Header> headers;
    std::string body;
    /// Set when the status line and headers arrived but the body could not be read to its end (the connection
    /// broke or the time limit passed); `body` then holds what did arrive.
    std::optional<std::string> body_error;

    [[nodiscard]] bool is_success() const { return status >= 200 && status <= 299; }
    /// The first header of that name, compared without regard to ASCII case.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

/// An owner of one libcurl easy handle. Not shareable between threads; build one per operation.
/// Nothing it does is printed anywhere: libcurl's verbose output stays off, so header values such as
/// Authorization never reach a diagnostic stream.
class Client {
public:
    /// Builds a client with default settings; the error is libcurl's text when it cannot.
    [[nodiscard]] static Result<Client> create();

    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    ~Client();

    /// Sends `request` and reads the whole answer. The error is the transfer's own text (from libcurl) when the
    /// request could not be sent or no answer's headers arrived, and a short text for a request this client
    /// refuses to send (a header carrying a line break, for instance).
    [[nodiscard]] Result<Response> send(const Request& request);

private:
    struct Impl;
    explicit Client(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

/// The parts of an absolute URL as URL parsing normalises them: scheme and host in lower case, a numeric IPv4
/// host in dotted form, an IPv6 host in brackets.
struct ParsedUrl {
    std::string scheme;
    std::string host;  // empty when the URL has none (file:///x)
    std::optional<long> port;
    std::string path;
};

/// Parses an absolute URL of any scheme; the error is the parser's text.
[[nodiscard]] Result<ParsedUrl> parse_url(const std::string& url);

}  // namespace kavlo::http

/*
 * Builds the Content-Security-Policy text. With no service address, only the page's own origin is
 * allowed, plus images from data:, asset: and the asset host. With an address, it is split into
 * scheme, host and optional port, and each part is checked. The host is lower-cased, its origin
 * and matching socket origin are added to connect-src, and the origin is added to img-src.
 */
#include "content_policy.hpp"

#include <algorithm>
#include <cctype>

namespace kavlo::platform {
namespace {

bool is_host_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-'; }

bool is_valid_host(std::string_view host) {
    // A bracketed host is taken as an IPv6 literal, and only hex digits and colons are allowed
    // inside, so "[::1]" passes.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return std::ranges::all_of(host.substr(1, host.size() - 2), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':';
        });
    // A host name may hold letters, digits, dots and hyphens but may not start with a dot or a
    // hyphen, so "-a.test" fails.
    return !host.empty() && std::ranges::all_of(host, is_host_char) && host.front() != '.' &&
           host.front() != '-';
}

bool is_valid_port(std::string_view port) {
    // The limit of five digits keeps stoul from overflowing; "65536" passes the length check but
    // fails the 65535 bound.
    return !port.empty() && port.size() <= 5 && std::ranges::all_of(port, [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    }) && std::stoul(std::string(port)) <= 65535;
}

}  // namespace

Result<std::string> content_security_policy(std::string_view service_url) {
    std::string connect = "'self'";
    std::string images = "'self' data: asset: http://asset.localhost";
    if (!service_url.empty()) {
        const auto error = [&] {
            return std::unexpected("service address \"" + std::string(service_url) +
                                   "\" is not an https origin or a loopback http origin");
        };
        const auto scheme_end = service_url.find("://");
        if (scheme_end == std::string_view::npos) return error();
        const std::string_view scheme = service_url.substr(0, scheme_end);
        std::string_view authority = service_url.substr(scheme_end + 3);
        authority = authority.substr(0, authority.find_first_of("/?#"));
        // Any user-info part, marked by "@", is refused.
        if (authority.find('@') != std::string_view::npos) return error();

        std::string_view host = authority;
        std::string_view port;
        const auto colon = authority.rfind(':');
        // A colon counts as the port separator only if no "]" follows it, so "[::1]" stays whole
        // while "[::1]:5173" splits at its last colon.
        if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (!is_valid_port(port)) return error();
        }
        if (!is_valid_host(host)) return error();
        std::string lowered(host);
        std::ranges::transform(lowered, lowered.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // For example, host "Host.test" with port "8443" becomes "host.test:8443"; the port is
        // kept exactly as written.
        const std::string host_port = lowered + (port.empty() ? "" : ":" + std::string(port));

        std::string origin;
        std::string socket;
        // The scheme is compared as written, so only lower-case "https" and "http" are accepted.
        if (scheme == "https") {
            origin = "https://" + host_port;
            socket = "wss://" + host_port;
        } else if (scheme == "http" &&
                   (lowered == "127.0.0.1" || lowered == "localhost" || lowered == "[::1]")) {
            // A development build against the local studio service: plain http and ws on loopback only.
            origin = "http://" + host_port;
            socket = "ws://" + host_port;
        } else {
            return error();
        }
        connect += " " + origin + " " + socket;
        images += " " + origin;
    }
    return "default-src 'self'; connect-src " + connect + "; style-src 'self' 'unsafe-inline'; img-src " +
           images;
}

}  // namespace kavlo::platform

// The update service's HTTPS client: one GET with libsoup, certificates checked against the
// system's store (or, in tests only, against a CA bundle the test names), the body kept whole.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/error.hpp"

namespace host::detail {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpGet {
    std::string url;
    HttpHeaders headers;
    std::string user_agent;
    // Replaces the system's certificate store when set. Only tests set it; no run-time input
    // reaches it in the program.
    std::optional<std::string> ca_file;
    // Bytes of each piece as it arrives, and the length the server announced, when it did.
    std::function<void(std::size_t chunk, std::optional<std::size_t> total)> on_chunk;
};

// How long a request may wait: for its connection (name, TCP and TLS), and for the next byte
// once it is under way. A download that keeps moving may take as long as it needs.
struct HttpTimeLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    std::chrono::milliseconds stall{std::chrono::seconds(60)};
};
// The limits of every request from now on. The program keeps the defaults; tests set smaller
// ones so that a stalled server shows in a second.
HttpTimeLimits http_time_limits();
void set_http_time_limits(HttpTimeLimits limits);

struct HttpReply {
    long status = 0;
    std::vector<std::uint8_t> body;
};

// Only HTTPS is spoken, also on redirects. A transport failure, a connection not made within
// the connect limit and a transfer that moves no byte for the stall limit are error texts; any
// status is a reply, which the caller judges.
Result<HttpReply> http_get(const HttpGet& request);

// The standard reason phrase of a status code, or empty when it has none.
std::string_view reason_phrase(long status);
// "404 Not Found"; a code without a standard phrase reads "<unknown status code>" after it.
std::string status_text(long status);

bool has_header(const HttpHeaders& headers, std::string_view name);

}  // namespace host::detail

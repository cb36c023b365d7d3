// One HTTPS GET through libcurl, with the body kept in memory.
#include "core/update/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

namespace host::detail {

namespace {

// libcurl's global set-up is not safe to race with the first transfers, so it happens once.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::mutex limits_mutex;
HttpTimeLimits current_limits;

using Clock = std::chrono::steady_clock;

struct Transfer {
    CURL* curl = nullptr;
    const HttpGet* request = nullptr;
    std::vector<std::uint8_t> body;
    std::chrono::milliseconds stall_limit{};
    curl_off_t moved = -1;  // bytes received and sent when they last changed
    Clock::time_point last_move{};
    bool stalled = false;
};

// libcurl calls this at least about once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& transfer = *static_cast<Transfer*>(user);
    const Clock::time_point now = Clock::now();
    if (received + sent != transfer.moved) {
        transfer.moved = received + sent;
        transfer.last_move = now;
        return 0;
    }
    if (now - transfer.last_move < transfer.stall_limit)
        return 0;
    transfer.stalled = true;
    return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

std::string duration_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        transfer.body.insert(transfer.body.end(), data, data + length);
    } catch (...) {
        return 0;  // out of memory: libcurl ends the transfer with a write error
    }
    if (transfer.request->on_chunk) {
        curl_off_t announced = -1;
        curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        std::optional<std::size_t> total;
        if (announced >= 0)
            total = static_cast<std::size_t>(announced);
        transfer.request->on_chunk(length, total);
    }
    return length;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

HttpTimeLimits http_time_limits() {
    std::lock_guard lock(limits_mutex);
    return current_limits;
}

void set_http_time_limits(HttpTimeLimits limits) {
    std::lock_guard lock(limits_mutex);
    current_limits = limits;
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return same_name(h.first, name); });
}

std::expected<HttpReply, std::string> http_get(const HttpGet& request) {
    if (!curl_ready())
        return std::unexpected(std::string("the HTTP client could not be initialised"));
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return std::unexpected(std::string("the HTTP client could not be initialised"));

    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    for (const auto& [name, value] : request.headers) {
        const std::string line = std::string(name).append(": ").append(value);
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (!grown)
            return std::unexpected(std::string("out of memory while building the request"));
        // On success the list was extended in place (or started), so `grown` heads it.
        (void)header_list.release();
        header_list.reset(grown);
    }

    const HttpTimeLimits limits = http_time_limits();
    Transfer transfer{curl.get(), &request, {}, limits.stall};
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    // The options that keep the transfer on verified HTTPS must hold, or nothing is sent.
    const bool secured =
        curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        (!request.ca_file ||
         curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str()) == CURLE_OK);
    if (!secured)
        return std::unexpected(std::string("the HTTP client refused its HTTPS settings"));
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
    // Worker threads must not get signals from name resolution time-outs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    // Without these a server that accepts and never answers holds the caller for good.
    const bool limited = curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                                          static_cast<long>(limits.connect.count())) == CURLE_OK &&
                         curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
                         curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
                         curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (!limited)
        return std::unexpected(std::string("the HTTP client refused its time limits"));

    transfer.last_move = Clock::now();
    const CURLcode code = curl_easy_perform(c);
    if (transfer.stalled)
        return std::unexpected("the request to " + request.url + " failed: no data moved for " +
                               duration_text(limits.stall));
    if (code != CURLE_OK) {
        std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
        return std::unexpected("the request to " + request.url + " failed: " + detail);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return HttpReply{status, std::move(transfer.body)};
}

std::string_view reason_phrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return {};
    }
}

std::string status_text(long status) {
    const std::string_view phrase = reason_phrase(status);
    return std::to_string(status) + " " +
           (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

}  // namespace host::detail

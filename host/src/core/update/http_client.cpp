// One HTTPS GET through libsoup, run on a main context of the calling thread's own: the
// transfer, the redirects and the time limits all run on it, so a worker thread blocks in here
// without touching any other thread's loop. libsoup comes with the web engine, and GIO loads
// its TLS back end only when the first connection needs it.
#include "core/update/http_client.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <new>

#include "core/glib_owners.hpp"

namespace host::detail {

namespace {

using glib::GRef;

std::mutex limits_mutex;
HttpTimeLimits current_limits;

using Clock = std::chrono::steady_clock;

// Redirects followed before the request counts as failed.
constexpr int MAX_REDIRECTS = 10;
constexpr gsize READ_SIZE = gsize{64} * 1024;
// libsoup's parsing flags for HTTP addresses, as the enum type GLib's parser takes.
constexpr auto URI_FLAGS = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

std::string duration_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool is_https(GUri* uri) {
    const char* scheme = g_uri_get_scheme(uri);
    return scheme && same_name(scheme, "https");
}

// libsoup drops a header it cannot send with a warning; the request is refused instead, so
// that it never goes out without a header its caller asked for.
bool sendable_header(const std::string& name, const std::string& value) {
    static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
    const bool name_ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 && separators.find(c) == std::string_view::npos;
    });
    return name_ok && value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// One GET and its redirects. Exactly one asynchronous step is pending at any time, and every
// step ends in its callback, also when the watchdog cancels it, so the record outlives them all.
struct Transfer {
    Transfer(const HttpGet& get, HttpTimeLimits time_limits) : request(get), limits(time_limits) {}

    const HttpGet& request;
    HttpTimeLimits limits;
    GRef<GCancellable> cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
    GRef<SoupSession> session;
    GRef<SoupMessage> message;  // the hop under way
    GRef<GInputStream> body_stream;
    std::vector<std::uint8_t> body;
    long status = 0;
    std::optional<std::size_t> announced;
    int redirects = 0;
    // Until the connection stands, the connect limit runs; after it, the stall limit, from the
    // last time anything arrived.
    bool connected = false;
    Clock::time_point since = Clock::now();
    std::string timed_out;  // the watchdog's reason, once it cancelled
    std::string failure;
    bool finished = false;
};

void finish(Transfer& t, std::string failure = {}) {
    t.failure = t.timed_out.empty() ? std::move(failure) : t.timed_out;
    t.finished = true;
}

void fail(Transfer& t, const glib::ErrorSlot& error) {
    finish(t, error.message("unknown error"));
}

void send_hop(Transfer& t, GUri* uri);

void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data) {
    auto& t = *static_cast<Transfer*>(data);
    if (event == G_SOCKET_CLIENT_COMPLETE) {
        t.connected = true;
        t.since = Clock::now();
    }
}

void read_next(Transfer& t);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto& t = *static_cast<Transfer*>(data);
    glib::ErrorSlot error;
    const glib::Owned<GBytes> bytes(
        g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error.out()));
    if (!bytes)
        return fail(t, error);
    gsize size = 0;
    const auto* piece = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes.get(), &size));
    if (size == 0)
        return finish(t);
    try {
        t.body.insert(t.body.end(), piece, piece + size);
    } catch (const std::bad_alloc&) {
        return finish(t, "out of memory while receiving the reply");
    }
    t.since = Clock::now();
    if (t.request.on_chunk)
        t.request.on_chunk(size, t.announced);
    read_next(t);
}

void read_next(Transfer& t) {
    g_input_stream_read_bytes_async(t.body_stream.get(), READ_SIZE, G_PRIORITY_DEFAULT,
                                    t.cancellable.get(), on_read, &t);
}

bool is_redirect(guint status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    auto& t = *static_cast<Transfer*>(data);
    glib::ErrorSlot error;
    auto stream = GRef<GInputStream>::adopt(
        soup_session_send_finish(SOUP_SESSION(source), result, error.out()));
    if (!stream)
        return fail(t, error);
    t.connected = true;
    t.since = Clock::now();
    const guint status = soup_message_get_status(t.message.get());
    SoupMessageHeaders* headers = soup_message_get_response_headers(t.message.get());
    const char* location = soup_message_headers_get_one(headers, "Location");
    if (is_redirect(status) && location) {
        const glib::Owned<GUri> next(g_uri_parse_relative(soup_message_get_uri(t.message.get()),
                                                          location, URI_FLAGS, error.out()));
        if (!next)
            return fail(t, error);
        if (!is_https(next.get()))
            return finish(t, "a redirect to a non-HTTPS address was refused");
        if (++t.redirects > MAX_REDIRECTS)
            return finish(t, "more than " + std::to_string(MAX_REDIRECTS) + " redirects");
        stream.reset();  // the rest of the redirect's body is not wanted
        return send_hop(t, next.get());
    }
    t.status = status;
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
        t.announced = static_cast<std::size_t>(soup_message_headers_get_content_length(headers));
    t.body_stream = std::move(stream);
    read_next(t);
}

// The session may keep a finished message a little longer; its signals must not reach a
// transfer that has moved on or ended.
void drop_message(Transfer& t) {
    if (t.message)
        g_signal_handlers_disconnect_by_data(t.message.get(), &t);
    t.message.reset();
}

void send_hop(Transfer& t, GUri* uri) {
    drop_message(t);
    t.message = GRef<SoupMessage>::adopt(soup_message_new_from_uri("GET", uri));
    // Redirects are followed here, so that each target is checked to be HTTPS first.
    soup_message_add_flags(t.message.get(), SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(t.message.get());
    for (const auto& [name, value] : t.request.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    g_signal_connect(t.message.get(), "network-event", G_CALLBACK(on_network_event), &t);
    t.connected = false;
    t.since = Clock::now();
    soup_session_send_async(t.session.get(), t.message.get(), G_PRIORITY_DEFAULT,
                            t.cancellable.get(), on_sent, &t);
}

gboolean on_watchdog(gpointer data) {
    auto& t = *static_cast<Transfer*>(data);
    const std::chrono::milliseconds limit = t.connected ? t.limits.stall : t.limits.connect;
    if (t.timed_out.empty() && Clock::now() - t.since >= limit) {
        t.timed_out = t.connected ? "no data moved for " + duration_text(limit)
                                  : "no connection within " + duration_text(limit);
        g_cancellable_cancel(t.cancellable.get());
    }
    return G_SOURCE_CONTINUE;
}

// The session, trusting the system's store, or only the named authority when a test names one.
Result<GRef<SoupSession>> make_session(const HttpGet& request) {
    auto session = GRef<SoupSession>::adopt(
        soup_session_new_with_options("user-agent", request.user_agent.c_str(), nullptr));
    // The body is what the server sent: no compression is asked for, so the announced length
    // is the length of the bytes that arrive.
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
    if (request.ca_file) {
        glib::ErrorSlot error;
        auto authority = GRef<GTlsDatabase>::adopt(
            g_tls_file_database_new(request.ca_file->c_str(), error.out()));
        if (!authority)
            return host_error(
                ErrorKind::Network,
                "the certificate authority file cannot be read: " + error.message("unknown error"));
        soup_session_set_tls_database(session.get(), authority.get());
    }
    return session;
}

// Runs one transfer to its end on the calling thread's own context.
std::string run(Transfer& t, GUri* uri, GMainContext* context) {
    auto session = make_session(t.request);
    if (!session)
        return session.error().message;
    t.session = std::move(*session);
    const auto tick = std::clamp(std::min(t.limits.connect, t.limits.stall) / 10,
                                 std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    const glib::Owned<GSource> watchdog(g_timeout_source_new(static_cast<guint>(tick.count())));
    g_source_set_callback(watchdog.get(), on_watchdog, &t, nullptr);
    g_source_attach(watchdog.get(), context);
    send_hop(t, uri);
    while (!t.finished)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(watchdog.get());
    t.body_stream.reset();
    drop_message(t);
    soup_session_abort(t.session.get());
    t.session.reset();
    // What the session left queued on this context runs before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    return t.failure;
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

Result<HttpReply> http_get(const HttpGet& request) {
    const auto failed = [&](const std::string& detail) {
        return host_error(ErrorKind::Network,
                          "the request to " + request.url + " failed: " + detail);
    };
    for (const auto& [name, value] : request.headers)
        if (!sendable_header(name, value))
            return failed("the request header \"" + name + "\" cannot be sent");
    glib::ErrorSlot error;
    const glib::Owned<GUri> uri(g_uri_parse(request.url.c_str(), URI_FLAGS, error.out()));
    if (!uri)
        return failed(error.message("the address is not valid"));
    if (!is_https(uri.get()))
        return failed("only HTTPS addresses are fetched");

    const glib::Owned<GMainContext> context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    Result<HttpReply> reply;
    {
        Transfer transfer{request, http_time_limits()};
        const std::string failure = run(transfer, uri.get(), context.get());
        if (failure.empty())
            reply = HttpReply{transfer.status, std::move(transfer.body)};
        else
            reply = failed(failure);
    }
    g_main_context_pop_thread_default(context.get());
    return reply;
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

// Data formats: URL parsing over GUri (strict, and lenient for addresses browsers report),
// version-4 UUIDs, one-string JSON parsing and the compact JSON writer.
#include "host/data.hpp"

#include "core/glib_owners.hpp"
#include "core/url_ports.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace host {

namespace {

std::string copy_or_empty(const char* text) {
    return text ? std::string(text) : std::string();
}

}  // namespace

// Fills the private parts of a Url.
struct UrlParser {
    static Result<Url> parse(std::string_view text, GUriFlags extra);
};

Result<Url> UrlParser::parse(std::string_view text, GUriFlags extra) {
    // GUri reads C strings: an embedded NUL would silently cut the address short.
    if (text.find('\0') != std::string_view::npos)
        return host_error(ErrorKind::InvalidInput, "URI contains a NUL byte");
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return host_error(ErrorKind::InvalidInput, "URI is not valid UTF-8");
    const std::string owned(text);
    glib::ErrorSlot error;
    // ENCODED keeps percent-escapes as written, so the text form does not decode what the page
    // encoded; SCHEME_NORMALIZE drops default ports and gives http(s) an empty path "/", as
    // browsers report addresses.
    glib::Owned<GUri> uri(g_uri_parse(
        owned.c_str(),
        static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE | extra),
        error.out()));
    if (!uri)
        return host_error(ErrorKind::InvalidInput, error.message("invalid URI"));
    Url url;
    const glib::OwnedText rendered(g_uri_to_string(uri.get()));
    url.text_ = copy_or_empty(rendered.get());
    url.scheme_ = copy_or_empty(g_uri_get_scheme(uri.get()));
    url.host_ = copy_or_empty(g_uri_get_host(uri.get()));
    // Normalising drops a scheme's default port from the text, yet GUri still reports it; like
    // the text, the port is only there when it is not the default.
    const int port = g_uri_get_port(uri.get());
    const auto implied = detail::default_port(url.scheme_);
    if (port >= 0 && port <= 65535 && (!implied || port != *implied))
        url.port_ = static_cast<std::uint16_t>(port);
    url.path_ = copy_or_empty(g_uri_get_path(uri.get()));
    if (const char* query = g_uri_get_query(uri.get()))
        url.query_ = query;
    if (const char* fragment = g_uri_get_fragment(uri.get()))
        url.fragment_ = fragment;
    return url;
}

// The strict RFC 3986 grammar, for addresses that users and pages hand in.
Result<Url> parse_url(std::string_view text) {
    return UrlParser::parse(text, G_URI_FLAGS_NONE);
}

Result<Url> parse_url_lenient(std::string_view text) {
    if (auto strict = parse_url(text))
        return strict;
    return UrlParser::parse(text, G_URI_FLAGS_PARSE_RELAXED);
}

std::string peek_url_scheme(std::string_view text) {
    const std::string owned(text);
    const char* scheme = g_uri_peek_scheme(owned.c_str());  // interned, lower case
    return scheme ? std::string(scheme) : std::string();
}

Uuid new_random_uuid() {
    Uuid bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // Without the system's random source an id could repeat; stopping is the only safe
            // answer.
            std::fputs("the operating system's random source failed\n", stderr);
            std::abort();
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return bytes;
}

std::string format_uuid(const Uuid& uuid) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(DIGITS[uuid[i] >> 4]);
        text.push_back(DIGITS[uuid[i] & 0x0f]);
    }
    return text;
}

Result<std::string> parse_json_string(std::string_view text) {
    nlohmann::json value =
        nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return host_error(ErrorKind::InvalidInput, "invalid JSON text");
    if (!value.is_string())
        return host_error(ErrorKind::InvalidInput, "the JSON value is not a string");
    return value.get<std::string>();
}

std::string serialize_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string serialize_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace host

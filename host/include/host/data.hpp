// Data formats the shell relies on: URLs (parsed strictly by GLib's GUri), version-4 UUIDs
// from the operating system's random source, and the JSON helpers of the command contract.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/error.hpp"

namespace host {

struct UrlParser;

// An absolute URL. `str()` is its full text form (the parser's normalised rendering).
class Url {
  public:
    Url() = default;
    const std::string& str() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }  // empty when the URL has none
    std::optional<std::uint16_t> port() const {
        return port_;
    }  // only when written and not the scheme's default
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

  private:
    friend struct UrlParser;
    std::string text_, scheme_, host_, path_;
    std::optional<std::uint16_t> port_;
    std::optional<std::string> query_, fragment_;
};

// Parses an absolute URL by the strict grammar; the error is the parser's own message.
Result<Url> parse_url(std::string_view text);
// Parses an address the way browsers take one: what the strict grammar refuses only for a
// stray "%" or a character that should have been escaped still yields its scheme, host and
// port. For judging a page's own address, never for what a user or a page hands in.
Result<Url> parse_url_lenient(std::string_view text);
// The scheme that an address starts with, in lower case, whether or not the rest of it parses;
// empty when it starts with none.
std::string peek_url_scheme(std::string_view text);

using Uuid = std::array<std::uint8_t, 16>;
// 16 bytes of the operating system's random source with the version-4 and variant bits set.
Uuid new_random_uuid();
// 36 lower-case hexadecimal characters in the 8-4-4-4-12 pattern.
std::string format_uuid(const Uuid& uuid);

// One JSON string value, JSON white space around it allowed; anything else is an error.
Result<std::string> parse_json_string(std::string_view text);

// Compact JSON text; text that is not valid UTF-8 is replaced, never thrown on.
std::string serialize_json(const nlohmann::ordered_json& value);
std::string serialize_json(const nlohmann::json& value);

}  // namespace host

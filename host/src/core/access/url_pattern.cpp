// Label globs and URL patterns of the access rules.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/url_ports.hpp"
#include "host/access.hpp"

namespace host {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front())))
        return false;
    return std::ranges::all_of(scheme, [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

bool valid_host_pattern(std::string_view host) {
    // Letters, digits, the characters of IPv4 addresses and host names, and the wildcard; a
    // pattern with anything else (userinfo, a bracketed address, spaces) is a mistake in the rules.
    return !host.empty() && std::ranges::all_of(host, [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '*' || c == '_';
    });
}

// A host as browsers report it: already decoded and lower-cased. Anything else (a percent
// escape, a character a host cannot have) matches no pattern rather than being read two ways.
bool plain_host(std::string_view host) {
    return !host.empty() && std::ranges::all_of(host, [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == ':' || c == '[' ||
               c == ']';
    });
}

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_folded(std::string_view lower_text, std::string_view text) {
    return lower_text.size() == text.size() &&
           std::ranges::equal(lower_text, text, {}, {}, [](char c) { return fold(c); });
}

// Iterative matching with one backtrack point: never exponential, whatever the input. With
// `Fold`, the text is compared lower-cased against a pattern that is already lower case.
template <bool Fold>
bool glob_run(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        const char c = Fold ? fold(text[t]) : text[t];
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == c) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    return glob_run<false>(pattern, text);
}

Result<UrlPattern> UrlPattern::compile(std::string_view pattern) {
    auto fail = [&](std::string_view why) {
        return host_error(ErrorKind::InvalidInput, "invalid URL pattern \"" + std::string(pattern) +
                                                       "\": " + std::string(why));
    };
    UrlPattern out;
    out.text_ = pattern;

    const auto sep = pattern.find("://");
    if (sep == std::string_view::npos)
        return fail("no \"://\" after the scheme");
    out.scheme_ = lower(pattern.substr(0, sep));
    if (!valid_scheme(out.scheme_))
        return fail("bad scheme");

    std::string_view rest = pattern.substr(sep + 3);
    const auto path_start = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, path_start);
    std::string_view path =
        path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
    if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
        path = path.substr(0, cut);

    const auto colon = authority.rfind(':');
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        if (port == "*") {
            out.any_port_ = true;
        } else {
            unsigned value = 0;
            const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
            if (port.empty() || ec != std::errc{} || end != port.data() + port.size() ||
                value > 65535)
                return fail("bad port");
            out.port_ = static_cast<std::uint16_t>(value);
        }
    }
    if (!valid_host_pattern(host))
        return fail("bad host");
    out.host_ = lower(host);

    out.any_path_ = path.empty() || path == "/" || path == "/*";
    out.path_ = path;
    return out;
}

bool UrlPattern::matches(const Url& url) const {
    if (!equals_folded(scheme_, url.scheme()))
        return false;
    if (!plain_host(url.host()) || !glob_run<true>(host_, url.host()))
        return false;
    if (!any_port_) {
        const auto effective = url.port() ? url.port() : detail::default_port(scheme_);
        const auto wanted = port_ ? port_ : detail::default_port(scheme_);
        if (effective != wanted)
            return false;
    }
    return any_path_ || glob_match(path_, url.path());
}

}  // namespace host

// Semantic versions (2.0.0): strict parsing and precedence.
#include <algorithm>
#include <charconv>
#include <vector>

#include "host/context.hpp"

namespace host {

namespace {

// Characters allowed inside pre-release and build identifiers: ASCII digits, ASCII letters and the
// hyphen. Any other byte, including '+' or a space, fails check_identifiers.
bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// An empty string counts as not numeric. compare_identifier therefore treats an empty identifier
// as alphanumeric, although parse_semver never lets one through.
bool is_all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A lone "0" is accepted and "01" is refused. "18446744073709551616" passes the digit check but
// overflows std::uint64_t, so from_chars reports an error and the too-large message is returned.
// `what` only names the part in the messages.
Result<std::uint64_t> parse_core_number(std::string_view part, const char* what) {
    if (!is_all_digits(part))
        return host_error(ErrorKind::InvalidInput,
                          std::string("invalid ") + what + " version number");
    if (part.size() > 1 && part.front() == '0')
        return host_error(ErrorKind::InvalidInput,
                          std::string("leading zero in the ") + what + " version number");
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size())
        return host_error(ErrorKind::InvalidInput,
                          std::string("the ") + what + " version number is too large");
    return value;
}

// Every dot splits, and empty pieces are kept, so the callers can reject them. For example "1..2"
// gives {"1", "", "2"}, "a." gives {"a", ""} and "" gives {""}. The result therefore always holds
// at least one part.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

// Leading zeros are checked only when numeric_no_leading_zero is set. parse_semver sets it for the
// pre-release and not for build metadata, where "001" is accepted.
Status check_identifiers(std::string_view text, bool numeric_no_leading_zero, const char* what) {
    for (std::string_view id : split_dots(text)) {
        if (id.empty())
            return host_error(ErrorKind::InvalidInput,
                              std::string("empty identifier in the ") + what);
        if (!std::all_of(id.begin(), id.end(), is_identifier_char))
            return host_error(ErrorKind::InvalidInput,
                              std::string("invalid character in the ") + what);
        // "0" and "0a" pass, since the second is not all digits. "007" is refused.
        if (numeric_no_leading_zero && is_all_digits(id) && id.size() > 1 && id.front() == '0')
            return host_error(ErrorKind::InvalidInput,
                              std::string("leading zero in a numeric identifier of the ") + what);
    }
    return {};
}

// Returns -1, 0 or 1. Two numeric identifiers compare by value, and a numeric one always ranks
// below an alphanumeric one. Any other pair compares byte by byte, so "9" < "10" by length, "1" <
// "a", and "Z" < "a" by ASCII order.
int compare_identifier(std::string_view a, std::string_view b) {
    const bool a_num = is_all_digits(a), b_num = is_all_digits(b);
    if (a_num && b_num) {
        // No leading zeros, so the longer number is the larger one.
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        const int c = a.compare(b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a_num != b_num)
        return a_num ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// The build metadata is cut at the first '+' before the pre-release is looked for, so a '-' inside
// the build is never taken as the pre-release start. Only the first '-' of the rest splits. For
// example, in "1.2.3-rc-1.x+b-7" the build is "b-7", the pre-release is "rc-1.x" and the core is
// "1.2.3". A trailing "-" or "+" leaves an empty text, which split_dots turns into {""}, so it
// fails as an empty identifier.
Result<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    std::string_view rest = text;
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        const std::string_view build = rest.substr(plus + 1);
        HOST_TRY(check_identifiers(build, false, "build metadata"));
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        const std::string_view pre = rest.substr(dash + 1);
        HOST_TRY(check_identifiers(pre, true, "pre-release"));
        version.pre = std::string(pre);
        rest = rest.substr(0, dash);
    }
    const auto parts = split_dots(rest);
    if (parts.size() != 3)
        return host_error(ErrorKind::InvalidInput, "a version needs exactly major.minor.patch");
    version.major = HOST_TRY(parse_core_number(parts[0], "major"));
    version.minor = HOST_TRY(parse_core_number(parts[1], "minor"));
    version.patch = HOST_TRY(parse_core_number(parts[2], "patch"));
    return version;
}

// Build metadata takes no part in the order, so 1.0.0+a and 1.0.0+b compare equal (0).
int compare_semver(const SemVer& a, const SemVer& b) {
    if (a.major != b.major)
        return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor)
        return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch)
        return a.patch < b.patch ? -1 : 1;
    if (a.pre.empty() || b.pre.empty()) {
        if (a.pre.empty() && b.pre.empty())
            return 0;
        return a.pre.empty() ? 1 : -1;  // a release ranks above its pre-releases
    }
    // Identifiers are compared pairwise. When all shared ones are equal, the longer list ranks
    // higher: "alpha" < "alpha.1".
    const auto ids_a = split_dots(a.pre), ids_b = split_dots(b.pre);
    for (std::size_t i = 0; i < std::min(ids_a.size(), ids_b.size()); ++i)
        if (const int c = compare_identifier(ids_a[i], ids_b[i]); c != 0)
            return c;
    if (ids_a.size() == ids_b.size())
        return 0;
    return ids_a.size() < ids_b.size() ? -1 : 1;
}

}  // namespace host

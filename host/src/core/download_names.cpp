// Download names. A page or a server suggests the name, so it is treated as hostile: it must not
// climb out of the folder, hide the file, carry characters that make a name display as another
// (terminal controls, direction overrides), or be longer than the file system allows.
#include "core/download_names.hpp"

#include <algorithm>

#include "core/glib_owners.hpp"

namespace host::detail {

namespace {

// Longer "extensions" are part of the name: cutting a long name keeps the extension whole, and
// only a short one is worth keeping.
constexpr std::size_t MAX_EXTENSION = 20;

bool shown_as_something_else(gunichar c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Every character that does not belong in a shown file name, and every byte that is not UTF-8
// (a NUL included), becomes "_".
std::string replace_unsafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char* at = text.data() + i;
        const auto left = static_cast<gssize>(text.size() - i);
        const gunichar c = g_utf8_get_char_validated(at, left);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            out += '_';
            ++i;
            continue;
        }
        const auto length = static_cast<std::size_t>(g_utf8_next_char(at) - at);
        if (shown_as_something_else(c))
            out += '_';
        else
            out.append(at, length);
        i += length;
    }
    return out;
}

std::string_view trim_dots_and_blanks(std::string_view text) {
    const auto edge = [](char c) { return c == '.' || c == ' '; };
    while (!text.empty() && edge(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && edge(text.back()))
        text.remove_suffix(1);
    return text;
}

// Where the extension starts ("relatorio|.csv", "dados|.tar.gz"), or the name's end.
std::size_t extension_start(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 == 0 ||
        name.size() - dot - 1 > MAX_EXTENSION)
        return name.size();
    constexpr std::string_view TAR = ".tar";
    if (dot > TAR.size() && name.substr(dot - TAR.size(), TAR.size()) == TAR)
        return dot - TAR.size();
    return dot;
}

// The first `bytes` bytes of `text`, or fewer so that no character is cut in two.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
        --bytes;
    return text.substr(0, bytes);
}

std::string bounded(std::string_view name) {
    if (name.size() <= MAX_DOWNLOAD_NAME)
        return std::string(name);
    const std::string_view extension = name.substr(extension_start(name));
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    std::string cut(trim_dots_and_blanks(utf8_prefix(stem, MAX_DOWNLOAD_NAME - extension.size())));
    return cut + std::string(extension);
}

std::string without_trailing_separators(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    if (const std::size_t slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);
    const std::string replaced = replace_unsafe(suggested);
    const std::string_view trimmed = trim_dots_and_blanks(replaced);
    if (trimmed.empty())
        return std::string(FALLBACK_DOWNLOAD_NAME);
    return bounded(trimmed);
}

std::string download_name_from_path(std::string_view url_path) {
    if (const std::size_t slash = url_path.rfind('/'); slash != std::string_view::npos)
        url_path.remove_prefix(slash + 1);
    const std::string segment(url_path);
    // A "%2F" decodes to a slash, which the safe name then cuts at, like any other.
    const glib::OwnedText decoded(g_uri_unescape_string(segment.c_str(), nullptr));
    return safe_download_name(decoded ? std::string_view(decoded.get()) : segment);
}

std::string numbered_download_name(std::string_view name, unsigned n) {
    if (n == 0)
        return std::string(name);
    const std::size_t start = extension_start(name);
    return std::string(name.substr(0, start)) + " (" + std::to_string(n) + ")" +
           std::string(name.substr(start));
}

Result<std::string> place_under_free_name(std::string_view name, const PlaceAttempt& attempt) {
    for (unsigned n = 0; n <= MAX_DOWNLOAD_NUMBER; ++n) {
        std::string candidate = numbered_download_name(name, n);
        if (HOST_TRY(attempt(candidate)))
            return candidate;
    }
    return host_error(ErrorKind::Io, "every name from " + std::string(name) + " to " +
                                         numbered_download_name(name, MAX_DOWNLOAD_NUMBER) +
                                         " is taken");
}

std::filesystem::path download_folder(std::optional<std::string_view> configured,
                                      std::string_view home) {
    const std::string own = without_trailing_separators(
        std::filesystem::path(std::string(home)).lexically_normal().string());
    if (configured && !configured->empty() && configured->front() == '/') {
        std::string folder = without_trailing_separators(
            std::filesystem::path(std::string(*configured)).lexically_normal().string());
        if (folder != own)
            return folder;
    }
    return std::filesystem::path(own) / "Downloads";
}

}  // namespace host::detail

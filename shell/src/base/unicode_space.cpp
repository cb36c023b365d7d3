#include "base/unicode_space.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

namespace kiv {
namespace {

// The White_Space code points outside the range U+2000 to U+200A.
constexpr char32_t SINGLE_SPACES[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
                                      0x00A0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_white_space(char32_t c) {
    return (c >= 0x2000 && c <= 0x200A) ||
           std::ranges::find(SINGLE_SPACES, c) != std::end(SINGLE_SPACES);
}

// The code point encoded by exactly `bytes`, or nothing when they are no single well-formed
// sequence. Only what White_Space needs is decoded: sequences of up to three bytes.
std::optional<char32_t> decode(std::string_view bytes) {
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    auto continuation = [&](std::size_t i) { return (b(i) & 0xC0) == 0x80; };
    switch (bytes.size()) {
        case 1:
            return b(0) < 0x80 ? std::optional<char32_t>(b(0)) : std::nullopt;
        case 2:
            if ((b(0) & 0xE0) != 0xC0 || b(0) < 0xC2 || !continuation(1))
                return std::nullopt;
            return static_cast<char32_t>(((b(0) & 0x1F) << 6) | (b(1) & 0x3F));
        case 3: {
            if ((b(0) & 0xF0) != 0xE0 || !continuation(1) || !continuation(2))
                return std::nullopt;
            char32_t c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
            return c >= 0x800 ? std::optional<char32_t>(c) : std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// Length of the white-space character at the start of `text`, or 0.
std::size_t leading_space(std::string_view text) {
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
        if (auto c = decode(text.substr(0, n)); c && is_white_space(*c))
            return n;
    }
    return 0;
}

// Length of the white-space character at the end of `text`, or 0.
std::size_t trailing_space(std::string_view text) {
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
        if (auto c = decode(text.substr(text.size() - n)); c && is_white_space(*c))
            return n;
    }
    return 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    while (std::size_t n = leading_space(text))
        text.remove_prefix(n);
    while (std::size_t n = trailing_space(text))
        text.remove_suffix(n);
    return text;
}

}  // namespace kiv

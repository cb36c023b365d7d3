/*
 * Walks the bytes one UTF-8 sequence at a time and rejects the first one that is malformed.
 */
#include "config/utf8.hpp"

#include <cstddef>

namespace kiv {

namespace {

// Length of the UTF-8 sequence that starts with `lead`, or 0 when no sequence starts so.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 could only start overlong two-byte forms, so two-byte leads begin at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const std::size_t length = sequence_length(lead);
        // A sequence that would run past the end of the bytes counts as malformed.
        if (length == 0 || bytes.size() - at < length) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) {
                return false;
            }
        }
        if (length >= 3) {
            const auto second = static_cast<unsigned char>(bytes[at + 1]);
            // The second byte bounds the code point: after E0 a byte below A0 and after F0 a byte
            // below 90 are overlong, ED followed by A0 or above encodes a surrogate, and F4
            // followed by 90 or above lies beyond U+10FFFF.
            const bool overlong =
                (lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90);
            const bool surrogate = lead == 0xED && second >= 0xA0;
            const bool too_large = lead == 0xF4 && second >= 0x90;
            if (overlong || surrogate || too_large) {
                return false;
            }
        }
        at += length;
    }
    return true;
}

}  // namespace kiv

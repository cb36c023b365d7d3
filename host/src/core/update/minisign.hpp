// minisign signatures: the public-key form of the build-time values, the signature file that a
// release manifest carries (Base64), and their verification with Ed25519 and BLAKE2b-512.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/error.hpp"

namespace host::detail {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};  // as stored: least significant byte first
    std::array<std::uint8_t, 32> key{};
};

// Base64 decoding of the standard alphabet; trailing "=" padding may be present or not.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// `encoded` is the Base64 of a whole public-key file (comment line, key line).
Result<MinisignPublicKey> decode_minisign_public_key(std::string_view encoded);

// Checks `data` against `encoded_signature`, the Base64 of a whole signature file: the key id,
// the Ed25519 signature (legacy "Ed" over the data, or "ED" over its BLAKE2b-512 hash) and the
// global signature over the signature and the trusted comment. Success only when all hold.
Status verify_minisign(std::span<const std::uint8_t> data, std::string_view encoded_signature,
                       const MinisignPublicKey& key);

// The key id as minisign prints it: 16 upper-case hexadecimal digits, most significant first.
std::string format_key_id(const std::array<std::uint8_t, 8>& key_id);

}  // namespace host::detail

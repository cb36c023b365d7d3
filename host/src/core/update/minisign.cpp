// minisign verification with libsodium. The formats, line by line:
//   public key file:  "untrusted comment: ..." / Base64("Ed" | key id (8) | Ed25519 key (32))
//   signature file:   "untrusted comment: ..." / Base64(algorithm (2) | key id (8) | signature
//   (64))
//                     "trusted comment: <text>" / Base64(global signature (64))
// The global signature signs the 64 signature bytes followed by the trusted comment's text, so
// the comment cannot be changed without the secret key.
#include "core/update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace host::detail {

namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
// Unlike the untrusted prefix, this one ends with a space, because its whole length is cut from
// the line at verification and what remains is exactly the text the global signature covers.
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// Decoded sizes of the Base64 lines: 2 algorithm bytes, 8 key-id bytes, then the 32-byte key (42
// in all) or the 64-byte signature (74 in all); a line of any other length is rejected.
constexpr std::size_t KEY_LINE_BYTES = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t SIGNATURE_LINE_BYTES = 2 + 8 + crypto_sign_BYTES;

// sodium_init runs only on the first call, and its outcome is kept, so a failure is reported on
// every later call rather than retried; ">= 0" also accepts its result for an already initialised
// library.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Lines without their line breaks; a file written on Windows ends its lines with "\r\n".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // For "a\r\nb\n" the loop yields "a" then "b" and stops with the text empty, so a final line
    // break adds no empty line; text without any break is one line.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The view points into the vector, so callers keep the decoded file alive for as long as the lines
// cut from it are used.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (!sodium_ready())
        return host_error(ErrorKind::Failed, "the signature library could not be initialised");
    // Padding is stripped first because the decoder runs in the no-padding variant, which would
    // reject any "=".
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // Every 4 characters give at most 3 bytes, plus 3 for a trailing partial group: 56 characters
    // get room for 45 bytes and decode to 42.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // With no characters to ignore and no end pointer, any stray character, whitespace included,
    // or undecoded rest makes the call fail.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0)
        return host_error(ErrorKind::InvalidInput, "invalid Base64 text");
    out.resize(length);
    return out;
}

std::string format_key_id(const std::array<std::uint8_t, 8>& key_id) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    // Walks from the last byte to the first because the id is stored least significant byte first:
    // {0x34, 0x12, 0, 0, 0, 0, 0, 0} prints as "0000000000001234".
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
        text += DIGITS[*it >> 4];
        text += DIGITS[*it & 0x0f];
    }
    return text;
}

// Two Base64 layers: the configured value decodes to the file's text, whose second line decodes
// again to the 42 key-line bytes; lines after the second are not read.
Result<MinisignPublicKey> decode_minisign_public_key(std::string_view encoded) {
    auto file = decode_base64(encoded);
    if (!file)
        return host_error(ErrorKind::InvalidInput, "the update public key is not valid Base64");
    const auto lines = split_lines(as_text(*file));
    if (lines.size() < 2 || !lines[0].starts_with(UNTRUSTED_PREFIX))
        return host_error(ErrorKind::InvalidInput,
                          "the update public key is not a minisign public-key file");
    auto key_line = decode_base64(lines[1]);
    if (!key_line || key_line->size() != KEY_LINE_BYTES)
        return host_error(ErrorKind::InvalidInput, "the update public key has an invalid key line");
    if ((*key_line)[0] != 'E' || (*key_line)[1] != 'd')
        return host_error(ErrorKind::InvalidInput, "the update public key is not an Ed25519 key");
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), key_line->data() + 2, key.key_id.size());
    std::memcpy(key.key.data(), key_line->data() + 2 + key.key_id.size(), key.key.size());
    return key;
}

// Checks run in this order, and the first failure is returned: file shape, signature line,
// algorithm, key id, data signature, trusted comment. A malformed file gives InvalidInput; a
// foreign key or a failed signature gives Updater.
Status verify_minisign(std::span<const std::uint8_t> data, std::string_view encoded_signature,
                       const MinisignPublicKey& key) {
    if (!sodium_ready())
        return host_error(ErrorKind::Failed, "the signature library could not be initialised");
    auto file = decode_base64(encoded_signature);
    if (!file)
        return host_error(ErrorKind::InvalidInput, "the update signature is not valid Base64");
    const auto lines = split_lines(as_text(*file));
    if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) ||
        !lines[2].starts_with(TRUSTED_PREFIX))
        return host_error(ErrorKind::InvalidInput,
                          "the update signature is not a minisign signature file");

    auto signature_line = decode_base64(lines[1]);
    if (!signature_line || signature_line->size() != SIGNATURE_LINE_BYTES)
        return host_error(ErrorKind::InvalidInput,
                          "the update signature has an invalid signature line");
    const std::uint8_t* algorithm = signature_line->data();
    // The algorithm id is case-sensitive: "ED" selects the prehashed form, "Ed" the legacy one,
    // and anything else is rejected before a key is used.
    const bool prehashed = algorithm[0] == 'E' && algorithm[1] == 'D';
    const bool legacy = algorithm[0] == 'E' && algorithm[1] == 'd';
    if (!prehashed && !legacy)
        return host_error(ErrorKind::InvalidInput,
                          "the update signature uses an unknown algorithm");

    std::array<std::uint8_t, 8> signature_key_id{};
    std::memcpy(signature_key_id.data(), signature_line->data() + 2, signature_key_id.size());
    // The key id is compared before any signature, so a package signed with another key gets an
    // error naming both ids.
    if (signature_key_id != key.key_id)
        return host_error(ErrorKind::Updater,
                          "the update was signed with key " + format_key_id(signature_key_id) +
                              ", not with the configured key " + format_key_id(key.key_id));
    const std::uint8_t* signature = signature_line->data() + 2 + signature_key_id.size();

    int verified = -1;
    if (prehashed) {
        // For "ED" the signed message is the unkeyed 64-byte BLAKE2b hash of the data, not the
        // data itself.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature, hash.data(), hash.size(), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature, data.data(), data.size(), key.key.data());
    }
    if (verified != 0)
        return host_error(ErrorKind::Updater, "the update's signature does not match its contents");

    auto global_signature = decode_base64(lines[3]);
    if (!global_signature || global_signature->size() != crypto_sign_BYTES)
        return host_error(ErrorKind::InvalidInput,
                          "the update signature has an invalid trusted-comment signature");
    const std::string_view comment = lines[2].substr(TRUSTED_PREFIX.size());
    // The message is the 64 signature bytes followed by the comment without its prefix and line
    // break, e.g. 74 bytes for a 10-character comment.
    std::vector<std::uint8_t> signed_comment(signature, signature + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global_signature->data(), signed_comment.data(),
                                    signed_comment.size(), key.key.data()) != 0)
        return host_error(ErrorKind::Updater,
                          "the update signature's trusted comment does not verify");
    return {};
}

}  // namespace host::detail

// Signature checks against files signed by the minisign tool itself, and the tampering that
// must be refused.
#include <gtest/gtest.h>

#include "core/update/minisign.hpp"
#include "update_test_support.hpp"

namespace {

using host::detail::decode_minisign_public_key;
using host::detail::verify_minisign;
using kiv::test::base64_of;

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// A decoding failure yields an empty string, which lines_of turns into no lines.
std::string decoded(const std::string& encoded) {
    auto bytes = host::detail::decode_base64(encoded);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Newlines are dropped; a trailing newline adds no empty last line, and text without one keeps its
// last piece, as with "a\n" and "a", which both give {"a"}.
std::vector<std::string> lines_of(const std::string& file) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < file.size()) {
        const std::size_t end = file.find('\n', start);
        lines.push_back(file.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Adds a newline after every line, the last included, so splitting and rejoining a file that ends
// in a newline reproduces it.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// The signature file (Base64 of it) with line `index` replaced.
std::string with_line(const std::string& encoded_file, std::size_t index, const std::string& line) {
    // lines.at throws for an index past the file's lines instead of growing the list.
    auto lines = lines_of(decoded(encoded_file));
    lines.at(index) = line;
    return base64_of(joined(lines));
}

// The decoded bytes of line `index` of an encoded minisign file.
std::string line_bytes(const std::string& encoded_file, std::size_t index) {
    return decoded(lines_of(decoded(encoded_file)).at(index));
}

class MinisignTest : public ::testing::Test {
  protected:
    // Built once for the suite: the release key signs one copy of the package as is and another
    // with the legacy flag, and the other key signs a third copy.
    static void SetUpTestSuite() {
        dir_ = new kiv::test::TempDir();
        key_ = kiv::test::make_signing_key(dir_->path(), "release");
        other_key_ = kiv::test::make_signing_key(dir_->path(), "other");
        package_ = "#!/bin/sh\necho the installer\n";
        kiv::test::write_file(dir_->path() / "package", package_);
        kiv::test::write_file(dir_->path() / "legacy-package", package_);
        prehashed_ = kiv::test::sign_file(key_, dir_->path() / "package");
        legacy_ = kiv::test::sign_file(key_, dir_->path() / "legacy-package", true);
        kiv::test::write_file(dir_->path() / "other-package", package_);
        by_other_ = kiv::test::sign_file(other_key_, dir_->path() / "other-package");
    }
    static void TearDownTestSuite() { delete dir_; }

    // value() throws if the suite's own public key does not decode, failing the test that asked
    // for it.
    static host::detail::MinisignPublicKey key() {
        return decode_minisign_public_key(key_.pubkey).value();
    }

    static inline kiv::test::TempDir* dir_ = nullptr;
    static inline kiv::test::SigningKey key_, other_key_;
    static inline std::string package_, prehashed_, legacy_, by_other_;
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesOfTheTool) {
    EXPECT_TRUE(verify_minisign(bytes_of(package_), prehashed_, key()).has_value());
    EXPECT_TRUE(verify_minisign(bytes_of(package_), legacy_, key()).has_value());
    // Both algorithms really are in play.
    EXPECT_EQ(line_bytes(prehashed_, 1).substr(0, 2), "ED");
    EXPECT_EQ(line_bytes(legacy_, 1).substr(0, 2), "Ed");
}

TEST_F(MinisignTest, RefusesEveryTamperedInput) {
    std::string altered_package = package_;
    // Flipping the lowest bit of one byte is the smallest change to the package.
    altered_package[5] ^= 0x01;
    // The other key's signature relabelled with this key's id: only the Ed25519 check catches it.
    std::string relabelled = line_bytes(by_other_, 1);
    // Bytes 2 to 9 of the decoded line, after the two algorithm bytes, are the key id; the same
    // span of this key's public key line is copied over them.
    relabelled.replace(2, 8, line_bytes(key_.pubkey, 1).substr(2, 8));
    std::string flipped = line_bytes(prehashed_, 1);
    // Byte 20 lies past the algorithm and key id, inside the signature bytes, so only the
    // cryptographic check can notice it.
    flipped[20] ^= 0x01;
    std::string unknown_algorithm = line_bytes(prehashed_, 1);
    unknown_algorithm[1] = 'X';
    const auto file_lines = lines_of(decoded(prehashed_));

    struct Case {
        const char* name;
        std::string package;
        std::string signature;
        const char* error_part;
    };
    // Each case must be refused with a message containing error_part, so it fails for its intended
    // reason. Keeping only two lines drops the trusted comment and global signature, editing the
    // comment breaks the global signature over it, and 63 bytes is one short of a signature.
    const Case cases[] = {
        {"package altered by one byte", altered_package, prehashed_, "does not match"},
        {"signature by another key", package_, by_other_, "not with the configured key"},
        {"another key's signature under this key's id", package_,
         with_line(by_other_, 1, base64_of(relabelled)), "does not match"},
        {"signature bytes altered", package_, with_line(prehashed_, 1, base64_of(flipped)),
         "does not match"},
        {"unknown algorithm", package_, with_line(prehashed_, 1, base64_of(unknown_algorithm)),
         "unknown algorithm"},
        {"truncated signature text", package_, prehashed_.substr(0, prehashed_.size() / 2),
         "signature"},
        {"signature file cut after its signature line", package_,
         base64_of(joined({file_lines.begin(), file_lines.begin() + 2})),
         "not a minisign signature file"},
        {"altered trusted comment", package_,
         with_line(prehashed_, 2, "trusted comment: kiv test release!"), "trusted comment"},
        {"global signature cut short", package_,
         with_line(prehashed_, 3, base64_of(std::string(63, 'x'))), "trusted-comment signature"},
        {"not Base64", package_, "not*base64", "not valid Base64"},
        {"empty", package_, "", "not a minisign signature file"},
    };
    for (const Case& c : cases) {
        auto result = verify_minisign(bytes_of(c.package), c.signature, key());
        // ASSERT stops at the first accepted case, whose error() could not be read.
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_NE(result.error().message.find(c.error_part), std::string::npos)
            << c.name << ": " << result.error().message;
    }
}

TEST(MinisignPublicKeyTest, DecodesTheBuildTimeKeyWithItsId) {
    // The project's release key: its comment names the id CB26073855FFEFE9.
    const std::string file =
        "untrusted comment: minisign public key: CB26073855FFEFE9\n"
        "RWTp7/9VOAcmywVGhOh0HcliTNzvVKV5vhiz4IRbrI2Tkue71EiQrvsp\n";
    std::string encoded = base64_of(file);
    // The '=' padding is stripped, so the decoder must accept unpadded Base64 of this length.
    while (encoded.back() == '=')
        encoded.pop_back();
    EXPECT_EQ(encoded.size(), 152u);
    auto key = decode_minisign_public_key(encoded);
    ASSERT_TRUE(key.has_value()) << key.error().message;
    // The id formats as the 16 hex digits that the key's own comment names.
    EXPECT_EQ(host::detail::format_key_id(key->key_id), "CB26073855FFEFE9");
}

TEST(MinisignPublicKeyTest, RefusesMalformedKeys) {
    const std::string good_line = "RWTp7/9VOAcmywVGhOh0HcliTNzvVKV5vhiz4IRbrI2Tkue71EiQrvsp";
    std::string wrong_algorithm = decoded(good_line);
    // Changing the second decoded byte gives an algorithm the decoder does not accept.
    wrong_algorithm[1] = 'D';
    // Empty text, text that is not Base64, a file missing either line, a cut-short key line and a
    // wrong algorithm must all fail to decode.
    const std::string cases[] = {
        "",
        "!!!",
        base64_of(good_line + "\n"),                                           // no comment line
        base64_of("untrusted comment: k\n"),                                   // no key line
        base64_of("untrusted comment: k\n" + good_line.substr(0, 40) + "\n"),  // key line too short
        base64_of("untrusted comment: k\n" + base64_of(wrong_algorithm) + "\n"),
    };
    for (const std::string& encoded : cases)
        EXPECT_FALSE(decode_minisign_public_key(encoded).has_value()) << encoded;
}

}  // namespace

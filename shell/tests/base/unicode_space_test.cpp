// Trimming of Unicode white space, which decides when a page title counts as blank.
#include <gtest/gtest.h>

#include "base/unicode_space.hpp"

namespace kiv {
namespace {

TEST(ShellTrimUnicodeSpace, TakesEveryKindOfBlankOffBothEndsOnly) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" \t\n\v\f\r", ""},
        {"\u00a0\u2003\u3000\u2028\u0085\u1680\u205f\u202f", ""},
        {"  a b  ", "a b"},
        {"\u2009título\u00a0", "título"},
        {"\u200b", "\u200b"},  // zero-width space is no white space
        {"\xc2", "\xc2"},      // a lone lead byte stays
        {"x\xe3\x80", "x\xe3\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trim_unicode_space(c.text), c.trimmed) << '[' << c.text << ']';
}

}  // namespace
}  // namespace kiv

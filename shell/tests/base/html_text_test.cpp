// The text the shell puts into its own documents: markup characters become references, so a
// page's or a server's text stands as text in an element and in a quoted attribute.
#include <gtest/gtest.h>

#include "base/html_text.hpp"

namespace kiv {
namespace {

TEST(ShellHtmlText, MarkupCharactersBecomeReferencesAndTheRestStays) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"https://app.example/a?b=1", "https://app.example/a?b=1"},
        {"a&b", "a&amp;b"},
        {"<script>", "&lt;script&gt;"},
        {R"(x" onclick="y)", "x&quot; onclick=&quot;y"},
        {"it's", "it&#39;s"},
        {"&amp;", "&amp;amp;"},  // escaped again, never taken for a reference
        {"ação", "ação"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escape_html(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace kiv

// The shell's page for a page that could not be shown: every reason in its own words, the
// address as text whatever it holds, and the button that tries the address again.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "page_policy/failed_page.hpp"

namespace kiv {
namespace {

using R = host::PageFailureReason;

// Plain substring test used by the page checks below.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ShellFailedPage, EachReasonHasItsOwnWordsAndEveryPageItsRetry) {
    // Every reason is listed here. The set below then checks that no two reasons share the same
    // words.
    const R reasons[] = {R::ConnectionRefused,     R::HostNotFound, R::TimedOut,
                         R::CertificateNotTrusted, R::ProcessEnded, R::Other};
    std::set<std::string_view> texts;
    for (R reason : reasons) {
        SCOPED_TRACE(static_cast<int>(reason));
        // Every page is built for the same address, so the address and retry checks are identical
        // for each reason.
        const std::string page = failed_page_html({"https://app.example/painel", reason});
        const std::string_view text = failure_reason_text(reason);
        texts.insert(text);
        EXPECT_TRUE(contains(page, "<p>" + std::string(text) + "</p>")) << page;
        EXPECT_TRUE(contains(page, "<html lang=\"pt-BR\">"));
        EXPECT_TRUE(contains(page, ">https://app.example/painel</p>"));
        EXPECT_TRUE(contains(page, R"x(onclick="location.reload()">Tentar novamente</button>)x"));
        // Only ProcessEnded gets the "interrupted" title; every other reason shares the
        // "unavailable" one.
        EXPECT_TRUE(contains(page, reason == R::ProcessEnded
                                       ? "<title>Página interrompida</title>"
                                       : "<title>Página indisponível</title>"));
    }
    // The set holding one text per reason means every reason's words are distinct.
    EXPECT_EQ(texts.size(), std::size(reasons));
    // on_failed_page returns the same HTML as failed_page_html for the same address and reason.
    EXPECT_EQ(on_failed_page({"https://app.example/", R::TimedOut}),
              failed_page_html({"https://app.example/", R::TimedOut}));
}

TEST(ShellFailedPage, AnAddressThatCarriesMarkupStaysText) {
    // The address holds a double quote, angle brackets, a script tag, a comment opener, an
    // ampersand and apostrophes.
    const std::string page =
        failed_page_html({R"(http://127.0.0.1:8080/a?x="><script>alert(1)</script><!--&y='1')",
                          R::ConnectionRefused});
    // Each special character becomes an entity: " as &quot;, > as &gt;, < as &lt;, & as &amp; and
    // ' as &#39;.
    EXPECT_TRUE(
        contains(page,
                 "http://127.0.0.1:8080/a?x=&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;!--"
                 "&amp;y=&#39;1&#39;</p>"))
        << page;
    // No raw script tag or comment opener may appear anywhere, so the page's own markup uses
    // neither.
    EXPECT_FALSE(contains(page, "<script"));
    EXPECT_FALSE(contains(page, "<!--"));
}

}  // namespace
}  // namespace kiv

// The host's choice of a download's folder and name: hostile suggested names, taken names and
// their numbered forms, and the folder where none is configured.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/download_names.hpp"

namespace {

using namespace host::detail;

// Path parts are reduced to the last component after "/" or "\". Leading dots and spaces and
// trailing dots and spaces are dropped. Each control, NUL or non-UTF-8 byte becomes "_", and a
// name left empty becomes "download".
TEST(DownloadNames, SuggestedNamesAreMadeSafe) {
    struct Case {
        std::string suggested;
        std::string safe;
    };
    const std::string a300(300, 'a');
    // 150 "é" make 300 bytes, far over the limit, with every cut point needing to fall on an even
    // offset.
    const std::string e150 = [] {
        std::string text;
        for (int i = 0; i < 150; ++i)
            text += "é";  // two bytes each
        return text;
    }();
    const Case cases[] = {
        {"relatorio.csv", "relatorio.csv"},
        {"Relatório de vendas 2024.xlsx", "Relatório de vendas 2024.xlsx"},
        {"../x", "x"},
        {"../../.ssh/authorized_keys", "authorized_keys"},
        {"a/b", "b"},
        {"a\\b.txt", "b.txt"},
        {"/etc/passwd", "passwd"},
        {"dir/", "download"},
        {".bashrc", "bashrc"},
        {"...hidden.sh", "hidden.sh"},
        {" . .profile", "profile"},
        {"notes.txt.", "notes.txt"},
        {"name  ", "name"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"....", "download"},
        {std::string("evil.txt\0.sh", 12), "evil.txt_.sh"},
        {std::string("\0", 1), "_"},
        {"a\nb\rc\td.txt", "a_b_c_d.txt"},
        {"\x1b[31mred.txt", "_[31mred.txt"},
        {"del\x7f.txt", "del_.txt"},
        {"c1\xc2\x85.txt", "c1_.txt"},                    // U+0085, a C1 control
        {"fatura\xe2\x80\xaetxt.exe", "fatura_txt.exe"},  // U+202E, right-to-left override
        {"bad\xff\xfe.txt", "bad__.txt"},                 // not UTF-8
        {a300, std::string(MAX_DOWNLOAD_NAME, 'a')},
        {a300 + ".csv", std::string(MAX_DOWNLOAD_NAME - 4, 'a') + ".csv"},
        {a300 + ".tar.gz", std::string(MAX_DOWNLOAD_NAME - 7, 'a') + ".tar.gz"},
        // A cut never splits a character: 98 "é" (196 bytes) and the extension.
        {e150 + ".csv", e150.substr(0, 196) + ".csv"},
        {e150, e150.substr(0, MAX_DOWNLOAD_NAME)},
        {"x" + e150, "x" + e150.substr(0, MAX_DOWNLOAD_NAME - 2)},
        // An "extension" longer than an extension is cut with the rest.
        {"x." + a300, "x." + std::string(MAX_DOWNLOAD_NAME - 2, 'a')},
    };
    // Besides the exact result, every name must fit in MAX_DOWNLOAD_NAME bytes.
    for (const Case& c : cases) {
        // PrintToString shows NUL and control bytes legibly in a failure trace.
        SCOPED_TRACE(testing::PrintToString(c.suggested));
        const std::string safe = safe_download_name(c.suggested);
        EXPECT_EQ(safe, c.safe);
        EXPECT_LE(safe.size(), MAX_DOWNLOAD_NAME);
    }
}

// Percent escapes are decoded before the last component is taken, so "..%2F..%2Fsecret" gives
// "secret". An empty result gives "download", and "%00" is kept as written rather than turned into
// a NUL.
TEST(DownloadNames, NameFromTheAddressWhenNoneWasSuggested) {
    struct Case {
        std::string path;
        std::string name;
    };
    for (const Case& c : {Case{"/relatorios/vendas.csv", "vendas.csv"},
                          Case{"/relat%C3%B3rio%20final.pdf", "relatório final.pdf"},
                          Case{"/a/..%2F..%2Fsecret", "secret"}, Case{"/", "download"},
                          Case{"", "download"}, Case{"/%00x", "%00x"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(download_name_from_path(c.path), c.name);
    }
}

// n = 0 leaves the name as it is. Otherwise " (n)" goes before the extension: before ".tar.gz" for
// "dados.tar.gz", but only before ".txt" for "versao.1.2.txt".
TEST(DownloadNames, TakenNamesAreNumberedAsBrowsersDo) {
    struct Case {
        std::string name;
        unsigned n;
        std::string numbered;
    };
    for (const Case& c :
         {Case{"relatorio.csv", 0, "relatorio.csv"}, Case{"relatorio.csv", 1, "relatorio (1).csv"},
          Case{"relatorio.csv", 2, "relatorio (2).csv"},
          Case{"dados.tar.gz", 3, "dados (3).tar.gz"}, Case{"LEIA-ME", 1, "LEIA-ME (1)"},
          Case{"versao.1.2.txt", 1, "versao.1.2 (1).txt"}, Case{"download", 12, "download (12)"}}) {
        EXPECT_EQ(numbered_download_name(c.name, c.n), c.numbered) << c.name << ' ' << c.n;
    }
}

// place_under_free_name offers the numbered forms in order from n = 0, and the first one the
// callback answers true for is the result.
TEST(DownloadNames, TheFirstFreeNameTakesTheDownload) {
    struct Case {
        const char* what;
        std::set<std::string> taken;
        std::string placed;
    };
    // Numbers 0 to 24 are taken, so the answer is number 25.
    std::set<std::string> many;
    for (unsigned n = 0; n < 25; ++n)
        many.insert(numbered_download_name("relatorio.csv", n));
    // Number 2 is free although 3 is taken: the search stops at the first free number, not past
    // the highest one taken.
    std::set<std::string> gap = {"relatorio.csv", "relatorio (1).csv", "relatorio (3).csv"};
    const Case cases[] = {
        {"free", {}, "relatorio.csv"},
        {"one taken", {"relatorio.csv"}, "relatorio (1).csv"},
        {"many taken", many, "relatorio (25).csv"},
        {"a gap", gap, "relatorio (2).csv"},
        {"another name taken", {"relatorio.xlsx", "relatorio"}, "relatorio.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> tried;
        auto placed = place_under_free_name("relatorio.csv", [&](const std::string& candidate) {
            tried.push_back(candidate);
            return host::Result<bool>(!c.taken.contains(candidate));
        });
        ASSERT_TRUE(placed) << placed.error().message;
        EXPECT_EQ(*placed, c.placed);
        // The last attempt is the placed name, and every earlier attempt was a taken one, so no
        // free name was passed over.
        EXPECT_EQ(tried.back(), c.placed);
        for (const auto& name : tried)
            EXPECT_TRUE(name == c.placed || c.taken.contains(name)) << name;
    }
}

// An error from the callback ends the search at once with that same error.
TEST(DownloadNames, TheSearchEndsAtAnErrorOrAtTheLastNumber) {
    int tries = 0;
    auto failed = place_under_free_name("a.txt", [&](const std::string&) {
        ++tries;
        return host::Result<bool>(host::host_error(host::ErrorKind::Io, "disk full"));
    });
    ASSERT_FALSE(failed);
    // The attempt's own error, kind and text, ends the search.
    EXPECT_EQ(failed.error(), (host::Error{host::ErrorKind::Io, "disk full"}));
    EXPECT_EQ(tries, 1);

    tries = 0;
    auto none = place_under_free_name("a.txt", [&](const std::string&) {
        ++tries;
        return host::Result<bool>(false);
    });
    ASSERT_FALSE(none);
    // Numbers run from 0 to MAX_DOWNLOAD_NUMBER inclusive, hence one more try than the bound. The
    // message names the last candidate.
    EXPECT_EQ(tries, static_cast<int>(MAX_DOWNLOAD_NUMBER) + 1);
    EXPECT_NE(none.error().message.find("a (9999).txt"), std::string::npos) << none.error().message;
}

// A configured absolute folder is kept, minus any trailing slash. The home folder itself (also as
// "/" or "/./"), no value, an empty value or a relative path gives home + "/Downloads".
TEST(DownloadNames, TheFolderIsNeverTheHomeFolderItself) {
    struct Case {
        std::optional<std::string_view> configured;
        std::string folder;
    };
    for (const Case& c : {
             Case{"/home/ana/Baixados", "/home/ana/Baixados"},
             Case{"/home/ana/Baixados/", "/home/ana/Baixados"},
             Case{"/mnt/dados/downloads", "/mnt/dados/downloads"},
             // What the platform answers when no download folder is configured.
             Case{"/home/ana", "/home/ana/Downloads"},
             Case{"/home/ana/", "/home/ana/Downloads"},
             Case{"/home/ana/./", "/home/ana/Downloads"},
             Case{std::nullopt, "/home/ana/Downloads"},
             Case{"", "/home/ana/Downloads"},
             Case{"Baixados", "/home/ana/Downloads"},
         }) {
        SCOPED_TRACE(std::string(c.configured.value_or("(none)")));
        EXPECT_EQ(download_folder(c.configured, "/home/ana"), c.folder);
        // The home folder gives the same answer with or without its trailing slash.
        EXPECT_EQ(download_folder(c.configured, "/home/ana/"), c.folder);
    }
}

}  // namespace

// The tabs' downloads: the user's own clicks and keys always download, a page by itself only
// once per period, each tab on its own budget and the chrome page never; every download that
// went ahead ends with a line on standard error and a notification in Portuguese.
#include <gtest/gtest.h>

#include "host/sim.hpp"
#include "page_policy/download_handler.hpp"
#include "shell_test_support.hpp"

namespace kiv {
namespace {

using testing::MiniShell;

// Returns the stderr lines added after the first `before` lines. `before` must not exceed the
// current line count.
std::vector<std::string> new_lines(const host::sim::Sim& sim, std::size_t before) {
    auto lines = sim.stderr_lines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
}

// The parse result is dereferenced, so the address must parse. The flag marks a download started
// by the user's click or key.
host::DownloadRequest request(const std::string& address, bool gesture) {
    return {*host::parse_url(address), gesture};
}

TEST(ShellDownloadBudget, OneDownloadWithoutTheUserPerTenSeconds) {
    using namespace std::chrono_literals;
    // A default time point serves as the start, since only the differences between times matter.
    const RateBudget::Clock::time_point t0{};
    DownloadBudget budget;
    EXPECT_EQ(budget.admit(t0), RateBudget::Verdict::Open);
    // 9999 ms is one millisecond short of the period, so it is refused. At exactly 10 s a new
    // download is open again.
    EXPECT_EQ(budget.admit(t0 + 9999ms), RateBudget::Verdict::Refuse);
    EXPECT_EQ(budget.admit(t0 + 10s), RateBudget::Verdict::Open);
}

TEST(ShellDownloads, ThePagesOwnDownloadsAreBoundedAndTheUsersAreNot) {
    MiniShell shell;
    TabInfo flooder = shell.open_tab("https://flood.example/");
    TabInfo other = shell.open_tab("https://other.example/");
    // Tab web views are labelled "tab-" followed by the tab id.
    const std::string label = "tab-" + flooder.id;
    // The line count is taken first, so only the lines the downloads add are compared.
    const std::size_t lines = shell.sim().stderr_lines().size();

    // A page that starts eight downloads by itself, from the page or a frame: one goes ahead.
    int allowed = 0;
    // allowed() is a bool, so the sum counts 0 or 1 for each attempt.
    for (int i = 0; i < 8; ++i)
        allowed +=
            shell.sim()
                .fire_download(
                    label, request("https://flood.example/f" + std::to_string(i) + ".sh", false))
                .allowed();
    EXPECT_EQ(allowed, 1);
    // The seven refusals add a single line between them, not one line each.
    EXPECT_EQ(new_lines(shell.sim(), lines),
              std::vector<std::string>{
                  "on_download: limite de um download sem clique a cada 10 segundos atingido"});

    // Downloads the user's clicks started go ahead all the same, and take nothing from it.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(shell.sim()
                        .fire_download(label, request("https://flood.example/r.csv", true))
                        .allowed());
    // Another tab has a budget of its own.
    EXPECT_TRUE(shell.sim()
                    .fire_download("tab-" + other.id, request("https://other.example/a.pdf", false))
                    .allowed());
    // The gesture downloads and the other tab's download add no line when they start. Lines come
    // only when a download ends.
    EXPECT_EQ(new_lines(shell.sim(), lines).size(), 1u);
}

TEST(ShellDownloads, TheChromePageTakesNoDownloads) {
    MiniShell shell;
    const std::size_t lines = shell.sim().stderr_lines().size();
    // "main" is the chrome page's label. Its download is refused even though the user started it.
    auto response = shell.sim().fire_download("main", request("kiv://localhost/index.html", true));
    EXPECT_FALSE(response.allowed());
    EXPECT_EQ(new_lines(shell.sim(), lines),
              std::vector<std::string>{"webview main: download of kiv://localhost/index.html "
                                       "refused: the web view takes no downloads"});
}

TEST(ShellDownloads, EachEndTellsTheUserInPortuguese) {
    MiniShell shell;
    TabInfo tab = shell.open_tab("https://app.example/");
    struct Case {
        host::DownloadEnd end;
        std::string line;
        host::DesktopNotification shown;
    };
    using F = host::DownloadFailure;
    // A success, which has no failure kind, logs the saved path and notifies with the file name
    // and that path. Each failure kind logs its raw detail on stderr, but the notification shows a
    // fixed Portuguese sentence chosen by the kind.
    const Case cases[] = {
        {{std::nullopt, "relatorio (1).csv", "/home/ana/Downloads/relatorio (1).csv", ""},
         "on_download: salvo em /home/ana/Downloads/relatorio (1).csv",
         {"Download concluído: relatorio (1).csv", "/home/ana/Downloads/relatorio (1).csv"}},
        {{F::Network, "relatorio.csv", "", "Connection terminated unexpectedly"},
         "on_download: falha no download de relatorio.csv: Connection terminated unexpectedly",
         {"Falha no download: relatorio.csv", "A conexão falhou antes do fim do download."}},
        {{F::Incomplete, "a.zip", "", "received 10 of the 20 bytes the server announced"},
         "on_download: falha no download de a.zip: received 10 of the 20 bytes the server "
         "announced",
         {"Falha no download: a.zip", "O servidor enviou o arquivo incompleto."}},
        {{F::Destination, "a.zip", "", "cannot create a file in /ro: Read-only file system"},
         "on_download: falha no download de a.zip: cannot create a file in /ro: Read-only file "
         "system",
         {"Falha no download: a.zip", "Não foi possível gravar o arquivo na pasta de downloads."}},
        {{F::Interrupted, "a.zip", "", "User cancelled the download"},
         "on_download: falha no download de a.zip: User cancelled the download",
         {"Falha no download: a.zip", "O download foi interrompido."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts a fresh download the user started, so the tab's budget never refuses
        // it.
        auto response =
            shell.sim().fire_download("tab-" + tab.id, request("https://app.example/r", true));
        ASSERT_TRUE(response.allowed());
        const std::size_t lines = shell.sim().stderr_lines().size();
        const std::size_t shown = shell.sim().notifications().size();
        // on_end runs on the loop. The line and notification counts are taken just before it, so
        // the checks see only what this end produced.
        ASSERT_TRUE(shell.sim().run_on_loop([&] { response.on_end(c.end); }));
        EXPECT_EQ(new_lines(shell.sim(), lines), std::vector<std::string>{c.line});
        auto notifications = shell.sim().notifications();
        // Each end shows exactly one new notification.
        ASSERT_EQ(notifications.size(), shown + 1);
        EXPECT_EQ(notifications.back().summary, c.shown.summary);
        EXPECT_EQ(notifications.back().body, c.shown.body);
    }
}

}  // namespace
}  // namespace kiv

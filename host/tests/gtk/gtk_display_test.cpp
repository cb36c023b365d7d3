// The gtk backend with a real display: an application built through the public API serves its
// own page at the application origin, the page's calls travel the bridge and come back once,
// the access check sees the committed address, navigations are asked about, a failed load shows
// the program's page, and a restart re-executes the program with the single-instance lock free.
// Skipped where no display can be opened.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "facilities/single_instance/instance_claim.hpp"
#include "host/host.hpp"

namespace fs = std::filesystem;
using namespace host;

namespace {

// Reads the whole file as bytes through the stream buffer. If the file cannot be opened, nothing
// is copied and the result is an empty string rather than an exception, so the restart test's
// final check fails with a plain mismatch when the mark file was never written.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page API script the program injects, as the build embeds it.
const std::string& host_api_script() {
    // A function-local static, so the file is read once, on first use, and the same text is shared
    // by every context built later. KIV_INJECT_DIR is a macro that the build must define.
    static const std::string script = read_file(fs::path(KIV_INJECT_DIR) / "host-api.js");
    return script;
}

// Serves one caller-given document under "/index.html" and a one-rule stylesheet under
// "/style.css". Every other key gives nullopt. The first test expects a fetch of an unknown path
// to still come back as 200 with a document, so that answer is the host's choice, not this
// class's.
class PageAssets : public AssetProvider {
  public:
    explicit PageAssets(std::string document) : document_(std::move(document)) {}
    // Keys arrive as absolute paths with a leading slash, which is why the comparisons include it.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        if (key == "/index.html")
            return bytes(document_);
        if (key == "/style.css")
            return bytes("body { margin: 0 }");
        return std::nullopt;
    }
    // The provider lists no entries and offers no script hashes. With no hashes, the first test
    // expects no Content-Security-Policy header on served files.
    std::vector<AssetEntry> iterate() const override { return {}; }
    std::vector<ScriptHash> script_hashes(std::string_view) const override { return {}; }

  private:
    // Copies the characters one by one into the byte vector the provider interface returns.
    static std::vector<std::uint8_t> bytes(std::string_view text) {
        return {text.begin(), text.end()};
    }
    std::string document_;
};

// One access check as the policy saw it: the command, the webview and window labels, and the page
// URL as text, which is empty when the caller carried none. `local` is the caller's own local
// flag.
struct SeenCaller {
    std::string command, webview, window, url;
    bool local = false;
};

// Lets every call through and remembers who made it.
class RecordingPolicy : public AccessPolicy {
  public:
    // Appends under the mutex, so that seen() can take a consistent copy while checks may still be
    // recorded. The empty Status it returns lets every call through.
    Status check(const CallerInfo& caller, std::string_view command) const override {
        std::lock_guard lock(mutex_);
        seen_.push_back({std::string(command), std::string(caller.webview_label),
                         std::string(caller.window_label),
                         caller.page_url ? caller.page_url->str() : "", caller.local});
        return {};
    }
    std::vector<SeenCaller> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    // Both members are mutable because check() and seen() are const overrides that still have to
    // lock and append.
    mutable std::mutex mutex_;
    mutable std::vector<SeenCaller> seen_;
};

// Every test's context shares this product name and identifier. The restart test's re-executed
// branch looks up the single-instance paths with the same identifier string, so the two must stay
// equal.
AppContext page_context(std::string document, std::shared_ptr<const AccessPolicy> policy) {
    AppContext context;
    context.config.product_name = "KIV test";
    context.config.identifier = "com.kiv.gtk-test";
    context.assets = std::make_shared<PageAssets>(std::move(document));
    context.access = std::move(policy);
    // Only the API script is injected. Every page in these tests reaches the host through the
    // __HOST__ object that its calls use.
    context.page_scripts = {host_api_script()};
    return context;
}

// Wraps a script body in an async function. A rejection is sent to "report" as {crash: ...}, which
// replaces whatever the page meant to report, so the test's field checks then fail visibly. The
// finally step closes window "main" however the script ends. The tests read their results only
// after run_application has returned.
std::string page(const std::string& script) {
    return "<!doctype html><html><head><meta "
           "charset=\"utf-8\"><title>t</title></head><body><script>(async () => {" +
           script +
           "})().catch((e) => __HOST__.core.invoke('report', {crash: String(e)}))"
           ".finally(() => __HOST__.core.invoke('plugin:window|close', {label: "
           "'main'}));</script></body></html>";
}

// gtk_init_check returns false instead of aborting when no display opens. Each test builds its
// TempHome first, so the XDG and NO_AT_BRIDGE variables are already set when GTK starts.
bool display_available() {
    return gtk_init_check(nullptr, nullptr);
}

// Ends the process if a page never finishes, rather than letting the suite hang.
class Watchdog {
  public:
    // The thread starts inside the member initializer. That works only because thread_ is declared
    // after mutex_, cv_ and done_, so those are built first. The wait predicate covers a notify
    // that comes before the wait and also spurious wakeups. std::_Exit skips destructors, so a
    // timeout leaves the temporary home behind.
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: the page did not finish\n");
                  std::_Exit(9);
              }
          }) {}
    // Sets done_ under the lock before notifying, so the waiting thread cannot miss it. It then
    // joins, so the watchdog thread never outlives the object whose members it reads.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// mkdtemp replaces the XXXXXX in place and creates a private directory. The four subdirectories
// become the XDG data, cache, config and runtime homes, so whatever the host stores, including the
// single-instance lock that lives under the runtime directory, stays within one test.
class TempHome {
  public:
    TempHome() {
        std::string pattern = (fs::temp_directory_path() / "kiv-gtk-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        for (const char* name : {"data", "cache", "config", "run"})
            fs::create_directories(root_ / name);
        // The XDG base directory rules expect the runtime directory to be owned by the user with
        // mode 0700, which owner_all gives.
        fs::permissions(root_ / "run", fs::perms::owner_all);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
    }
    // The error_code overload keeps a failed removal from throwing inside a destructor. The
    // environment variables stay set until the next TempHome overwrites them.
    ~TempHome() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
};

// The page under test runs in the window "main" of the given logical size.
void open_main_window_at_setup(ApplicationBuilder& builder, LogicalSize size) {
    // The step creates window "main" with title "t" and loads "index.html" from the asset
    // provider. views_in_window later finds windows by that title. A creation error is passed back
    // as the step's failure instead of being dropped.
    set_setup_step(builder, [size](const AppHandle& app) -> host::Status {
        auto window =
            create_webview_window(app, WindowConfig{"main", "index.html", "t", size, true, false});
        if (!window)
            return std::unexpected(window.error());
        return {};
    });
}

// The page tells what it saw through the command "report"; its arguments land in `report`.
void keep_reports(ApplicationBuilder& builder, nlohmann::json& report) {
    // The handler writes through a reference, so `report` must outlive the application run. A
    // later "report" call overwrites an earlier one. Returning false tells the host this handler
    // did not take the call.
    set_command_handler(builder, [&report](const CommandCall& call) {
        if (call.name() != "report")
            return false;
        report = call.arguments();
        respond_to_command(call, std::string("null"));
        return true;
    });
}

// Runs the application while its own page asks the command "finished" until `finished` holds,
// and `settle_ms` longer for anything that should not come.
void run_until_finished(ApplicationBuilder builder, std::function<bool()> finished, int settle_ms) {
    // The page asks "finished" every 100 ms. The predicate runs on whichever thread delivers the
    // call, so every predicate passed here locks its own data or reads an atomic.
    set_command_handler(builder, [finished = std::move(finished)](const CommandCall& call) {
        if (call.name() != "finished")
            return false;
        respond_to_command(call, std::string(finished() ? "true" : "false"));
        return true;
    });
    // Once `finished` turns true, the page waits `settle_ms`, and then page()'s finally closes the
    // window and the run ends. For example, with 700 the last refused navigation has 700 ms to
    // show up as a load.
    auto app = build_application(
        std::move(builder), page_context(page("while (!(await __HOST__.core.invoke('finished'))) "
                                              "await new Promise((r) => setTimeout(r, 100));"
                                              "await new Promise((r) => setTimeout(r, " +
                                              std::to_string(settle_ms) + "));"),
                                         std::make_shared<RecordingPolicy>()));
    // An ASSERT inside this void helper returns only from the helper. The calling test then goes
    // on to its own checks, which fail on the empty results.
    ASSERT_TRUE(app.has_value()) << app.error().message;
    run_application(std::move(*app), [](const AppHandle&, const RunEvent&) {});
}

}  // namespace

// One page exercises the whole bridge. It makes a synchronous reply, a late reply from another
// thread, served and missing assets, and response headers. It also reports the labels the host
// injects and checks that the access policy saw each call exactly once with the committed kiv
// address.
TEST(GtkDisplay, PageCallsTravelTheBridgeWithTheCommittedAddress) {
    // Built before the display check, so GTK starts with the test's private environment.
    TempHome home;
    if (!display_available())
        GTEST_SKIP() << "no display";
    Watchdog watchdog(std::chrono::seconds(60));
    auto policy = std::make_shared<RecordingPolicy>();
    // The echoed text carries non-ASCII characters, so the round trip also covers encoding. The
    // failing call is turned into its error message so it can be compared as a string.
    const std::string script = R"JS(
        const echoed = await __HOST__.core.invoke('echo', {a: 1, text: 'ação'});
        const failed = await __HOST__.core.invoke('fail', {}).then(() => 'resolved', (e) => e.message);
        const styled = await fetch('/style.css');
        const missing = await fetch('/no/such/file.js');
        await __HOST__.core.invoke('report', {
            echoed, failed, href: location.href,
            styleType: styled.headers.get('content-type'), styleText: await styled.text(),
            missingStatus: missing.status, missingIsDocument: (await missing.text()).includes('<!doctype html>'),
            acao: styled.headers.get('access-control-allow-origin'), csp: styled.headers.get('content-security-policy'),
            metadata: window.__HOST_METADATA__,
        });)JS";
    auto builder = create_application_builder();
    std::mutex mutex;
    nlohmann::json report;
    // "echo" answers inside the handler. "report" stores the arguments under the mutex that the
    // checks take later. Any other command is left to the host by returning false.
    set_command_handler(builder, [&](const CommandCall& call) {
        if (call.name() == "echo") {
            respond_to_command(call, serialize_json(nlohmann::json{{"echo", call.arguments()}}));
        } else if (call.name() == "fail") {
            // Answered later, from another thread: the reply must still reach the page once.
            std::thread([call] {
                // The detached thread owns its copy of the call. The page's rejection message is
                // expected to equal this text exactly, so the error's message reaches the page
                // unchanged.
                respond_to_command(call, host_error(ErrorKind::Failed, "falhou de propósito"));
            }).detach();
        } else if (call.name() == "report") {
            std::lock_guard lock(mutex);
            report = call.arguments();
            respond_to_command(call, std::string("null"));
        } else {
            return false;
        }
        return true;
    });
    open_main_window_at_setup(builder, {400, 300});
    auto app = build_application(std::move(builder), page_context(page(script), policy));
    ASSERT_TRUE(app.has_value()) << app.error().message;
    run_application(std::move(*app), [](const AppHandle&, const RunEvent&) {});

    // The lock pairs with the "report" branch, which wrote `report` under the same mutex.
    std::lock_guard lock(mutex);
    ASSERT_FALSE(report.is_null()) << "the page never reported";
    // Arguments come back wrapped under "echo" and otherwise unchanged, with nested values and
    // non-ASCII text intact.
    EXPECT_EQ(report["echoed"], (nlohmann::json{{"echo", {{"a", 1}, {"text", "ação"}}}}));
    EXPECT_EQ(report["failed"], "falhou de propósito");
    EXPECT_EQ(report["href"], "kiv://localhost/index.html");
    EXPECT_EQ(report["styleType"], "text/css");
    EXPECT_EQ(report["styleText"], "body { margin: 0 }");
    // The unknown path answers 200 with an HTML document, although PageAssets returns nullopt for
    // it. The test pins that fallback.
    EXPECT_EQ(report["missingStatus"], 200);
    EXPECT_EQ(report["missingIsDocument"], true);
    // Neither a CORS nor a CSP header is expected on a served asset.
    EXPECT_TRUE(report["acao"].is_null());
    EXPECT_TRUE(report["csp"].is_null());
    // The injected metadata names both the window and its own webview "main".
    EXPECT_EQ(report["metadata"],
              (nlohmann::json{{"windowLabel", "main"}, {"webviewLabel", "main"}}));
    const auto seen = policy->seen();
    ASSERT_FALSE(seen.empty());
    // Counts per command. Beside the page's three commands, the close issued by page()'s finally
    // step is also checked.
    std::map<std::string, int> checks;
    for (const auto& caller : seen) {
        ++checks[caller.command];
        // Each call must come from a local caller at the committed address, including the close
        // that runs after the report.
        EXPECT_TRUE(caller.local) << caller.command;
        EXPECT_EQ(caller.url, "kiv://localhost/index.html") << caller.command;
        EXPECT_EQ(caller.webview, "main");
        EXPECT_EQ(caller.window, "main");
    }
    // The access rules judge each call once, however many steps it goes through.
    EXPECT_EQ(checks, (std::map<std::string, int>{
                          {"echo", 1}, {"fail", 1}, {"plugin:window|close", 1}, {"report", 1}}));
}

// The program runs in a forked child that asks for a restart. The re-executed process then takes
// the branch at the top and writes whether it could claim the single-instance lock that its
// predecessor held.
TEST(GtkDisplay, RestartExecutesTheProgramAgainWithTheLockFree) {
    // The second run of this very test, in the re-executed process: it proves the lock is free.
    if (const char* mark = std::getenv("KIV_GTK_TEST_RESTARTED")) {
        // The lookup uses the runtime directory inherited from the parent's TempHome and the same
        // identifier as page_context. A failure to find the paths is carried into the claim's
        // error, so both cases end in "lock held".
        auto paths =
            facilities::instance_paths_in(std::getenv("XDG_RUNTIME_DIR"), "com.kiv.gtk-test");
        auto claim = paths ? facilities::claim_single_instance(*paths, facilities::current_launch())
                           : Result<facilities::InstanceClaim>(std::unexpected(paths.error()));
        // "lock free" is written only when the claim succeeded and came back with a server.
        std::ofstream(mark) << (claim && claim->server ? "lock free" : "lock held");
        // Leaves at once with status 0, skipping the rest of the test binary and all destructors.
        std::_Exit(0);
    }
    TempHome home;
    if (!display_available())
        GTEST_SKIP() << "no display";
    // The mark file lives in the temporary root, so it is removed with the home directory.
    const fs::path mark = home.root() / "restarted";
    // Forking lets only the child be replaced by the restart, while the test runner waits on it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("KIV_GTK_TEST_RESTARTED", mark.c_str(), 1);
        Watchdog watchdog(std::chrono::seconds(60));
        auto builder = create_application_builder();
        // The single-instance plugin is given a callback that does nothing for later launches. The
        // process plugin provides the "restart" command that the page invokes.
        register_plugin(builder, init_single_instance_plugin([](const AppHandle&, auto, auto) {}));
        register_plugin(builder, init_process_plugin());
        open_main_window_at_setup(builder, {300, 200});
        auto app = build_application(
            std::move(builder),
            page_context(page("await __HOST__.core.invoke('plugin:process|restart');"),
                         std::make_shared<RecordingPolicy>()));
        // The child's own exit codes, 3 for a failed build and 4 for a run that returned, stand
        // apart from the 0 that the restarted branch uses.
        if (!app)
            std::_Exit(3);
        run_application(std::move(*app), [](const AppHandle&, const RunEvent&) {});
        std::_Exit(4);  // a restart does not come back here
    }
    int status = 0;
    // Blocks until the forked pid ends and checks that the pid returned is that one.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(mark), "lock free");
}

namespace {

// One message dialog as answered: its main text, and whether it offered a Cancel button.
struct SeenDialog {
    std::string text;
    bool has_cancel = false;
};

// Answers every message dialog that shows up with OK, as a user would, and remembers it.
gboolean answer_dialogs(gpointer data) {
    auto* seen = static_cast<std::vector<SeenDialog>*>(data);
    // The toplevel list holds no references, so only the list itself is freed afterwards.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        auto* window = GTK_WIDGET(item->data);
        if (!GTK_IS_MESSAGE_DIALOG(window) || !gtk_widget_get_visible(window))
            continue;
        gchar* text = nullptr;
        // g_object_get hands back a copy of the "text" property, which is why it is freed once
        // copied into the record.
        g_object_get(window, "text", &text, nullptr);
        SeenDialog dialog{
            text ? text : "",
            gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL) != nullptr};
        g_free(text);
        seen->push_back(dialog);
        // Answering OK is what makes confirm() return true in the page, and it also dismisses
        // alert().
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
    }
    g_list_free(toplevels);
    return G_SOURCE_CONTINUE;
}

}  // namespace

// confirm() and then alert() must each come up as a GTK message dialog. Only confirm() should
// offer Cancel, and answering OK must return true to the page.
TEST(GtkDisplay, ScriptDialogsOfTheWindowsOwnWebViewAreGtkDialogs) {
    TempHome home;
    if (!display_available())
        GTEST_SKIP() << "no display";
    Watchdog watchdog(std::chrono::seconds(60));
    auto builder = create_application_builder();
    nlohmann::json report;
    keep_reports(builder, report);
    open_main_window_at_setup(builder, {400, 87});
    std::vector<SeenDialog> seen;
    // Polls for dialogs every 50 ms on the default main context. It is given the address of
    // `seen`, so it is removed before `seen` goes out of scope.
    const guint answering = g_timeout_add(50, answer_dialogs, &seen);
    auto app = build_application(
        std::move(builder),
        page_context(
            page("const confirmed = confirm('Instalar agora?'); alert('Não foi possível.');"
                 "await __HOST__.core.invoke('report', {confirmed});"),
            std::make_shared<RecordingPolicy>()));
    ASSERT_TRUE(app.has_value()) << app.error().message;
    run_application(std::move(*app), [](const AppHandle&, const RunEvent&) {});
    // Removing the source right after the run keeps the callback from touching `seen` afterwards.
    g_source_remove(answering);

    EXPECT_EQ(report["confirmed"], true);
    // Two entries: one per dialog, in the order the page raised them.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "Instalar agora?");
    EXPECT_TRUE(seen[0].has_cancel);
    EXPECT_EQ(seen[1].text, "Não foi possível.");
    EXPECT_FALSE(seen[1].has_cancel);
}

// A dozen synthetic clicks cover targets, modifier keys, the middle button, URL schemes, a link
// whose own listener cancels the click, and a click on an inner span. The page records which of
// them became "open_url" host calls.
TEST(GtkDisplay, LinkOpenerScriptTakesOnlyNewWindowLinks) {
    TempHome home;
    if (!display_available())
        GTEST_SKIP() << "no display";
    Watchdog watchdog(std::chrono::seconds(60));
    // Each case is a link clicked by script; the page watches the host calls the clicks make.
    const std::string script = R"JS(
        const opened = [];
        document.addEventListener('__kiv_host_call', (e) => {
            const call = JSON.parse(e.detail);
            if (call.cmd === 'plugin:opener|open_url') opened.push(call.args.url);
        });
        // Registered after the opener's own listener: keeps every click from navigating the page.
        window.addEventListener('click', (e) => e.preventDefault());
        const cases = [
            ['http://a.test/1', '_blank', {}],
            ['https://a.test/2', '', {ctrlKey: true}],
            ['mailto:x@a.test', '', {shiftKey: true}],
            ['tel:+551100', '_blank', {}],
            ['http://a.test/plain', '', {}],
            ['http://a.test/alt', '_blank', {altKey: true}],
            ['http://a.test/meta', '_blank', {metaKey: true}],
            ['http://a.test/middle', '_blank', {button: 1}],
            ['file:///etc/passwd', '_blank', {}],
            ['ftp://a.test/x', '_blank', {}],
            ['http://a.test/handled', '_blank', {}, true],
            ['http://a.test/inner', '_blank', {}, false, true],
        ];
        for (const [href, target, init, handled, inner] of cases) {
            const link = document.createElement('a');
            link.href = href;
            if (target) link.target = target;
            const span = document.createElement('span');
            span.textContent = href;
            link.appendChild(span);
            document.body.appendChild(link);
            if (handled) link.addEventListener('click', (e) => e.preventDefault());
            (inner ? span : link).dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, button: 0, ...init}));
        }
        await __HOST__.core.invoke('report', {opened});)JS";
    auto builder = create_application_builder();
    // The link opener plugin is registered with its flag set to true. The page observes its calls
    // through the '__kiv_host_call' events.
    register_plugin(builder, init_link_opener_plugin(true));
    nlohmann::json report;
    keep_reports(builder, report);
    // The window gets its own page only; the page creates every link itself.
    open_main_window_at_setup(builder, {300, 200});
    // Nothing is opened for real: the rules below grant no opener scope.
    auto app = build_application(std::move(builder),
                                 page_context(page(script), std::make_shared<RecordingPolicy>()));
    ASSERT_TRUE(app.has_value()) << app.error().message;
    run_application(std::move(*app), [](const AppHandle&, const RunEvent&) {});

    // Only five clicks open anything: the target-_blank or ctrl/shift clicks on http, https,
    // mailto and tel, plus the _blank link clicked through its span. Plain, alt, meta and middle
    // clicks, file and ftp schemes, and the link whose own listener cancels the click open
    // nothing.
    EXPECT_EQ(report["opened"],
              (nlohmann::json{"http://a.test/1", "https://a.test/2", "mailto:x@a.test",
                              "tel:+551100", "http://a.test/inner"}));
}

// Each expression is evaluated in the window's own view, one after another. Its result text is
// compared as a JSON value with the expected one. Values without a JSON form, exceptions and
// syntax errors all come back as "null".
TEST(GtkDisplay, ScriptResultsComeBackAsJsonText) {
    TempHome home;
    if (!display_available())
        GTEST_SKIP() << "no display";
    Watchdog watchdog(std::chrono::seconds(60));
    // Pairs of an expression and its expected JSON text. The second pair checks that NUL, a
    // newline, a quote and non-ASCII text survive escaping.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"'abc'", "\"abc\""},
        {"'d\\u0000k\\n\"\u00e9'", R"("d\u0000k\n\"\u00e9")"},  // a NUL, escapes, non-ASCII
        {"1 + 1", "2"},
        {"({b: [1, 2], a: null})", R"({"b":[1,2],"a":null})"},  // WebKit keeps no key order
        {"undefined", "null"},
        {"(() => { throw new Error('boom'); })()", "null"},
        {"syntax error here", "null"},
        {"Promise.resolve(1)", "null"},
        {"document.body", "null"},  // no JSON form for a DOM node
    };
    // Filled in callback order. The chain below starts each evaluation only after the previous
    // result arrives, so index i holds the result of case i.
    std::vector<std::string> results;
    auto builder = create_application_builder();
    // The document's inline script sends "ready" once the page is running. The handler replies
    // first and only then starts evaluating in that same view.
    set_command_handler(builder, [&](const CommandCall& call) {
        if (call.name() != "ready")
            return false;
        respond_to_command(call, std::string("null"));
        auto webview = find_webview_by_label(call.app(), "main");
        if (!webview)
            return true;
        // The function is held by a shared_ptr that its own lambdas capture, so it stays alive
        // across the asynchronous result callbacks after the handler has returned.
        auto next = std::make_shared<std::function<void(std::size_t)>>();
        *next = [&, webview = *webview, next](std::size_t i) {
            // After the last case, the page is told to close window "main". This document has no
            // page() wrapper to do it.
            if (i == cases.size()) {
                (void)eval_script_in_webview(
                    webview, "__HOST__.core.invoke('plugin:window|close', {label: 'main'})");
                return;
            }
            (void)eval_script_with_result(webview, cases[i].first, [&, i, next](std::string json) {
                results.push_back(std::move(json));
                (*next)(i + 1);
            });
        };
        (*next)(0);
        return true;
    });
    open_main_window_at_setup(builder, {300, 200});
    // A bare document rather than page(): the host drives this test from outside, and the chain
    // closes the window.
    const std::string document =
        "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>"
        "__HOST__.core.invoke('ready');</script></body></html>";
    auto app = build_application(std::move(builder),
                                 page_context(document, std::make_shared<RecordingPolicy>()));
    ASSERT_TRUE(app.has_value()) << app.error().message;
    run_application(std::move(*app), [](const AppHandle&, const RunEvent&) {});

    // Equal sizes show that every callback ran before the window closed.
    ASSERT_EQ(results.size(), cases.size());
    // Compared as values: the text's key order is WebKit's own.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(nlohmann::json::parse(results[i], nullptr, false),
                  nlohmann::json::parse(cases[i].second))
            << cases[i].first << " gave " << results[i];
}

// A remote page in a child view tries to reach the application origin through a frame, two
// location changes and a server redirect. The navigation handler must refuse every kiv: address
// before anything loads, and must receive a raw address when it cannot be parsed.
TEST(GtkDisplay, NavigationHandlerRefusesBeforeAnythingLoads) {
    TempHome home;
    if (!display_available())
        GTEST_SKIP() << "no display";
    Watchdog watchdog(std::chrono::seconds(60));
    // A remote page in a child web view tries the application's page four ways: a frame,
    // location.href at an address only a lenient parse takes and at one that none takes, and a
    // server redirect.
    httplib::Server server;
    // Atomic because the server thread sets it while the finished predicate reads it on the host's
    // side.
    std::atomic<bool> redirected{false};
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<!doctype html><iframe src=\"kiv://localhost/index.html\"></iframe><script>"
            "setTimeout(() => { location.href = 'kiv://localhost/index.html?q=100%'; }, 100);"
            "setTimeout(() => { location.href = 'kiv://localhost%FF/index.html'; }, 250);"
            "setTimeout(() => { location.href = '/redirect'; }, 400);</script>",
            "text/html");
    });
    server.Get("/redirect", [&](const httplib::Request&, httplib::Response& res) {
        redirected = true;
        res.set_redirect("kiv://localhost/index.html");
    });
    // Binds an ephemeral loopback port. The returned value is the port, or not positive on
    // failure, which the assertion stops at.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });

    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> asked;  // address, allowed
    std::vector<std::string> unparsed;                // addresses asked about without a Url
    std::vector<std::string> loaded;
    auto builder = create_application_builder();
    const std::string start = "http://127.0.0.1:" + std::to_string(port) + "/";
    // The child view "tab-1" starts at the local server and covers the whole 400x300 window. Its
    // handler allows every scheme except kiv and logs each request together with whether it came
    // with a parsed Url.
    set_setup_step(builder, [&](const AppHandle& app) -> host::Status {
        auto window = create_webview_window(
            app, WindowConfig{"main", "index.html", "t", {400, 300}, true, false});
        if (!window)
            return std::unexpected(window.error());
        // start is a well-formed http address, so the parse result is dereferenced directly.
        WebviewBuilder child = webview_builder("tab-1", *parse_url(start));
        set_navigation_handler(child, [&](const NavigationRequest& request) {
            const bool allowed = request.scheme != "kiv";
            std::lock_guard lock(mutex);
            asked.emplace_back(request.address, allowed);
            if (!request.url)
                unparsed.push_back(request.address);
            return allowed ? NavigationDecision::Allow : NavigationDecision::Refuse;
        });
        // Every page the child loads is recorded, so the test can prove that no kiv page was
        // loaded.
        set_page_load_handler(child, [&](const Webview&, const PageLoadEvent& event) {
            std::lock_guard lock(mutex);
            loaded.push_back(event.url.str());
        });
        if (auto added = add_child_webview(*window, std::move(child), {0, 0}, {400, 300}); !added)
            return std::unexpected(added.error());
        return {};
    });
    // The window's own page waits for the attempts, and a little longer for a late load.
    run_until_finished(
        std::move(builder),
        [&] {
            std::lock_guard lock(mutex);
            const auto refused =
                std::count_if(asked.begin(), asked.end(), [](const auto& a) { return !a.second; });
            return refused >= 3 && redirected;
        },
        700);
    // stop() ends listen_after_bind, so the serving thread can be joined.
    server.stop();
    serving.join();

    std::lock_guard lock(mutex);
    ASSERT_FALSE(asked.empty());
    // The first question is about the address the child was created with, and it is allowed.
    EXPECT_EQ(asked.front(), std::make_pair(start, true));  // the address it was created with
    // Every kiv: address must be refused, and every other address allowed.
    for (const auto& [address, allowed] : asked)
        EXPECT_EQ(allowed, !address.starts_with("kiv:")) << address;
    // No refused address may reach the load handler, so the refusal happens before anything loads.
    for (const std::string& address : loaded)
        EXPECT_FALSE(address.starts_with("kiv:")) << "loaded " << address;
    // Only the address with the invalid host arrives without a Url.
    EXPECT_EQ(unparsed, std::vector<std::string>{"kiv://localhost%FF/index.html"});
}

// The window's own view gets its handler through WindowConfig. It allows only kiv addresses, so
// the page's jump to an https address is refused, and the page then reports that it is still at
// its own address.
TEST(GtkDisplay, TheWindowsOwnViewAsksItsNavigationHandler) {
    TempHome home;
    if (!display_available())
        GTEST_SKIP() << "no display";
    Watchdog watchdog(std::chrono::seconds(60));
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> asked;  // address, allowed
    nlohmann::json report;
    auto builder = create_application_builder();
    keep_reports(builder, report);
    set_setup_step(builder, [&](const AppHandle& app) -> host::Status {
        WindowConfig config{"main", "index.html", "t", {300, 200}, true, false};
        // Logs each request as (address, allowed) under the mutex that the test's checks also
        // take.
        config.on_navigation = [&](const NavigationRequest& request) {
            const bool allowed = request.scheme == "kiv";
            std::lock_guard lock(mutex);
            asked.emplace_back(request.address, allowed);
            return allowed ? NavigationDecision::Allow : NavigationDecision::Refuse;
        };
        auto window = create_webview_window(app, std::move(config));
        if (!window)
            return std::unexpected(window.error());
        return {};
    });
    auto app = build_application(
        std::move(builder),
        page_context(page("location.href = 'https://away.invalid/';"
                          "await new Promise((r) => setTimeout(r, 500));"
                          "await __HOST__.core.invoke('report', {href: location.href});"),
                     std::make_shared<RecordingPolicy>()));
    ASSERT_TRUE(app.has_value()) << app.error().message;
    run_application(std::move(*app), [](const AppHandle&, const RunEvent&) {});

    std::lock_guard lock(mutex);
    EXPECT_EQ(report["href"], "kiv://localhost/index.html");
    ASSERT_FALSE(asked.empty());
    // The initial load of the window's own page is asked about first and is allowed.
    EXPECT_EQ(asked.front(), std::make_pair(std::string("kiv://localhost/index.html"), true));
    EXPECT_NE(std::find(asked.begin(), asked.end(),
                        std::make_pair(std::string("https://away.invalid/"), false)),
              asked.end());
}

// The child view first fails to connect. The failed-page handler supplies HTML that becomes the
// view's page. When that page's title appears, the server starts on the same port and the view
// reloads, which must fetch the original address again.
TEST(GtkDisplay, AFailedLoadShowsTheHandlersPageAndAReloadTriesTheAddressAgain) {
    TempHome home;
    if (!display_available())
        GTEST_SKIP() << "no display";
    Watchdog watchdog(std::chrono::seconds(60));
    // A port where nothing listens, until the reload.
    int port = 0;
    {
        // Binding port 0 on loopback lets the kernel pick a free port. It is read back with
        // getsockname, and the socket is closed without listening, so connections to it are
        // refused.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof any;
        if (::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length) == 0)
            port = ntohs(any.sin_port);
        ::close(probe);
    }
    ASSERT_GT(port, 0);
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
    httplib::Server server;
    std::atomic<bool> answered{false};
    // Sets `answered` once the reload reaches the server. The finished predicate waits for that.
    server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        answered = true;
        res.set_content("<!doctype html><title>up</title>", "text/html");
    });
    // Started only from the title handler. joinable() doubles as the record of whether the server
    // has been started.
    std::thread serving;

    std::mutex mutex;
    std::vector<PageFailure> failures;
    std::vector<std::string> titles;
    auto builder = create_application_builder();
    set_setup_step(builder, [&](const AppHandle& app) -> host::Status {
        auto window = create_webview_window(
            app, WindowConfig{"main", "index.html", "t", {300, 200}, true, false});
        if (!window)
            return std::unexpected(window.error());
        WebviewBuilder child = webview_builder("tab-1", *parse_url(address));
        // Each failure is logged, and the returned HTML is what the view then shows. Its title
        // "falhou" is the signal that the title handler waits for.
        set_failed_page_handler(child, [&](const PageFailure& failure) {
            std::lock_guard lock(mutex);
            failures.push_back(failure);
            return std::optional<std::string>("<!doctype html><title>falhou</title>");
        });
        // Runs under the same mutex as the failure log, so the start of the server and the log
        // stay in order.
        set_title_change_handler(child, [&](const Webview& webview, std::string title) {
            std::lock_guard lock(mutex);
            titles.push_back(title);
            // The failed page is up: the server comes up and the view is reloaded.
            if (title == "falhou" && !serving.joinable()) {
                // If the port can no longer be bound, nothing is reloaded, `answered` never turns
                // true, and the watchdog ends the run.
                if (!server.bind_to_port("127.0.0.1", port))
                    return;
                serving = std::thread([&] { server.listen_after_bind(); });
                (void)reload_webview(webview);
            }
        });
        if (auto added = add_child_webview(*window, std::move(child), {0, 0}, {300, 200}); !added)
            return std::unexpected(added.error());
        return {};
    });
    // The run ends 300 ms after the server answered, which leaves time for the "up" title to
    // arrive.
    run_until_finished(
        std::move(builder), [&] { return answered.load(); }, 300);
    server.stop();
    // The server thread exists only if the failed page ever showed its title.
    if (serving.joinable())
        serving.join();

    std::lock_guard lock(mutex);
    // Exactly one failure: the reload that reached the server adds none. The failure carries the
    // original address and the refused-connection reason.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].address, address);
    EXPECT_EQ(failures[0].reason, PageFailureReason::ConnectionRefused);
    EXPECT_TRUE(answered);
    // Between the two documents the title is empty for a moment.
    std::erase(titles, "");
    // Titles in order: the handler's page first, then the served page after the reload.
    EXPECT_EQ(titles, (std::vector<std::string>{"falhou", "up"}));
}

namespace {

// Records which pages the application origin served, and when.
class RecordingAssets : public AssetProvider {
  public:
    explicit RecordingAssets(std::string document) : document_(std::move(document)) {}
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        std::lock_guard lock(mutex_);
        served_.emplace_back(key, std::chrono::steady_clock::now());
        return std::vector<std::uint8_t>(document_.begin(), document_.end());
    }
    std::vector<AssetEntry> iterate() const override { return {}; }
    std::vector<ScriptHash> script_hashes(std::string_view) const override { return {}; }
    // Returns a copy under the lock, taken after the run has ended.
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> served() const {
        std::lock_guard lock(mutex_);
        return served_;
    }

  private:
    std::string document_;
    mutable std::mutex mutex_;
    mutable std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> served_;
};

// What one run yields: the asset log, and the time the child view was created, which stays empty
// if it never was.
struct HeldPageRun {
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> served;
    std::optional<std::chrono::steady_clock::time_point> child_made;
};

// The first window's page, and 300 ms later a child web view made from another thread, as the
// shell's first tab is; with `navigate_to`, the window is sent to that page straight away.
HeldPageRun run_with_late_child(std::optional<std::string> navigate_to) {
    // The setup step opens the window and, when `navigate_to` is given, navigates its own view at
    // once. It then starts a thread that adds a blank child 300 ms later. The page polls
    // "child_made" every 50 ms and then waits 400 ms more, so that any second fetch would land in
    // the log.
    HeldPageRun run;
    std::mutex mutex;
    std::thread maker;
    auto builder = create_application_builder();
    // Answers under the same mutex the maker thread takes when it records child_made.
    set_command_handler(builder, [&](const CommandCall& call) {
        if (call.name() != "child_made")
            return false;
        std::lock_guard lock(mutex);
        respond_to_command(call, std::string(run.child_made ? "true" : "false"));
        return true;
    });
    set_setup_step(builder, [&](const AppHandle& app) -> host::Status {
        auto window = create_webview_window(
            app, WindowConfig{"main", "index.html", "t", {300, 200}, true, false});
        if (!window)
            return std::unexpected(window.error());
        if (navigate_to)
            if (auto own = find_webview_by_label(app, "main"))
                (void)navigate_webview(*own, *parse_url(*navigate_to));
        // The thread captures run and mutex by reference. It is joined before this function
        // returns, so both outlive it.
        maker = std::thread([&, window = *window] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            auto child = add_child_webview(
                window, webview_builder("tab-1", *parse_url("about:blank")), {0, 0}, {300, 200});
            std::lock_guard lock(mutex);
            if (child)
                run.child_made = std::chrono::steady_clock::now();
        });
        return {};
    });
    // The page waits for the child, and a little longer for a load that should not come.
    auto assets = std::make_shared<RecordingAssets>(
        page("while (!(await __HOST__.core.invoke('child_made'))) "
             "await new Promise((r) => setTimeout(r, 50));"
             "await new Promise((r) => setTimeout(r, 400));"));
    // The context comes from page_context with an empty document, and its assets are then replaced
    // with the recording provider, so its served() log can be read after the run.
    AppContext context = page_context("", std::make_shared<RecordingPolicy>());
    context.assets = assets;
    auto app = build_application(std::move(builder), std::move(context));
    // EXPECT rather than ASSERT, because a value-returning function cannot use ASSERT. The maker
    // is still joined below.
    EXPECT_TRUE(app.has_value()) << (app ? "" : app.error().message);
    if (app)
        run_application(std::move(*app), [](const AppHandle&, const RunEvent&) {});
    // The maker exists only if the setup step ran.
    if (maker.joinable())
        maker.join();
    run.served = assets->served();
    return run;
}

}  // namespace

// The window's first page must not be fetched before its first child view exists. For example, a
// child made about 300 ms into the run must come no later than the single "/index.html" fetch.
TEST(GtkDisplay, FirstWindowsPageWaitsForItsFirstChildView) {
    TempHome home;
    if (!display_available())
        GTEST_SKIP() << "no display";
    Watchdog watchdog(std::chrono::seconds(60));
    const auto run = run_with_late_child(std::nullopt);
    ASSERT_TRUE(run.child_made.has_value());
    ASSERT_EQ(run.served.size(), 1u);
    EXPECT_EQ(run.served[0].first, "/index.html");
    EXPECT_GE(run.served[0].second, *run.child_made) << "the page was asked for before the child";
}

// A navigation made while the first page is still held must replace it. Only "/other.html" is
// fetched, never "/index.html".
TEST(GtkDisplay, NavigationOfTheHeldFirstPageReplacesIt) {
    TempHome home;
    if (!display_available())
        GTEST_SKIP() << "no display";
    Watchdog watchdog(std::chrono::seconds(60));
    const auto run = run_with_late_child("kiv://localhost/other.html");
    ASSERT_TRUE(run.child_made.has_value());
    ASSERT_EQ(run.served.size(), 1u);
    EXPECT_EQ(run.served[0].first, "/other.html");
}

namespace {

// A page filled edge to edge with one colour, so any sampled point inside the view shows that
// colour.
std::string solid_page(const char* colour) {
    return std::string(
               "<!doctype html><html><head><style>html,body{margin:0;height:100%;"
               "background:") +
           colour + "}</style></head><body></body></html>";
}

enum class Seen { red, green, other };
// Lets gtest print Seen values by name in failure messages.
void PrintTo(Seen seen, std::ostream* out) {
    *out << (seen == Seen::red ? "red" : seen == Seen::green ? "green" : "another colour");
}

// The colour at one point of the window as the display has it, every few milliseconds.
class PixelLog {
  public:
    // Samples every 4 ms on the default main context. The timer keeps a raw pointer to this log
    // and never stops, so the log must stay alive as long as that main loop runs.
    void start(int x, int y) {
        x_ = x;
        y_ = y;
        g_timeout_add(4, &PixelLog::sample, this);
    }
    std::vector<std::pair<std::chrono::steady_clock::time_point, Seen>> samples() const {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    // True if any sample taken at or after `since` had the given colour. The lock is needed
    // because the driver thread asks while the main loop appends.
    bool saw(Seen colour, std::chrono::steady_clock::time_point since) const {
        std::lock_guard lock(mutex_);
        return std::any_of(samples_.begin(), samples_.end(),
                           [&](const auto& s) { return s.first >= since && s.second == colour; });
    }

  private:
    // Reads one pixel of the first mapped toplevel's GdkWindow. It classifies the pixel as red or
    // green when each channel is within 8 of #c62828 or #2e7d32. For example, (200, 42, 37) counts
    // as red.
    static gboolean sample(gpointer self) {
        auto* log = static_cast<PixelLog*>(self);
        GList* windows = gtk_window_list_toplevels();
        GdkWindow* window = nullptr;
        for (GList* it = windows; it && !window; it = it->next)
            if (gtk_widget_get_mapped(GTK_WIDGET(it->data)))
                window = gtk_widget_get_window(GTK_WIDGET(it->data));
        g_list_free(windows);
        // With no mapped window yet, or no pixel readable, the tick is skipped and the timer keeps
        // going.
        if (!window)
            return G_SOURCE_CONTINUE;
        GdkPixbuf* pixel = gdk_pixbuf_get_from_window(window, log->x_, log->y_, 1, 1);
        if (!pixel)
            return G_SOURCE_CONTINUE;
        const guchar* rgb = gdk_pixbuf_get_pixels(pixel);
        auto near = [rgb](int r, int g, int b) {
            return std::abs(rgb[0] - r) < 8 && std::abs(rgb[1] - g) < 8 && std::abs(rgb[2] - b) < 8;
        };
        const Seen seen = near(0xc6, 0x28, 0x28)   ? Seen::red
                          : near(0x2e, 0x7d, 0x32) ? Seen::green
                                                   : Seen::other;
        // The pixbuf is released once its colour is classified, before the sample is appended
        // under the lock.
        g_object_unref(pixel);
        std::lock_guard lock(log->mutex_);
        log->samples_.emplace_back(std::chrono::steady_clock::now(), seen);
        return G_SOURCE_CONTINUE;
    }

    int x_ = 0, y_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, Seen>> samples_;
};

// Whether `predicate` holds within `limit`, asked every 10 ms.
template <class Predicate>
bool within(std::chrono::milliseconds limit, Predicate predicate) {
    // Returns true at once if the predicate already holds, and false only after the deadline has
    // passed. For example, a 20 s limit with 10 ms sleeps checks about 2000 times.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A local server for the pages of a test's child web views, stopped when the test ends.
class LocalSite {
  public:
    // Public so that tests add their handlers before calling start().
    httplib::Server server;
    // After the handlers are set: the site's address.
    std::string start() {
        // The address has no trailing slash, so the tests append paths that begin with "/". An
        // empty result means the bind failed.
        const int port = server.bind_to_any_port("127.0.0.1");
        serving_ = std::thread([this] { server.listen_after_bind(); });
        return port > 0 ? "http://127.0.0.1:" + std::to_string(port) : "";
    }
    // Stops the server, which ends listen_after_bind, then joins the thread, so no handler runs
    // after the test's captures are gone.
    ~LocalSite() {
        server.stop();
        if (serving_.joinable())
            serving_.join();
    }

  private:
    std::thread serving_;
};

// Runs the application until `done`, which the window's own page asks for with "finished";
// the test's command handler answers that with `answer_finished`.
void run_until_done(ApplicationBuilder builder) {
    // Sets no handler of its own: the test's handler must answer "finished", usually through
    // answer_finished. The page polls every 50 ms and has no settle delay.
    auto app = build_application(
        std::move(builder), page_context(page("while (!(await __HOST__.core.invoke('finished'))) "
                                              "await new Promise((r) => setTimeout(r, 50));"),
                                         std::make_shared<RecordingPolicy>()));
    ASSERT_TRUE(app.has_value()) << app.error().message;
    run_application(std::move(*app), [](const AppHandle&, const RunEvent&) {});
}

// Replies "true" or "false" from the atomic flag. Other commands give false, so the caller can
// pass them on.
bool answer_finished(const CommandCall& call, const std::atomic<bool>& done) {
    if (call.name() != "finished")
        return false;
    respond_to_command(call, std::string(done ? "true" : "false"));
    return true;
}

}  // namespace

// Three tabs are shown in turn and one pixel of the tab area is sampled. The second tab must not
// appear until its page has drawn, and the third, whose page never arrives, must replace the old
// picture after a limited wait.
TEST(GtkDisplay, NewChildViewIsShownOnlyOnceItHasDrawnOrItsTimeIsUp) {
    TempHome home;
    if (!display_available())
        GTEST_SKIP() << "no display";
    Watchdog watchdog(std::chrono::seconds(60));
    // A red tab; then a green one whose server answers late, switched to as the shell does (made,
    // shown, the old one hidden); then one whose page never comes.
    LocalSite site;
    httplib::Server& server = site.server;
    // Red answers at once, and green after 150 ms. "never" takes 2500 ms, which outlasts the 1500
    // ms the driver watches it for.
    server.Get("/red", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(solid_page("#c62828"), "text/html");
    });
    server.Get("/green", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        res.set_content(solid_page("#2e7d32"), "text/html");
    });
    server.Get("/never", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        res.set_content(solid_page("#ffffff"), "text/html");
    });
    const std::string base = site.start();
    ASSERT_NE(base, "");

    PixelLog pixels;
    std::atomic<bool> done{false};
    // Set by the driver thread and read only after it has been joined.
    std::optional<std::chrono::steady_clock::time_point> green_asked, never_asked;
    std::string failure;
    std::thread driver;
    auto builder = create_application_builder();
    set_command_handler(builder,
                        [&](const CommandCall& call) { return answer_finished(call, done); });
    set_setup_step(builder, [&](const AppHandle& app) -> host::Status {
        auto window = create_webview_window(
            app, WindowConfig{"main", "index.html", "t", {400, 300}, true, false});
        if (!window)
            return std::unexpected(window.error());
        // The window's own view shrinks to a 40-pixel strip. Tabs fill y from 40 to 300, so the
        // sample point (200, 170) always falls inside the tab area.
        if (auto own = find_webview_by_label(app, "main"))
            (void)set_webview_bounds(*own, {0, 0}, {400, 40});
        pixels.start(200, 170);
        // The driver runs off the main thread, using a cloned app handle and a copy of the window,
        // while the main loop keeps drawing and sampling.
        driver = std::thread([&, window = *window, app = clone_app_handle(app)] {
            auto tab = [&](const char* label, const char* path) {
                return add_child_webview(window, webview_builder(label, *parse_url(base + path)),
                                         {0, 40}, {400, 260});
            };
            auto switch_to = [&](const char* shown, const char* hidden) {
                (void)show_webview(*find_webview_by_label(app, shown));
                (void)hide_webview(*find_webview_by_label(app, hidden));
            };
            // The first tab must be seen red after this moment, so a colour left from earlier
            // cannot satisfy the wait.
            const auto start = std::chrono::steady_clock::now();
            if (!tab("tab-1", "/red") ||
                !within(std::chrono::seconds(20), [&] { return pixels.saw(Seen::red, start); })) {
                failure = "the first tab never showed red";
            } else {
                // Taken before the green tab is created, so every sample after it belongs to the
                // switch.
                green_asked = std::chrono::steady_clock::now();
                (void)tab("tab-2", "/green");
                switch_to("tab-2", "tab-1");
                if (!within(std::chrono::seconds(10),
                            [&] { return pixels.saw(Seen::green, *green_asked); })) {
                    failure = "the second tab never showed green";
                } else {
                    never_asked = std::chrono::steady_clock::now();
                    (void)tab("tab-3", "/never");
                    switch_to("tab-3", "tab-2");
                    // Holds for 1500 ms, so the samples show when the never-answered tab takes
                    // over.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                }
            }
            // Lets the page's "finished" poll succeed, which ends the run.
            done = true;
        });
        return {};
    });
    run_until_done(std::move(builder));
    driver.join();
    // A failed drive is reported before any compositing skip, so it is never hidden by the skip.
    ASSERT_EQ(failure, "");
    // Set by the host's rendering workaround once the application was built, or by the caller.
    if (const char* off = g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
        !off || std::string_view(off) == "0")
        GTEST_SKIP() << "with accelerated compositing the window shows a new view at once";

    // From the green tab's creation: red, then green, and nothing in between.
    const auto samples = pixels.samples();
    // Before the first green, every sample between the two marks must be red, and after it every
    // sample must be green. For example, red, red, green, green passes, while red, other, green
    // fails at the other sample.
    bool green = false;
    for (const auto& [at, seen] : samples) {
        if (at < *green_asked || at >= *never_asked)
            continue;
        if (seen == Seen::green)
            green = true;
        EXPECT_EQ(seen, green ? Seen::green : Seen::red)
            << std::chrono::duration<double, std::milli>(at - *green_asked).count()
            << " ms after the green tab was made";
    }
    // A page that never comes: the old picture stays for a while, but not for long.
    std::optional<double> left_green_ms;
    for (const auto& [at, seen] : samples) {
        // Takes the first sample after the third tab was made that is not green. For example, one
        // at 800 ms passes both bounds below.
        if (at >= *never_asked && seen != Seen::green) {
            left_green_ms = std::chrono::duration<double, std::milli>(at - *never_asked).count();
            break;
        }
    }
    ASSERT_TRUE(left_green_ms.has_value()) << "the old picture stayed for good";
    EXPECT_GT(*left_green_ms, 200.0);
    EXPECT_LT(*left_green_ms, 1200.0);
}

namespace {

// The web views in the client area of the window titled "t", counted on the main thread: its
// own, its children and any made ahead.
int views_in_window(const AppHandle& app) {
    std::promise<int> counted;
    auto result = counted.get_future();
    (void)run_on_main_thread(app, [&counted] {
        int views = 0;
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it; it = it->next) {
            const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
            GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(it->data));
            if (!title || std::string_view(title) != "t" || !fixed || !GTK_IS_CONTAINER(fixed))
                continue;
            GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
            for (GList* child = children; child; child = child->next)
                views += WEBKIT_IS_WEB_VIEW(child->data) ? 1 : 0;
            g_list_free(children);
        }
        g_list_free(windows);
        counted.set_value(views);
    });
    return result.get();
}

}  // namespace

// A tab's site gets a web view made ahead for its next tab. The second tab must use it rather than
// a fresh one, and closing every tab of the site must leave only the window's own view. Each page
// reports its label and history length.
TEST(GtkDisplay, NextTabOfASiteTakesTheViewMadeAheadForIt) {
    TempHome home;
    if (!display_available())
        GTEST_SKIP() << "no display";
    Watchdog watchdog(std::chrono::seconds(60));
    // Each page tells which web view it is in and how long its history is.
    LocalSite local;
    // Any /page/ path serves the same reporting page, so tabs a and b differ only in address.
    local.server.Get(R"(/page/\w+)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<!doctype html><body><script>__HOST__.core.invoke('report', {label: "
            "__HOST__.window.webviewLabel, history: history.length});</script>",
            "text/html");
    });
    const std::string site = local.start();
    ASSERT_NE(site, "");

    std::mutex mutex;
    std::vector<nlohmann::json> reports;
    // Waits up to 20 s for a report carrying that label, taking the lock that the handler writes
    // under.
    auto reported = [&](const std::string& label) {
        return within(std::chrono::seconds(20), [&] {
            std::lock_guard lock(mutex);
            return std::any_of(reports.begin(), reports.end(),
                               [&](const auto& r) { return r.value("label", "") == label; });
        });
    };
    std::atomic<bool> done{false};
    std::vector<int> counts;  // with the first tab drawn; the second made; both closed
    std::thread driver;
    auto builder = create_application_builder();
    // Reports are kept under the mutex. Any other command is answered through answer_finished, and
    // anything else it does not know is left unhandled.
    set_command_handler(builder, [&](const CommandCall& call) {
        if (call.name() != "report")
            return answer_finished(call, done);
        std::lock_guard lock(mutex);
        reports.push_back(call.arguments());
        respond_to_command(call, std::string("null"));
        return true;
    });
    set_setup_step(builder, [&](const AppHandle& app) -> host::Status {
        auto window = create_webview_window(
            app, WindowConfig{"main", "index.html", "t", {400, 300}, true, false});
        if (!window)
            return std::unexpected(window.error());
        driver = std::thread([&, window = *window, app = clone_app_handle(app)] {
            auto tab = [&](const char* label, const std::string& path) {
                return add_child_webview(window, webview_builder(label, *parse_url(site + path)),
                                         {0, 40}, {400, 260});
            };
            // The view made ahead is counted only 1500 ms after the first tab has reported, which
            // gives it time to appear.
            if (tab("tab-1", "/page/a") && reported("tab-1")) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                counts.push_back(views_in_window(app));
                if (tab("tab-2", "/page/b")) {
                    // Counted straight after the second tab is created, before its page reports.
                    counts.push_back(views_in_window(app));
                    (void)reported("tab-2");
                }
                // Both tabs are closed by label before the final count.
                for (const char* label : {"tab-1", "tab-2"})
                    if (auto view = find_webview_by_label(app, label))
                        (void)close_webview(*view);
                counts.push_back(views_in_window(app));
            }
            done = true;
        });
        return {};
    });
    run_until_done(std::move(builder));
    driver.join();

    // The window's own view, the first tab and one made ahead; the second tab took that one;
    // with no tab of the site left, nothing is kept for it.
    EXPECT_EQ(counts, (std::vector<int>{3, 3, 1}));
    std::lock_guard lock(mutex);
    for (const char* label : {"tab-1", "tab-2"}) {
        auto it = std::find_if(reports.begin(), reports.end(),
                               [&](const auto& r) { return r.value("label", "") == label; });
        ASSERT_NE(it, reports.end()) << label << " never reported";
        // A history length of 1 shows that the view made ahead brought no earlier entry into the
        // second tab.
        EXPECT_EQ((*it)["history"], 1) << label << ": its page is the first of its history";
    }
}

/*
 * Gives the shell's sim tests a private per-process configuration folder, helpers to write, read
 * and remove config.toml in it, and small readers over the events and standard-error lines that
 * the sim recorded. The folder is fixed by a namespace-scope initializer before main, so every
 * later path and every child process agrees on it. ShellApp writes the rendered configuration
 * first and then runs the shell's own builder. MiniShell wires the shell's handlers around a
 * set-up of its own and hands the tab manager back through a shared slot. Both constructors accept
 * a hook that reaches the sim before the application starts.
 */
#include "shell_test_support.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "commands/dispatcher.hpp"
#include "host/window.hpp"
#include "main_window/layout.hpp"
#include "main_window/window_events.hpp"
#include "program/run_events.hpp"
#include "program/setup.hpp"
#include "program/shell_builder.hpp"
#include "tab_operations/tab_operations.hpp"
#include "theme/theme_values.hpp"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

// GLib reads XDG_CONFIG_HOME once, so the folder is fixed before anything can ask for it. A
// death test's child inherits its parent's folder; the parent removes it when it ends.
class ConfigHome {
  public:
    // A child finds the folder in the inherited variable; otherwise this process names it after
    // its pid (e.g. kiv-shell-tests-4242 under the temp directory), owns it, and exports it for
    // its children.
    ConfigHome() {
        if (const char* inherited = std::getenv(INHERITED)) {
            folder_ = inherited;
        } else {
            folder_ = fs::temp_directory_path() / ("kiv-shell-tests-" + std::to_string(::getpid()));
            owner_ = true;
            ::setenv(INHERITED, folder_.c_str(), 1);
        }
        // create_directories does nothing when the folder already exists, as it does in a child.
        fs::create_directories(folder_);
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    // Only the owning parent removes the folder, and the error_code overload keeps a failed
    // removal from throwing out of the destructor.
    ~ConfigHome() {
        std::error_code ignored;
        if (owner_)
            fs::remove_all(folder_, ignored);
    }
    const fs::path& folder() const { return folder_; }

  private:
    static constexpr char INHERITED[] = "KIV_SHELL_TEST_CONFIG_HOME";
    fs::path folder_;
    bool owner_ = false;
};

// The function-local static builds the folder on the first call and is destroyed at program exit.
const fs::path& config_home() {
    static const ConfigHome home;
    return home.folder();
}
// Calling config_home from a namespace-scope initializer sets XDG_CONFIG_HOME during static
// initialization, before main runs.
[[maybe_unused]] const bool config_home_ready = (config_home(), true);

// JSON's quoted, escaped form is written as a TOML basic string; e.g. Meu "ERP" becomes "Meu
// \"ERP\"".
std::string toml_string(const std::string& text) {
    return nlohmann::json(text).dump();
}

}  // namespace

// The file lives at <config home>/KIV Desktop/config.toml.
std::string config_file_path() {
    return (config_home() / "KIV Desktop" / "config.toml").string();
}

// The folder is created first, and any old file is truncated; binary mode writes the text
// unchanged.
void write_config_file(const std::string& text) {
    fs::create_directories(config_home() / "KIV Desktop");
    std::ofstream(config_file_path(), std::ios::binary | std::ios::trunc) << text;
}

// Returns nullopt when the file cannot be opened, e.g. after remove_config_file.
std::optional<std::string> read_config_file() {
    std::ifstream in(config_file_path(), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A missing file is not an error for fs::remove; other failures throw.
void remove_config_file() {
    fs::remove(config_file_path());
}

// Writes the four tables in a fixed order, booleans as true or false, strings through toml_string,
// and numbers in the stream's default format (1280 stays 1280).
std::string ConfigText::render() const {
    std::ostringstream out;
    out << "[app]\nname = " << toml_string(name) << "\nhome_url = " << toml_string(home_url)
        << "\n\n"
        << "[window]\nwidth = " << width << "\nheight = " << height
        << "\nremember_size = " << (remember_size ? "true" : "false") << "\n\n"
        << "[behavior]\nclose_to_tray = " << (close_to_tray ? "true" : "false")
        << "\nsingle_instance = " << (single_instance ? "true" : "false")
        << "\nstart_hidden = " << (start_hidden ? "true" : "false") << "\n\n"
        << "[chrome]\ntheme = " << toml_string(theme) << "\n";
    return out.str();
}

AppConfig test_config(std::string home_url) {
    AppConfig config;
    config.app.name = "KIV Test";
    config.app.home_url = std::move(home_url);
    // Nothing in these applications is meant to write the configuration file.
    config.window.remember_size = false;
    return config;
}

// A reply is shown as its text, or as "error: " followed by the error message.
std::string shown(const host::CommandResult& reply) {
    return reply ? *reply : "error: " + reply.error().message;
}

// held.wait returns only once the thread owns standard output's lock. The thread holds the state
// by shared pointer and is detached, so it outlives this call.
void report_quitting_before_exit(std::shared_ptr<ShellState> state) {
    std::promise<void> holding;
    std::future<void> held = holding.get_future();
    std::thread([state = std::move(state), holding = std::move(holding)]() mutable {
        flockfile(stdout);
        holding.set_value();
        // Given up after a while, so a quit path that never sets the flag fails instead of hanging.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!state->quitting.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (state->quitting.load()) {
            static constexpr char LINE[] = "quitting was set\n";
            // A raw write to the descriptor bypasses stdio and its buffering; sizeof LINE - 1
            // drops the terminating null.
            [[maybe_unused]] auto written = ::write(STDERR_FILENO, LINE, sizeof LINE - 1);
        }
        funlockfile(stdout);
    }).detach();
    held.wait();
}

// done is checked before the clock, so a condition that already holds returns true at once.
// Between checks the loop sleeps 2ms.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Each matching payload is parsed as JSON, so a payload that is not JSON throws here.
std::vector<nlohmann::json> events_named(const host::sim::Sim& sim, const std::string& name) {
    std::vector<nlohmann::json> payloads;
    for (const auto& event : sim.native_events()) {
        if (event.event == name)
            payloads.push_back(nlohmann::json::parse(event.payload));
    }
    return payloads;
}

std::vector<std::string> event_names(const host::sim::Sim& sim) {
    std::vector<std::string> names;
    for (const auto& event : sim.native_events())
        names.push_back(event.event);
    return names;
}

bool has_stderr_line_starting(const host::sim::Sim& sim, const std::string& prefix) {
    for (const std::string& line : sim.stderr_lines()) {
        if (line.starts_with(prefix))
            return true;
    }
    return false;
}

// The configuration is written before the builder runs, so set-up reads it. before_start reaches
// the sim before the TestApp exists, which is how tests arm failures. A failed set-up is recorded
// as a test failure, and construction still returns.
ShellApp::ShellApp(const ConfigText& config, host::AppContext context,
                   std::function<void(host::sim::Sim&)> before_start) {
    write_config_file(config.render());
    if (before_start)
        before_start(*host::sim::prepare());
    app_ = std::make_unique<host::sim::TestApp>(create_shell_builder(), std::move(context),
                                                on_run_event);
    if (!app_->wait_until_ready())
        ADD_FAILURE() << "the shell did not get through set-up";
}

std::shared_ptr<ShellState> ShellApp::state() const {
    return host::lookup_managed_state<ShellState>(app());
}

// state() is dereferenced on every poll, so the shell must have stored its state. On timeout an
// empty TabInfo is returned.
TabInfo ShellApp::wait_for_first_tab() const {
    std::optional<TabInfo> first;
    bool found = eventually([&] {
        first = state()->tab_manager->get_active_tab();
        return first.has_value();
    });
    if (!found)
        ADD_FAILURE() << "no first tab";
    return first.value_or(TabInfo{});
}

MiniShell::MiniShell() : MiniShell(Options{}) {}

MiniShell::MiniShell(Options options) {
    if (options.before_start)
        options.before_start(*host::sim::prepare());
    // The scale factor is set only when it differs from the default 1.0.
    if (options.scale_factor != 1.0)
        host::sim::prepare()->set_scale_factor(MAIN_LABEL, options.scale_factor);

    // The slot is shared between the constructor and the set-up step, so the manager made inside
    // set-up is read back here after wait_until_ready.
    auto manager_slot = std::make_shared<std::shared_ptr<TabManager>>();
    host::ApplicationBuilder builder = host::create_application_builder();
    host::register_plugin(builder, host::init_process_plugin());
    host::set_setup_step(
        builder, [options, manager_slot](const host::AppHandle& app) -> host::Status {
            auto manager = std::make_shared<TabManager>(app, options.config);
            *manager_slot = manager;
            if (options.create_window) {
                auto window = host::create_webview_window(app, main_window_config(options.config));
                // A window error is returned from the step, which stops set-up.
                if (!window)
                    return std::unexpected(window.error());
                if (auto watched = watch_main_window(*manager); !watched)
                    return to_host_status(std::move(watched));
            }
            // The state gets the configured theme normalised, as in the shell's own set-up.
            if (options.store_state) {
                (void)host::manage_state(app, std::make_shared<ShellState>(
                                                  options.config, manager,
                                                  normalize_theme(options.config.chrome.theme)));
            }
            return {};
        });
    host::set_window_event_handler(builder, on_app_window_event);
    host::set_command_handler(builder, dispatch_command);
    app_ = std::make_unique<host::sim::TestApp>(std::move(builder), host::sim::make_test_context(),
                                                on_run_event);
    if (!app_->wait_until_ready())
        ADD_FAILURE() << "the application did not get through set-up";
    manager_ = *manager_slot;
}

std::shared_ptr<ShellState> MiniShell::state() const {
    return host::lookup_managed_state<ShellState>(app());
}

// A missing reply records a failure and returns a Failed error, so the caller still gets a value.
host::CommandResult MiniShell::call(const std::string& key, const std::string& args_json) const {
    auto reply = sim().call_and_wait({.key = key, .args_json = args_json});
    if (!reply) {
        ADD_FAILURE() << key << " got no reply";
        return host::host_error(host::ErrorKind::Failed, "no reply");
    }
    return *reply;
}

// The tab is created on the calling thread. On failure the error is recorded and an empty TabInfo
// is returned.
TabInfo MiniShell::open_tab(const std::string& url) const {
    auto created = create_tab(*manager_, url);
    if (!created) {
        ADD_FAILURE() << "create_tab(" << url << "): " << created.error();
        return TabInfo{};
    }
    return *created;
}

}  // namespace kiv::testing

// What the shell's sim tests share: a private per-user configuration folder, the whole shell
// run on the sim, a smaller application with the shell's handlers but a set-up of its own, and
// small readers of what the sim recorded.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "host/sim.hpp"
#include "state/shell_state.hpp"

namespace kiv::testing {

// The per-user config.toml of this test process (under XDG_CONFIG_HOME, set before main).
std::string config_file_path();
void write_config_file(const std::string& text);
std::optional<std::string> read_config_file();
void remove_config_file();

// A config.toml with these values and the defaults for everything else.
struct ConfigText {
    std::string name = "KIV Test";
    std::string home_url = "https://app.example/home";
    double width = 1280;
    double height = 800;
    bool remember_size = true;
    bool close_to_tray = true;
    bool start_hidden = false;
    bool single_instance = true;
    std::string theme = "light";
    std::string render() const;
};

// An in-memory configuration for applications that do not load the file.
AppConfig test_config(std::string home_url = "https://app.example/home");

// A reply as text that prints well: the JSON text, or "error: " and the error text.
std::string shown(const host::CommandResult& reply);

// For a death test's child: writes "quitting was set" to standard error once a quit path has
// set the flag, before the process ends. The line cannot lose the race against the exit: the
// reporting thread holds standard output's lock, which the host's exit flushes first.
void report_quitting_before_exit(std::shared_ptr<ShellState> state);

// Polls until `done` holds; false after a generous time limit (a hang, never a timing check).
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Events emitted with this name, their payloads parsed, in emission order.
std::vector<nlohmann::json> events_named(const host::sim::Sim& sim, const std::string& name);
std::vector<std::string> event_names(const host::sim::Sim& sim);
bool has_stderr_line_starting(const host::sim::Sim& sim, const std::string& prefix);

// The whole shell, as `run` builds it, on the sim with the test context.
class ShellApp {
  public:
    explicit ShellApp(const ConfigText& config = {},
                      host::AppContext context = host::sim::make_test_context(),
                      std::function<void(host::sim::Sim&)> before_start = {});
    host::sim::Sim& sim() const { return app_->sim(); }
    host::sim::TestApp& test_app() const { return *app_; }
    host::AppHandle app() const { return app_->app(); }
    std::shared_ptr<ShellState> state() const;
    // Waits for the first tab that set-up opens.
    TabInfo wait_for_first_tab() const;

  private:
    std::unique_ptr<host::sim::TestApp> app_;
};

// The shell's window-event handler, dispatcher, run-event callback and the process facility,
// with a set-up that only creates the main window (as the shell's set-up does) and the shared
// state: no first tab, watcher or tray.
class MiniShell {
  public:
    struct Options {
        AppConfig config = test_config();
        bool create_window = true;
        bool store_state = true;
        double scale_factor = 1.0;
        std::function<void(host::sim::Sim&)> before_start = {};
    };
    MiniShell();
    explicit MiniShell(Options options);
    host::sim::Sim& sim() const { return app_->sim(); }
    host::sim::TestApp& test_app() const { return *app_; }
    host::AppHandle app() const { return app_->app(); }
    // Null when the options kept the state out.
    std::shared_ptr<ShellState> state() const;
    TabManager& tabs() const { return *manager_; }

    // A page call from the chrome page's web view; the reply, or a failure of the test.
    host::CommandResult call(const std::string& key, const std::string& args_json = "{}") const;
    // Opens a tab from a worker-like thread (this one), as the tab commands do.
    TabInfo open_tab(const std::string& url) const;

  private:
    std::shared_ptr<TabManager> manager_;
    std::unique_ptr<host::sim::TestApp> app_;
};

}  // namespace kiv::testing

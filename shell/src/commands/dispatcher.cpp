#include "commands/dispatcher.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_arguments.hpp"
#include "commands/shell_commands.hpp"
#include "host/runtime.hpp"
#include "main_window/window_operations.hpp"
#include "tab_operations/tab_operations.hpp"
#include "theme/theme_apply.hpp"

namespace kiv {
namespace {

using host::CommandCall;

using App = AppArgument;
using State = StateArgument;
using Url = PageArgument<std::optional<std::string>, "url">;
using TabId = PageArgument<std::string, "tabId">;
using NewIndex = PageArgument<std::uint64_t, "newIndex">;
using Theme = PageArgument<std::string, "theme">;

// A body that is an operation on the state's tab manager (one of its own or a tab operation),
// with the page's arguments.
template <auto operation>
struct OnTabs;
template <class R, class... Args, R (TabManager::*operation)(Args...)>
struct OnTabs<operation> {
    static R run(ShellState& state, Args... args) {
        return ((*state.tab_manager).*operation)(std::forward<Args>(args)...);
    }
};
template <class R, class... Args, R (*operation)(TabManager&, Args...)>
struct OnTabs<operation> {
    static R run(ShellState& state, Args... args) {
        return operation(*state.tab_manager, std::forward<Args>(args)...);
    }
};
template <auto operation>
constexpr auto on_tabs = &OnTabs<operation>::run;

// The page reports its theme; whether the stored one changed is nothing to it.
void set_app_theme(const host::AppHandle& app, ShellState& state, const std::string& theme) {
    (void)apply_theme(app, state, theme);
}

// Where a command runs: at once on the main thread that delivered the call, or as a task on
// the asynchronous runtime, because its work waits for that main thread.
enum class Runs { main, task };

struct Command {
    std::string_view name;
    Runs runs;
    void (*run)(const CommandCall& call);
};

// The rows that run as tasks: their work waits for the main thread that delivered the call.
constexpr auto create_tab_task = Reads<State, Url>::then<on_tabs<create_tab>>;
constexpr auto activate_tab_task = Reads<State, TabId>::then<on_tabs<activate_tab>>;
constexpr auto close_tab_task = Reads<State, TabId>::then<on_tabs<close_tab>>;

// In the order of the command contract.
constexpr Command COMMANDS[] = {
    {"get_app_config", Runs::main, Reads<State>::then<get_app_config>},
    {"list_tabs", Runs::main, Reads<State>::then<list_tabs>},
    {"get_active_tab", Runs::main, Reads<State>::then<on_tabs<&TabManager::get_active_tab>>},
    {"prepare_chrome_interaction", Runs::main, Reads<App, State>::then<prepare_chrome_interaction>},
    {"create_tab", Runs::task, create_tab_task},
    {"close_tab", Runs::task, close_tab_task},
    {"activate_tab", Runs::task, activate_tab_task},
    {"move_tab", Runs::main, Reads<State, TabId, NewIndex>::then<on_tabs<&TabManager::move_tab>>},
    {"go_back", Runs::main, Reads<State>::then<on_tabs<go_back>>},
    {"go_forward", Runs::main, Reads<State>::then<on_tabs<go_forward>>},
    {"reload_tab", Runs::main, Reads<State>::then<on_tabs<reload_tab>>},
    {"go_home", Runs::main, Reads<State>::then<on_tabs<go_home>>},
    {"show_main_window", Runs::main, Reads<App>::then<show_main_window>},
    {"hide_main_window", Runs::main, Reads<App>::then<hide_main_window>},
    {"quit_app", Runs::main, Reads<App>::then<quit_app>},
    {"window_minimize", Runs::main, Reads<App>::then<window_minimize>},
    {"window_toggle_maximize", Runs::main, Reads<App>::then<window_toggle_maximize>},
    {"window_close", Runs::main, Reads<App, State>::then<window_close>},
    {"set_app_theme", Runs::main, Reads<App, State, Theme>::then<set_app_theme>},
};

constexpr auto COMMAND_NAMES = [] {
    std::array<std::string_view, std::size(COMMANDS)> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = COMMANDS[i].name;
    return names;
}();

}  // namespace

const std::span<const std::string_view> SHELL_COMMAND_NAMES{COMMAND_NAMES};

bool dispatch_command(const CommandCall& call) {
    for (const Command& command : COMMANDS) {
        if (command.name != call.name())
            continue;
        if (command.runs == Runs::task)
            host::detach_task(host::spawn_command_future(call, command.run));
        else
            command.run(call);
        return true;
    }
    return false;
}

}  // namespace kiv

#include "commands/dispatcher.hpp"

#include <cstdint>
#include <string>

#include "commands/command_arguments.hpp"
#include "commands/command_replies.hpp"
#include "commands/shell_commands.hpp"
#include "commands/tab_command_tasks.hpp"
#include "host/runtime.hpp"
#include "lib/main_window.hpp"
#include "theme/theme_apply.hpp"

namespace kiv {
namespace {

using host::CommandCall;

void answer(const CommandCall& call, host::CommandResult result) {
    host::respond_to_command(call, std::move(result));
}

void start_task(const CommandCall& call, void (*task)(const CommandCall&)) {
    host::detach_task(host::spawn_command_future(call, task));
}

// A command that reads only "state" and replies with what its body gives.
template <class Body>
void with_state(const CommandCall& call, Body body) {
    auto state = state_or_answer(call);
    if (!state)
        return;
    answer(call, body(*state));
}

// A navigation command of the active tab.
void navigate(const CommandCall& call, Expected<void> (TabManager::*operation)()) {
    with_state(call, [&](ShellState& state) {
        return null_or_error(((*state.tab_manager).*operation)());
    });
}

// A main-window command: reads only "app".
void on_main_window(const CommandCall& call, Expected<void> (*operation)(host::AppHandle)) {
    answer(call, null_or_error(operation(host::command_app_handle(call))));
}

void cmd_get_app_config(const CommandCall& call) {
    with_state(call, [](ShellState& state) -> host::CommandResult {
        return respond_app_config(get_app_config(state));
    });
}

void cmd_list_tabs(const CommandCall& call) {
    with_state(call, [](ShellState& state) -> host::CommandResult {
        return respond_tab_infos(list_tabs(state));
    });
}

void cmd_get_active_tab(const CommandCall& call) {
    with_state(call, [](ShellState& state) -> host::CommandResult {
        return respond_optional_tab_info(state.tab_manager->get_active_tab());
    });
}

void cmd_prepare_chrome_interaction(const CommandCall& call) {
    auto app = host::command_app_handle(call);
    with_state(call, [&](ShellState& state) {
        return null_or_error(prepare_chrome_interaction(app, state));
    });
}

void cmd_move_tab(const CommandCall& call) {
    auto state = state_or_answer(call);
    if (!state)
        return;
    auto id = argument_or_answer<std::string>(call, "tabId");
    if (!id)
        return;
    auto index = argument_or_answer<std::uint64_t>(call, "newIndex");
    if (!index)
        return;
    answer(call, to_command_result(state->tab_manager->move_tab(*id, *index), respond_tab_infos));
}

void cmd_quit_app(const CommandCall& call) {
    quit_app(host::command_app_handle(call));
}

void cmd_window_close(const CommandCall& call) {
    auto app = host::command_app_handle(call);
    with_state(call, [&](ShellState& state) { return null_or_error(window_close(app, state)); });
}

void cmd_set_app_theme(const CommandCall& call) {
    auto app = host::command_app_handle(call);
    auto state = state_or_answer(call);
    if (!state)
        return;
    auto theme = argument_or_answer<std::string>(call, "theme");
    if (!theme)
        return;
    (void)apply_theme(app, *state, std::move(*theme));
    answer(call, NULL_REPLY);
}

struct CommandArm {
    std::string_view name;
    void (*run)(const CommandCall& call);
};

const CommandArm COMMAND_ARMS[] = {
    {"get_app_config", cmd_get_app_config},
    {"list_tabs", cmd_list_tabs},
    {"get_active_tab", cmd_get_active_tab},
    {"prepare_chrome_interaction", cmd_prepare_chrome_interaction},
    {"create_tab", [](const CommandCall& call) { start_task(call, create_tab_task); }},
    {"close_tab", [](const CommandCall& call) { start_task(call, close_tab_task); }},
    {"activate_tab", [](const CommandCall& call) { start_task(call, activate_tab_task); }},
    {"move_tab", cmd_move_tab},
    {"go_back", [](const CommandCall& call) { navigate(call, &TabManager::go_back); }},
    {"go_forward", [](const CommandCall& call) { navigate(call, &TabManager::go_forward); }},
    {"reload_tab", [](const CommandCall& call) { navigate(call, &TabManager::reload_tab); }},
    {"go_home", [](const CommandCall& call) { navigate(call, &TabManager::go_home); }},
    {"show_main_window", [](const CommandCall& call) { on_main_window(call, show_main_window); }},
    {"hide_main_window", [](const CommandCall& call) { on_main_window(call, hide_main_window); }},
    {"quit_app", cmd_quit_app},
    {"window_minimize", [](const CommandCall& call) { on_main_window(call, window_minimize); }},
    {"window_toggle_maximize",
     [](const CommandCall& call) { on_main_window(call, window_toggle_maximize); }},
    {"window_close", cmd_window_close},
    {"set_app_theme", cmd_set_app_theme},
};

static_assert(std::size(COMMAND_ARMS) == 19);

}  // namespace

const std::array<std::string_view, 19> SHELL_COMMAND_NAMES = [] {
    std::array<std::string_view, 19> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = COMMAND_ARMS[i].name;
    return names;
}();

bool dispatch_command(const CommandCall& call) {
    for (const CommandArm& arm : COMMAND_ARMS) {
        if (arm.name == call.name()) {
            arm.run(call);
            return true;
        }
    }
    return false;
}

}  // namespace kiv

/*
 * Each task reads the shared state first, then its page argument, and returns early when either
 * read gives nothing, so the tab manager is touched only once both are there; its result then
 * becomes the call's single reply.
 */
#include "commands/tab_command_tasks.hpp"

#include <string>

#include "commands/command_arguments.hpp"
#include "commands/command_replies.hpp"

namespace kiv {

void create_tab_task(const host::CommandCall& call) {
    auto state = state_or_answer(call);
    if (!state)
        return;
    auto url = argument_or_answer<std::optional<std::string>>(call, "url");
    if (!url)
        return;
    host::respond_to_command(
        call, to_command_result(state->tab_manager->create_tab(std::move(*url)), respond_tab_info));
}

void activate_tab_task(const host::CommandCall& call) {
    auto state = state_or_answer(call);
    if (!state)
        return;
    auto id = argument_or_answer<std::string>(call, "tabId");
    if (!id)
        return;
    host::respond_to_command(
        call, to_command_result(state->tab_manager->activate_tab(*id), respond_tab_info));
}

void close_tab_task(const host::CommandCall& call) {
    auto state = state_or_answer(call);
    if (!state)
        return;
    auto id = argument_or_answer<std::string>(call, "tabId");
    if (!id)
        return;
    // Unlike create and activate, close_tab's result goes through the optional reply form.
    host::respond_to_command(
        call, to_command_result(state->tab_manager->close_tab(*id), respond_optional_tab_info));
}

}  // namespace kiv

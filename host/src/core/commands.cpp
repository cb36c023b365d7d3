// The command path: a page call passes the access check, then goes to a facility
// (`plugin:<facility>|<command>`) or to the shell's command handler; the call's one reply; and the
// typed reading of command arguments.
#include <limits>

#include "core/app_core.hpp"
#include "host/data.hpp"
#include "host/runtime.hpp"
#include "host/startup_trace.hpp"

namespace host {

namespace detail {

CallState::~CallState() {
    if (!answered.exchange(true) && reply)
        reply(host_error(ErrorKind::Failed, "command " + name + " ended without an answer"));
}

namespace {

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

// The facilities whose command names the host knows; a command of theirs that the host does
// not carry out is "not supported", while a name outside every facility is "not found".
constexpr std::string_view KNOWN_FACILITIES[] = {"app",       "event", "image",   "menu",  "path",
                                                 "resources", "tray",  "webview", "window"};

Error command_not_found(std::string_view key) {
    return Error{ErrorKind::CommandNotFound, "command " + std::string(key) + " not found"};
}

Error invalid_argument(const CommandCall& call, std::string_view key, std::string_view why) {
    return Error{ErrorKind::InvalidArgument, "invalid args `" + std::string(key) +
                                                 "` for command `" + call.name() +
                                                 "`: " + std::string(why)};
}

void dispatch_plugin_command(AppCore& core, const CommandCall& call) {
    const std::string_view key = call.name();
    const std::string_view rest = key.substr(PLUGIN_PREFIX.size());
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) {
        respond_to_command(call, std::unexpected(command_not_found(key)));
        return;
    }
    const std::string_view facility_name = rest.substr(0, bar);
    const std::string_view command = rest.substr(bar + 1);
    for (auto& [name, facility] : core.facilities) {
        if (name != facility_name)
            continue;
        if (!facility->handle_command(call, command))
            respond_to_command(call, std::unexpected(unsupported_command_error(key)));
        return;
    }
    for (std::string_view known : KNOWN_FACILITIES) {
        if (known == facility_name) {
            respond_to_command(call, std::unexpected(unsupported_command_error(key)));
            return;
        }
    }
    respond_to_command(call, std::unexpected(command_not_found(key)));
}

}  // namespace

Error unsupported_command_error(std::string_view key) {
    return Error{ErrorKind::Unsupported,
                 "command " + std::string(key) + " is not supported by this host"};
}

void respond_with(const CommandCall& call, const Result<nlohmann::json>& result) {
    if (result) {
        respond_to_command(call, serialize_json(*result));
    } else {
        respond_to_command(call, std::unexpected(result.error()));
    }
}

void CommandTableFacility::add(std::string command, Handler handler) {
    handlers_.emplace_back(std::move(command), std::move(handler));
}

bool CommandTableFacility::handle_command(const CommandCall& call, std::string_view command) {
    for (const auto& [name, handler] : handlers_) {
        if (name == command) {
            handler(call);
            return true;
        }
    }
    return false;
}

Error missing_state_error(const CommandCall& call, std::string_view type_name) {
    return Error{ErrorKind::MissingState,
                 "state not managed for field `state` on command `" + call.name() +
                     "`: no state of type " + std::string(type_name) +
                     " was stored; manage_state must be called before the command runs"};
}

namespace {

// Argument texts up to this size are parsed where the call arrived.
constexpr std::size_t PARSE_IN_PLACE_LIMIT = 64uz * 1024;

// The call's argument object from its text; false, with the call answered, when it is none.
bool read_arguments(const CommandCall& call, const std::string& text) {
    nlohmann::json arguments =
        text.empty() ? nlohmann::json::object()
                     : nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (arguments.is_null())
        arguments = nlohmann::json::object();
    if (!arguments.is_object()) {
        respond_to_command(call, host_error(ErrorKind::InvalidArgument,
                                            "invalid args for command `" + call.name() +
                                                "`: the arguments must be a JSON object"));
        return false;
    }
    call.state(detail::host_key)->arguments = std::move(arguments);
    return true;
}

void dispatch_page_call(AppCore& core, const CommandCall& call) {
    const std::string& name = call.name();
    try {
        if (name.starts_with(PLUGIN_PREFIX)) {
            dispatch_plugin_command(core, call);
            return;
        }
        if (!core.command_handler || !core.command_handler(call)) {
            if (!call.answered())
                respond_to_command(call, std::unexpected(command_not_found(name)));
        }
    } catch (const std::exception& e) {
        respond_to_command(call, host_error(ErrorKind::Failed,
                                            "command " + name + " ended abnormally: " + e.what()));
    } catch (...) {
        respond_to_command(call,
                           host_error(ErrorKind::Failed, "command " + name + " ended abnormally"));
    }
}

}  // namespace

// One unit per sequence, two for those beyond the basic plane.
std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (const unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units;
    }
    return units;
}

std::string oversize_call_error(std::string_view key) {
    return "invalid args for command `" + std::string(key.substr(0, 100)) +
           "`: the argument text is over the " + std::to_string(MAX_PAGE_CALL_TEXT >> 20) +
           " MiB limit of a page call";
}

Result<AdmittedCall> admit_page_call(const AppCore& core, std::string key, PageCaller caller) {
    if (!core.context.access)
        return host_error(ErrorKind::NotAllowed,
                          "command " + key + " not allowed: the application has no access rules");
    // The page's address as the browser took it: only its scheme, host and port decide, so an
    // odd path, query or fragment must not make the address unreadable.
    std::optional<Url> url;
    if (auto parsed = parse_url_lenient(caller.page_url))
        url = std::move(*parsed);
    const CallerInfo info{caller.webview_label, caller.window_label, caller.local,
                          url ? &*url : nullptr};
    HOST_TRY(core.context.access->check(info, key));
    return AdmittedCall(std::move(key), std::move(caller.webview_label),
                        std::move(caller.window_label));
}

void notify_page_call(AppCore& core, AdmittedCall admitted, std::string args_json,
                      std::function<void(CommandResult result)> reply) {
    auto state = std::make_shared<CallState>();
    state->name = std::move(admitted.key_);
    state->webview_label = std::move(admitted.webview_label_);
    state->window_label = std::move(admitted.window_label_);
    state->app = handle_of(core);
    state->reply = std::move(reply);
    const CommandCall call(state);
    if (startup_trace_on())
        trace_startup("page call " + state->name + " from " + state->webview_label);
    if (tab_trace_on())
        trace_tab("page call " + state->name + " from " + state->webview_label);

    // The access check came first; the bound on the text comes before any parsing.
    if (utf16_length(args_json) > MAX_PAGE_CALL_TEXT) {
        respond_to_command(
            call, host_error(ErrorKind::InvalidArgument, oversize_call_error(state->name)));
        return;
    }

    if (args_json.size() <= PARSE_IN_PLACE_LIMIT) {
        if (read_arguments(call, args_json))
            dispatch_page_call(core, call);
        return;
    }
    // A large argument text is parsed on the blocking pool, so the main loop goes on meanwhile;
    // the command still runs where every command runs. Such a call may reach its handler after
    // smaller calls that the page made later.
    std::shared_ptr<AppCore> keep = core.shared_from_this();
    submit_blocking([keep, call, text = std::move(args_json)] {
        if (!read_arguments(call, text))
            return;
        // Not posted (the loop has ended): the call's state answers it as it goes.
        (void)keep->backend->post([keep, call] { dispatch_page_call(*keep, call); });
    });
}

}  // namespace detail

const std::string& CommandCall::name() const {
    return state_->name;
}
const nlohmann::json& CommandCall::arguments() const {
    return state_->arguments;
}
const std::string& CommandCall::webview_label() const {
    return state_->webview_label;
}
const std::string& CommandCall::window_label() const {
    return state_->window_label;
}
const AppHandle& CommandCall::app() const {
    return state_->app;
}
bool CommandCall::answered() const {
    return state_->answered.load();
}

void respond_to_command(const CommandCall& call, CommandResult result) {
    auto& state = *call.state(detail::host_key);
    if (state.answered.exchange(true))
        return;
    if (tab_trace_on())
        trace_tab("reply to " + state.name + (is_main_thread(state.app) ? "" : " (from a worker)"));
    if (state.reply)
        state.reply(std::move(result));
}

AppHandle command_app_handle(const CommandCall& call) {
    return call.app();
}

template <>
Result<std::string> read_command_argument<std::string>(const CommandCall& call,
                                                       std::string_view key) {
    const auto& args = call.arguments();
    auto it = args.find(key);
    if (it == args.end())
        return std::unexpected(detail::invalid_argument(call, key, "missing required key"));
    if (!it->is_string())
        return std::unexpected(detail::invalid_argument(call, key, "expected a string"));
    return it->get<std::string>();
}

template <>
Result<std::optional<std::string>> read_command_argument<std::optional<std::string>>(
    const CommandCall& call, std::string_view key) {
    const auto& args = call.arguments();
    auto it = args.find(key);
    if (it == args.end() || it->is_null())
        return std::optional<std::string>();
    if (!it->is_string())
        return std::unexpected(detail::invalid_argument(call, key, "expected a string or null"));
    return std::optional<std::string>(it->get<std::string>());
}

template <>
Result<std::uint64_t> read_command_argument<std::uint64_t>(const CommandCall& call,
                                                           std::string_view key) {
    const auto& args = call.arguments();
    auto it = args.find(key);
    if (it == args.end())
        return std::unexpected(detail::invalid_argument(call, key, "missing required key"));
    // The parser keeps a number written as a whole number in 0..2^64-1 as an unsigned integer;
    // a fraction, an exponent (also 2.0 and 1e3) or a value beyond 2^64-1 makes it a float, and
    // a minus sign a signed integer. Signed values built in code count when not negative.
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::unexpected(detail::invalid_argument(
        call, key, "expected a whole number from 0 to 18446744073709551615"));
}

}  // namespace host

// Named events: the name check, emission to native listeners and to the web views that
// subscribed, and the page subscriptions of the event facility.
#include <algorithm>

#include "core/app_core.hpp"
#include "host/data.hpp"

namespace host {

namespace detail {

// The event name is written as a JSON string, so quotes and escapes are safe inside the script.
// The payload is inserted verbatim and must already be serialized JSON. For example, "ready" with
// {"a":1} becomes window.__HOST__ && window.__HOST__.event.__dispatch("ready", {"a":1});
std::string event_dispatch_script(std::string_view event, std::string_view payload_json) {
    std::string script = "window.__HOST__ && window.__HOST__.event.__dispatch(";
    script += serialize_json(nlohmann::json(std::string(event)));
    script += ", ";
    script += payload_json;
    script += ");";
    return script;
}

namespace {

// The name is checked before the lock is taken. Handlers for an event form a set, so listening
// twice with the same handler id stores it once. The reply echoes that id.
Result<nlohmann::json> listen(const CommandCall& call) {
    const std::string event = HOST_TRY(read_command_argument<std::string>(call, "event"));
    if (!is_valid_event_name(event))
        return host_error(ErrorKind::InvalidArgument, "invalid event name: " + event);
    const std::uint64_t handler = HOST_TRY(read_command_argument<std::uint64_t>(call, "handler"));
    auto webview = call.app().core(detail::host_key).webview(call.webview_label());
    if (!webview)
        return std::unexpected(webview_gone(call.webview_label()));
    std::lock_guard lock(webview->subscriptions_mutex);
    webview->subscriptions[event].insert(handler);
    return nlohmann::json(handler);
}

// The id arrives as "eventId". When the event's set becomes empty, the whole entry is removed. An
// unknown event or id still replies null.
Result<nlohmann::json> unlisten(const CommandCall& call) {
    const std::string event = HOST_TRY(read_command_argument<std::string>(call, "event"));
    const std::uint64_t id = HOST_TRY(read_command_argument<std::uint64_t>(call, "eventId"));
    auto webview = call.app().core(detail::host_key).webview(call.webview_label());
    if (!webview)
        return std::unexpected(webview_gone(call.webview_label()));
    std::lock_guard lock(webview->subscriptions_mutex);
    if (auto it = webview->subscriptions.find(event); it != webview->subscriptions.end()) {
        it->second.erase(id);
        if (it->second.empty())
            webview->subscriptions.erase(it);
    }
    return nlohmann::json(nullptr);
}

// An event whose entry exists with no handlers counts as not subscribed.
bool subscribed(WebviewImpl& webview, std::string_view event) {
    std::lock_guard lock(webview.subscriptions_mutex);
    auto it = webview.subscriptions.find(std::string(event));
    return it != webview.subscriptions.end() && !it->second.empty();
}

}  // namespace

// Pages may subscribe and cancel; emitting from a page is not offered, so a remote page in a tab
// cannot forge the shell's events towards the chrome page.
std::unique_ptr<Facility> make_event_facility() {
    auto facility = std::make_unique<CommandTableFacility>();
    facility->add("listen", [](const CommandCall& call) { respond_with(call, listen(call)); });
    facility->add("unlisten", [](const CommandCall& call) { respond_with(call, unlisten(call)); });
    return facility;
}

}  // namespace detail

// Only ASCII letters, digits and "-", "/", ":" and "_" are allowed, and the name must be
// non-empty. For example, "tab:opened" passes and "tab opened" fails.
bool is_valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

Status emit_event_to_all(const AppHandle& app, std::string_view event,
                         const std::string& payload_json) {
    if (!app)
        return host_error(ErrorKind::Failed, "the application is gone");
    if (!is_valid_event_name(event))
        return host_error(ErrorKind::InvalidArgument, "invalid event name: " + std::string(event));
    // The payload becomes part of a script: only a JSON value, written afresh, may go in.
    auto parsed = nlohmann::ordered_json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        return host_error(ErrorKind::InvalidArgument,
                          "the payload of event " + std::string(event) + " is not JSON");
    const std::string payload = serialize_json(parsed);

    detail::AppCore& core = app.core(detail::host_key);
    // Native listeners run synchronously, on this thread, before any script is posted to a web
    // view.
    for (const auto& listener : core.listeners_for(event))
        listener(event, payload);

    const std::string script = detail::event_dispatch_script(event, payload);
    Status result;
    for (const auto& webview : core.all_webviews()) {
        if (webview->closed || !detail::subscribed(*webview, event))
            continue;
        // The closed flag is checked again inside the task, because the web view may close between
        // posting and running. The result of eval is dropped.
        Status posted = core.run_or_post([webview, script] {
            if (!webview->closed)
                (void)webview->eval(script);
        });
        // Only the first posting failure is kept as the result, and the remaining web views are
        // still tried.
        if (!posted && result)
            result = posted;
    }
    return result;
}

std::uint64_t listen_native_event(const AppHandle& app, std::string event,
                                  NativeEventListener listener) {
    // Returns 0 instead of an id when the application is gone or the listener is empty.
    if (!app || !listener)
        return 0;
    return app.core(detail::host_key).listen(std::move(event), std::move(listener));
}

// Does nothing once the application is gone.
void unlisten_native_event(const AppHandle& app, std::uint64_t id) {
    if (app)
        app.core(detail::host_key).unlisten(id);
}

}  // namespace host

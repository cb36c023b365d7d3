// The native end of the page bridge. The caller's origin comes from the web view's committed
// main-frame address alone: the bridge runs only in the top frame, in a world of its own, so the
// address WebKit reports for the view is the address of the page that made the call.
#include "gtk/page_bridge.hpp"

#include "gtk/compat.hpp"
#include "gtk/gtk_backend.hpp"

namespace host::gtk {

bool is_application_origin(const Url& url) {
    return url.scheme() == "kiv" && url.host() == "localhost" && !url.port();
}

bool keeps_origin(std::string_view committed_uri, std::string_view reported_uri) {
    auto committed = parse_url(committed_uri);
    auto reported = parse_url(reported_uri);
    if (!committed || !reported)
        return false;
    return committed->scheme() == reported->scheme() && committed->host() == reported->host() &&
           committed->port() == reported->port() && !committed->host().empty();
}

CallerAddress caller_address(std::string_view committed_uri) {
    auto url = parse_url(committed_uri);
    if (url && is_application_origin(*url))
        return {url->str(), true};
    return {url ? url->str() : std::string(committed_uri), false};
}

namespace {

struct JsProperty {
    JSCValue* value;
    JsProperty(JSCValue* object, const char* name)
        : value(jsc_value_object_get_property(object, name)) {}
    ~JsProperty() {
        if (value)
            g_object_unref(value);
    }
    JsProperty(const JsProperty&) = delete;
    JsProperty& operator=(const JsProperty&) = delete;
};

std::string take_text(char* text) {
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

}  // namespace

std::expected<BridgeMessage, std::string> read_bridge_message(JSCValue* message) {
    if (!message || !jsc_value_is_object(message) || jsc_value_is_array(message))
        return std::unexpected("invalid page call: not an object");
    JsProperty cmd(message, "cmd");
    if (!cmd.value || !jsc_value_is_string(cmd.value))
        return std::unexpected("invalid page call: no command name");
    BridgeMessage parsed{take_text(jsc_value_to_string(cmd.value)), "{}"};
    JsProperty args(message, "args");
    if (args.value && !jsc_value_is_undefined(args.value) && !jsc_value_is_null(args.value)) {
        if (!jsc_value_is_object(args.value) || jsc_value_is_array(args.value) ||
            jsc_value_is_function(args.value))
            return std::unexpected("invalid page call: the arguments of " + parsed.cmd +
                                   " are not an object");
        char* json = jsc_value_to_json(args.value, 0);
        if (!json)
            return std::unexpected("invalid page call: the arguments of " + parsed.cmd +
                                   " have no JSON form");
        parsed.args_json = take_text(json);
    }
    return parsed;
}

PendingReply::PendingReply(GtkBackend& backend, WebKitScriptMessageReply* reply,
                           JSCContext* context)
    : backend_(backend),
      reply_(webkit_script_message_reply_ref(reply)),
      context_(static_cast<JSCContext*>(g_object_ref(context))) {}

PendingReply::~PendingReply() {
    if (!reply_)
        return;
    // WebKit objects belong to the main thread. A reply dropped elsewhere means the loop is gone,
    // and so is the page that waited for it.
    if (!backend_.on_main_thread())
        return;
    finish(std::unexpected(std::string("the host dropped the call")));
}

void PendingReply::finish(const CommandResult& result) {
    if (!reply_)
        return;
    if (result) {
        JSCValue* value = jsc_value_new_from_json(context_, result->c_str());
        if (value) {
            webkit_script_message_reply_return_value(reply_, value);
            g_object_unref(value);
        } else {
            jsc_context_clear_exception(context_);
            webkit_script_message_reply_return_error_message(reply_,
                                                             "the host's reply is not valid JSON");
        }
    } else {
        webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
    }
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
    g_object_unref(context_);
    context_ = nullptr;
}

std::function<void(CommandResult)> reply_through_main_thread(
    GtkBackend& backend, std::shared_ptr<PendingReply> pending) {
    return [&backend, pending = std::move(pending)](CommandResult result) {
        backend.run_on_main([pending, result = std::move(result)] { pending->finish(result); });
    };
}

}  // namespace host::gtk

// The native end of the page bridge. The caller's origin comes from the web view's committed
// main-frame address alone: the bridge runs only in the top frame, in a world of its own, so the
// address WebKit reports for the view is the address of the page that made the call.
#include "gtk/page_bridge.hpp"

#include "core/backend.hpp"
#include "gtk/compat.hpp"
#include "gtk/gtk_backend.hpp"

namespace host::gtk {

bool is_application_origin(const Url& url) {
    return url.scheme() == "kiv" && url.host() == "localhost" && !url.port();
}

bool keeps_origin(std::string_view committed_uri, std::string_view reported_uri) {
    auto committed = parse_url_lenient(committed_uri);
    auto reported = parse_url_lenient(reported_uri);
    if (!committed || !reported)
        return false;
    return committed->scheme() == reported->scheme() && committed->host() == reported->host() &&
           committed->port() == reported->port() && !committed->host().empty();
}

CallerAddress caller_address(std::string_view committed_uri) {
    // Leniently, as the browser itself took the address: a stray "%" in a query must not make
    // the page a stranger.
    auto url = parse_url_lenient(committed_uri);
    if (url && is_application_origin(*url))
        return {url->str(), true};
    return {url ? url->str() : std::string(committed_uri), false};
}

namespace {

glib::GRef<JSCValue> property(JSCValue* object, const char* name) {
    return glib::GRef<JSCValue>::adopt(jsc_value_object_get_property(object, name));
}

std::string take_text(char* text) {
    const glib::OwnedText owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

}  // namespace

namespace {

// A string's length as JavaScript counts it (UTF-16 code units), read without copying the string.
std::optional<std::size_t> string_length(JSCValue* value) {
    if (!value || !jsc_value_is_string(value))
        return std::nullopt;
    const auto length = property(value, "length");
    if (!length || !jsc_value_is_number(length.get()))
        return std::nullopt;
    const double units = jsc_value_to_double(length.get());
    if (!(units >= 0))
        return std::nullopt;
    return static_cast<std::size_t>(units);
}

}  // namespace

Result<BridgeCall> read_bridge_call(JSCValue* message) {
    if (!message || !jsc_value_is_object(message) || jsc_value_is_array(message))
        return host_error(ErrorKind::InvalidArgument, "invalid page call: not an object");
    const auto cmd = property(message, "cmd");
    const auto cmd_length = string_length(cmd.get());
    if (!cmd_length)
        return host_error(ErrorKind::InvalidArgument, "invalid page call: no command name");
    if (*cmd_length > MAX_COMMAND_KEY)
        return host_error(ErrorKind::InvalidArgument,
                          "invalid page call: the command name is over " +
                              std::to_string(MAX_COMMAND_KEY) + " characters");
    BridgeCall call{take_text(jsc_value_to_string(cmd.get())), {}};
    auto args = property(message, "args");
    if (!args || jsc_value_is_undefined(args.get()) || jsc_value_is_null(args.get()))
        return call;
    const auto args_length = string_length(args.get());
    if (!args_length)
        return host_error(ErrorKind::InvalidArgument,
                          "invalid page call: the arguments of " + call.cmd + " are not JSON text");
    if (*args_length > detail::MAX_PAGE_CALL_TEXT)
        return host_error(ErrorKind::InvalidArgument, detail::oversize_call_error(call.cmd));
    call.args = std::move(args);
    return call;
}

std::string argument_text(const BridgeCall& call) {
    if (!call.args)
        return "{}";
    return take_text(jsc_value_to_string(call.args.get()));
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
    finish(host_error(ErrorKind::Failed, "the host dropped the call"));
}

void PendingReply::finish(const CommandResult& result) {
    if (!reply_)
        return;
    if (result) {
        const auto value =
            glib::GRef<JSCValue>::adopt(jsc_value_new_from_json(context_, result->c_str()));
        if (value) {
            webkit_script_message_reply_return_value(reply_, value.get());
        } else {
            jsc_context_clear_exception(context_);
            webkit_script_message_reply_return_error_message(reply_,
                                                             "the host's reply is not valid JSON");
        }
    } else {
        webkit_script_message_reply_return_error_message(
            reply_, describe_host_error(result.error()).c_str());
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

// The relay of the page bridge: a call the bridge posted goes to the core with its caller, the
// web view's committed main-frame address, and its one reply goes back the way it came.
#include <memory>

#include "core/app_core.hpp"
#include "gtk/gtk_backend.hpp"
#include "gtk/native_webview.hpp"
#include "gtk/page_bridge.hpp"

namespace host::gtk {

gboolean NativeWebview::on_message(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer self) {
    auto webview = static_cast<NativeWebview*>(self)->shared_from_this();
    webview->handle_call(message, reply);
    return TRUE;
}

void NativeWebview::handle_call(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto read = read_bridge_call(message);
    if (!read) {
        webkit_script_message_reply_return_error_message(reply, read.error().message.c_str());
        return;
    }
    // The last committed address: during a navigation's provisional phase the view already
    // reports the new address, while the caller is still the old page.
    auto caller = caller_address(committed_uri_);
    // Checked before the arguments are copied: a refused page that floods calls costs a lookup
    // each, never a copy of what it sent.
    auto admitted =
        detail::admit_page_call(backend_.core(), std::move(read->cmd),
                                {label(), window_label(), std::move(caller.url), caller.local});
    if (!admitted) {
        webkit_script_message_reply_return_error_message(
            reply, describe_host_error(admitted.error()).c_str());
        return;
    }
    auto pending = std::make_shared<PendingReply>(backend_, reply, jsc_value_get_context(message));
    detail::notify_page_call(backend_.core(), std::move(*admitted), argument_text(*read),
                             reply_through_main_thread(backend_, std::move(pending)));
}

}  // namespace host::gtk

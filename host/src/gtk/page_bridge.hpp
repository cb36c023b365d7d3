// The native end of the page bridge: who is calling (judged from the web view's committed
// main-frame address, never from anything the page says), and the one reply each call gets.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/glib_owners.hpp"
#include "host/command.hpp"
#include "host/data.hpp"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;

namespace host::gtk {

class GtkBackend;

// The private script world of the bridge, and the message handler registered only in it.
inline constexpr const char* BRIDGE_WORLD = "kiv-bridge";
inline constexpr const char* BRIDGE_HANDLER = "kivHost";

// Whether an address has the application origin: scheme "kiv", host "localhost", no port.
bool is_application_origin(const Url& url);

// Whether a reported address may replace the committed one without a new commit: only when it
// keeps the origin, as same-document changes (pushState, fragments) do. A provisional address
// of a load that has not committed yet may be reported before the load's start; it must never
// stand for the page that is still there.
bool keeps_origin(std::string_view committed_uri, std::string_view reported_uri);

struct CallerAddress {
    std::string url;     // the committed main-frame address ("" before any commit)
    bool local = false;  // it has the application origin
};
CallerAddress caller_address(std::string_view committed_uri);

// The longest command key the bridge takes; the host's keys are far shorter.
inline constexpr std::size_t MAX_COMMAND_KEY = 256;

// What the bridge posted: {cmd, args, key}, `args` the JSON text of the argument object.
struct BridgeCall {
    std::string cmd;
    glib::GRef<JSCValue> args;  // a string; null when the page sent none
};
// Checks the command name (a string of at most MAX_COMMAND_KEY) and copies it, and checks that
// the argument text is a string within detail::MAX_PAGE_CALL_TEXT, without copying any of it.
Result<BridgeCall> read_bridge_call(JSCValue* message);
// The argument text ("{}" when there is none): the one copy of it.
std::string argument_text(const BridgeCall& call);

// One pending reply of the page. Finishing it is main-thread work; the reply is answered at
// most once, and one that is let go of unanswered (its web view closed, the loop ended) is
// answered with an error where that is still safe.
class PendingReply {
  public:
    PendingReply(GtkBackend& backend, WebKitScriptMessageReply* reply, JSCContext* context);
    ~PendingReply();
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Main thread only.
    void finish(const CommandResult& result);

  private:
    GtkBackend& backend_;
    // Held by hand, not by owners: off the main thread they must be left, not released.
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// The reply callback for the core: marshals the answer to the main thread.
std::function<void(CommandResult)> reply_through_main_thread(GtkBackend& backend,
                                                             std::shared_ptr<PendingReply> pending);

}  // namespace host::gtk

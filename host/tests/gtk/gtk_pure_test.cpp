// The gtk backend's decisions that need no display: who a page call comes from, what a button
// event on the tray icon means, physical sizes, the metadata script, what the bridge accepts,
// what a failed load was, how keys are named, the main-loop task queue (on a private GLib
// context) and which child views a window shows.
#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gtk/child_stage.hpp"
#include "gtk/key_press.hpp"
#include "gtk/load_failure.hpp"
#include "gtk/main_queue.hpp"
#include "gtk/native_webview.hpp"
#include "gtk/native_window.hpp"
#include "gtk/page_bridge.hpp"
#include "gtk/tray_icon.hpp"

using namespace host;
using namespace host::gtk;

// Each case passes a page address to caller_address and checks its local flag. Across these cases,
// true comes only for the kiv scheme with the host exactly localhost and no port. Any path, query
// or fragment is allowed. A port, another host, a host that merely begins with localhost, http or
// https, about:blank, empty text and unparseable text all give false.
TEST(GtkPageBridge, CallerIsLocalOnlyForTheApplicationOrigin) {
    struct Case {
        const char* uri;
        bool local;
    };
    const Case cases[] = {
        {"kiv://localhost/index.html", true},
        {"kiv://localhost/", true},
        {"kiv://localhost/assets/x.js?q=1#f", true},
        {"kiv://localhost:8080/index.html", false},
        {"kiv://other/index.html", false},
        {"kiv://localhost.evil.test/", false},
        {"http://localhost/index.html", false},
        {"https://localhost/", false},
        {"about:blank", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(caller_address(c.uri).local, c.local) << c.uri;
    // For an address that is not local, url carries the text through unchanged, query included.
    EXPECT_EQ(caller_address("http://127.0.0.1:8080/a?b=c").url, "http://127.0.0.1:8080/a?b=c");
    // A browser keeps a stray "%" as it is; the strict grammar would refuse the whole address.
    EXPECT_TRUE(caller_address("kiv://localhost/index.html?q=100%").local);
    // The stray "%" also survives in the url of a non-local address, not only in the local check.
    EXPECT_EQ(caller_address("http://127.0.0.1:8080/search?q=100%").url,
              "http://127.0.0.1:8080/search?q=100%");
}

// keeps_origin(committed, reported) is true here only when the reported address has the committed
// one's scheme, host and port; path, query and fragment may differ. A different port, scheme or
// host gives false. about:blank does not keep even against itself with a fragment, and an empty
// committed address keeps nothing.
TEST(GtkPageBridge, OnlySameOriginAddressesReplaceTheCommittedOne) {
    struct Case {
        const char* committed;
        const char* reported;
        bool keeps;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?x#y", true},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/search?q=100%", true},
        {"kiv://localhost/index.html", "kiv://localhost/index.html#tab", true},
        {"http://127.0.0.1:8080/a", "kiv://localhost/index.html", false},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false},
        {"http://127.0.0.1/a", "https://127.0.0.1/a", false},
        {"https://www.kiv.example/app", "https://evil.test/app", false},
        {"about:blank", "about:blank#x", false},
        {"", "http://127.0.0.1/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keeps_origin(c.committed, c.reported), c.keeps)
            << c.committed << " -> " << c.reported;
}

// Each script is evaluated in one JavaScriptCore context and the resulting value read by
// read_bridge_call. On success, cmd and argument_text are compared with the case. On refusal, the
// error kind must be InvalidArgument and its message must contain the case's args text.
TEST(GtkPageBridge, BridgeMessagesAreReadStrictly) {
    JSCContext* context = jsc_context_new();
    struct Case {
        const char* script;
        bool ok;
        const char* cmd;
        const char* args;  // the argument text, or what the refusal says
    };
    // The cases show that args must be text, or else absent or null, which both read as "{}".
    // Objects, functions and numbers are refused. cmd must be a string of at most 256 characters,
    // and the value itself must be an object, not a string or an array.
    const Case cases[] = {
        {"({cmd: 'get_app_config', args: '{}', key: 1})", true, "get_app_config", "{}"},
        {R"(({cmd: 'create_tab', args: '{"url":null,"n":2}'}))", true, "create_tab",
         R"({"url":null,"n":2})"},
        {"({cmd: 'list_tabs'})", true, "list_tabs", "{}"},
        {"({cmd: 'list_tabs', args: null})", true, "list_tabs", "{}"},
        // Text that is no argument object is the core's to refuse, where it parses it.
        {"({cmd: 'x', args: '[1, 2]'})", true, "x", "[1, 2]"},
        {"({cmd: 'x', args: {a: 1}})", false, "", "not JSON text"},
        {"({cmd: 'x', args: function () {}})", false, "", "not JSON text"},
        {"({cmd: 'x', args: 7})", false, "", "not JSON text"},
        {"({cmd: 7})", false, "", "no command name"},
        {"({args: '{}'})", false, "", "no command name"},
        {"({cmd: 'x'.repeat(257)})", false, "", "over 256 characters"},
        {"({cmd: 'x', args: 'a'.repeat(4 * 1024 * 1024 + 1)})", false, "", "over the 4 MiB limit"},
        {"'get_app_config'", false, "", "not an object"},
        {"[1]", false, "", "not an object"},
    };
    for (const auto& c : cases) {
        JSCValue* value = jsc_context_evaluate(context, c.script, -1);
        auto call = read_bridge_call(value);
        EXPECT_EQ(call.has_value(), c.ok) << c.script;
        // Both branches are guarded so that, when the has_value check above has already failed, a
        // mismatched result is neither dereferenced nor asked for its error.
        if (call && c.ok) {
            EXPECT_EQ(call->cmd, c.cmd);
            EXPECT_EQ(argument_text(*call), c.args);
        } else if (!call) {
            EXPECT_EQ(call.error().kind, ErrorKind::InvalidArgument) << c.script;
            EXPECT_NE(call.error().message.find(c.args), std::string::npos) << call.error().message;
        }
        // jsc_context_evaluate returns an owned reference, so each case releases its value, and
        // the context is released once at the end.
        g_object_unref(value);
    }
    // At the bound exactly, the text is taken whole.
    JSCValue* at_bound =
        jsc_context_evaluate(context, "({cmd: 'x', args: 'é'.repeat(4 * 1024 * 1024)})", -1);
    auto call = read_bridge_call(at_bound);
    ASSERT_TRUE(call.has_value());
    // 'é' takes two bytes in UTF-8, so 4 Mi characters give 8 MiB (8 << 20 = 8388608 bytes) of
    // argument text. The 4 MiB bound therefore counts characters, not the resulting bytes.
    EXPECT_EQ(argument_text(*call).size(), std::size_t{8} << 20);
    g_object_unref(at_bound);
    g_object_unref(context);
}

// metadata_script writes one assignment of a JSON object holding the two labels. Quotes and
// backslashes are escaped as JSON, while "</script>" is left as it is, as the second expectation
// shows.
TEST(GtkPageBridge, MetadataScriptEscapesTheLabels) {
    EXPECT_EQ(metadata_script("main", "tab-1"),
              R"(window.__HOST_METADATA__ = {"windowLabel":"main","webviewLabel":"tab-1"};)");
    EXPECT_EQ(
        metadata_script("a\"b", "c\\d</script>"),
        R"(window.__HOST_METADATA__ = {"windowLabel":"a\"b","webviewLabel":"c\\d</script>"};)");
}

// Each case builds a GError of the given domain and code and checks load_failure_reason. Refused
// connections, unresolved names (from the resolver or from GIO), timeouts and a bad certificate
// get their own reasons. Other TLS, network, policy and file errors fall to Other. Errors meaning
// the load was replaced, interrupted by policy or taken by a plug-in give no reason at all.
TEST(GtkLoadFailure, TheErrorsOfALoadNameItsReason) {
    using R = PageFailureReason;
    struct Case {
        GQuark domain;
        int code;
        std::optional<PageFailureReason> reason;  // nothing: no page of ours
    };
    const Case cases[] = {
        // As WebKit reported them here for a port where nothing listens and an unknown name.
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, R::ConnectionRefused},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, R::HostNotFound},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, R::HostNotFound},
        {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, R::HostNotFound},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, R::TimedOut},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, R::CertificateNotTrusted},
        {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, R::Other},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, R::Other},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, R::Other},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, R::Other},
        // Not the page's failure: another load took its place, a refused response or a
        // download stopped it, a plug-in took it over.
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, std::nullopt},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
         std::nullopt},
        {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, std::nullopt},
    };
    for (const Case& c : cases) {
        // The message text "x" is the same in every case, so only domain and code tell the cases
        // apart.
        GError* error = g_error_new_literal(c.domain, c.code, "x");
        // The trace names the domain and the numeric code, so a failing case can be found in the
        // table.
        SCOPED_TRACE(std::string(g_quark_to_string(c.domain)) + " " + std::to_string(c.code));
        EXPECT_EQ(load_failure_reason(*error), c.reason);
        g_error_free(error);
    }
}

// key_press_of maps a GDK keyval and modifier state to the key name a page would use, with one
// flag per modifier, or to nothing.
TEST(GtkKeys, KeyPressesAreNamedAsPagesNameThem) {
    // An empty modifier state, for keys pressed alone.
    const auto none = GdkModifierType(0);
    struct Case {
        guint keyval;
        GdkModifierType state;
        std::optional<KeyPress> key;
    };
    // Function keys keep their names. Arrows, including the keypad arrows, and the browser keys
    // take the page's names. Alt sets alt and Super sets meta. A letter given as its capital by
    // Shift or Caps Lock is still named in lower case, and only Shift sets the shift flag.
    // ISO_Left_Tab becomes Tab, and é names itself. Modifiers alone and VoidSymbol yield nothing.
    const Case cases[] = {
        {GDK_KEY_F5, none, KeyPress{.key = "F5"}},
        {GDK_KEY_F12, GDK_SHIFT_MASK, KeyPress{.key = "F12", .shift = true}},
        {GDK_KEY_r, GDK_CONTROL_MASK, KeyPress{.key = "r", .ctrl = true}},
        // Shift or Caps Lock give the capital's key value: still the letter's key.
        {GDK_KEY_R, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK),
         KeyPress{.key = "r", .ctrl = true, .shift = true}},
        {GDK_KEY_R, GDK_LOCK_MASK, KeyPress{.key = "r"}},
        {GDK_KEY_Left, GDK_MOD1_MASK, KeyPress{.key = "ArrowLeft", .alt = true}},
        {GDK_KEY_KP_Right, GDK_MOD1_MASK, KeyPress{.key = "ArrowRight", .alt = true}},
        {GDK_KEY_Back, none, KeyPress{.key = "BrowserBack"}},
        {GDK_KEY_Reload, none, KeyPress{.key = "BrowserRefresh"}},
        {GDK_KEY_t, GDK_SUPER_MASK, KeyPress{.key = "t", .meta = true}},
        {GDK_KEY_eacute, none, KeyPress{.key = "é"}},
        {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, KeyPress{.key = "Tab", .shift = true}},
        // A modifier on its own, and a key with no name that types nothing.
        {GDK_KEY_Control_L, GDK_CONTROL_MASK, std::nullopt},
        {GDK_KEY_Alt_L, none, std::nullopt},
        {GDK_KEY_ISO_Level3_Shift, none, std::nullopt},
        {GDK_KEY_VoidSymbol, none, std::nullopt},
    };
    for (const Case& c : cases) {
        // gdk_keyval_name can return null for a keyval without a name, so "?" stands in for the
        // trace.
        SCOPED_TRACE(gdk_keyval_name(c.keyval) ? gdk_keyval_name(c.keyval) : "?");
        EXPECT_EQ(key_press_of(c.keyval, c.state), c.key);
    }
}

// to_physical multiplies the logical size by the scale, so 1280 at scale 2 gives 2560. Zero stays
// zero, and a negative size comes out as 0 in the unsigned result.
TEST(GtkWindow, PhysicalSizeIsLogicalTimesScale) {
    EXPECT_EQ(to_physical(1280, 1), 1280u);
    EXPECT_EQ(to_physical(1280, 2), 2560u);
    EXPECT_EQ(to_physical(0, 2), 0u);
    EXPECT_EQ(to_physical(-5, 1), 0u);
}

// tray_icon_event turns a GDK button event type and button number into a tray event. Presses and
// releases of buttons 1, 2 and 3 become Click events with Left, Middle or Right and Down or Up. A
// double press of button 1 becomes DoubleClick Down. A triple press and button 8 yield nothing.
TEST(GtkTray, ButtonEventsMapToIconEvents) {
    using Kind = TrayIconEvent::Kind;
    struct Case {
        GdkEventType type;
        guint button;
        std::optional<TrayIconEvent> event;
        bool opens_menu;  // with the menu on left click
    };
    // With the menu-on-left-click flag set, opens_tray_menu is true in these cases only for the
    // releases of the left and right buttons. Presses, the middle button and double clicks never
    // open it.
    const Case cases[] = {
        {GDK_BUTTON_PRESS, 1, TrayIconEvent{Kind::Click, MouseButton::Left, MouseButtonState::Down},
         false},
        {GDK_BUTTON_RELEASE, 1, TrayIconEvent{Kind::Click, MouseButton::Left, MouseButtonState::Up},
         true},
        {GDK_BUTTON_RELEASE, 3,
         TrayIconEvent{Kind::Click, MouseButton::Right, MouseButtonState::Up}, true},
        {GDK_BUTTON_PRESS, 3,
         TrayIconEvent{Kind::Click, MouseButton::Right, MouseButtonState::Down}, false},
        {GDK_BUTTON_RELEASE, 2,
         TrayIconEvent{Kind::Click, MouseButton::Middle, MouseButtonState::Up}, false},
        {GDK_2BUTTON_PRESS, 1,
         TrayIconEvent{Kind::DoubleClick, MouseButton::Left, MouseButtonState::Down}, false},
        {GDK_3BUTTON_PRESS, 1, std::nullopt, false},
        {GDK_BUTTON_RELEASE, 8, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto event = tray_icon_event(c.type, c.button);
        // The check is an ASSERT so that a missing event stops the test before c.event is
        // dereferenced below.
        ASSERT_EQ(event.has_value(), c.event.has_value()) << c.type << " " << c.button;
        if (!event)
            continue;
        EXPECT_EQ(event->kind, c.event->kind);
        EXPECT_EQ(event->button, c.event->button);
        EXPECT_EQ(event->button_state, c.event->button_state);
        EXPECT_EQ(opens_tray_menu(*event, true), c.opens_menu);
    }
    // With the flag off, even a left release no longer opens the menu.
    const TrayIconEvent left_up{Kind::Click, MouseButton::Left, MouseButtonState::Up};
    EXPECT_FALSE(opens_tray_menu(left_up, false));
}

namespace {

// A private context, iterated by hand, stands in for the GTK loop.
struct QueueLoop {
    // A fresh context, not the default one, so only this queue's sources are dispatched when the
    // test iterates it.
    GMainContext* context = g_main_context_new();
    std::unique_ptr<MainQueue> queue = std::make_unique<MainQueue>(context);
    ~QueueLoop() {
        // The queue is destroyed before the context is unreferenced, because the queue was built
        // on that context.
        queue.reset();
        g_main_context_unref(context);
    }
    void drain() {
        // Each iteration is non-blocking, so drain stops at the first pass that dispatches
        // nothing.
        while (g_main_context_iteration(context, FALSE)) {
        }
    }
};

// DestroyFlag sets *flag from its destructor, letting a test see when the last shared_ptr owning
// it is dropped.
struct DestroyFlag {
    bool* flag;
    explicit DestroyFlag(bool* f) : flag(f) {}
    ~DestroyFlag() { *flag = true; }
};

}  // namespace

// Tasks posted before open() are held. Once the queue is open, one drain runs them in the order
// they were posted.
TEST(GtkMainQueue, TasksWaitForTheLoopAndRunInOrder) {
    QueueLoop loop;
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(loop.queue->post([&ran, i] { ran.push_back(i); }).has_value());
    loop.drain();
    EXPECT_TRUE(ran.empty()) << "nothing runs before the loop is ready";
    loop.queue->open();
    loop.drain();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    // A task posted by a task runs too, in a later dispatch.
    ASSERT_TRUE(loop.queue->post([&] { (void)loop.queue->post([&ran] { ran.push_back(9); }); })
                    .has_value());
    // The inner post happens while the outer task runs, and drain keeps iterating, so the new task
    // is picked up by a later dispatch.
    loop.drain();
    EXPECT_EQ(ran.back(), 9);
}

// Once the test drops its own reference, the queued lambda holds the last shared_ptr to the flag.
// destroyed therefore turns true exactly when close() discards the unrun task.
TEST(GtkMainQueue, ClosedQueueRefusesAndDestroysWhatWillNotRun) {
    QueueLoop loop;
    bool destroyed = false, ran = false;
    auto flag = std::make_shared<DestroyFlag>(&destroyed);
    ASSERT_TRUE(loop.queue->post([flag, &ran] { ran = true; }).has_value());
    flag.reset();
    loop.queue->close();
    // close() destroyed the pending task without running it.
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(ran);
    // Any post after close() fails, with PostFailed as its kind.
    auto refused = loop.queue->post([] {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::PostFailed);
}

// A task that calls pause_batch ends the current dispatch after itself, and the tasks behind it
// wait for the next iteration.
TEST(GtkMainQueue, PausedBatchLeavesTheRestForLater) {
    QueueLoop loop;
    loop.queue->open();
    std::vector<int> ran;
    ASSERT_TRUE(loop.queue
                    ->post([&] {
                        ran.push_back(1);
                        loop.queue->pause_batch();
                    })
                    .has_value());
    ASSERT_TRUE(loop.queue->post([&] { ran.push_back(2); }).has_value());
    // A single iteration runs only task 1, because task 1 paused the batch.
    ASSERT_TRUE(g_main_context_iteration(loop.context, FALSE));
    EXPECT_EQ(ran, (std::vector<int>{1}));
    // The next iterations pick up task 2.
    loop.drain();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

namespace {

// The window as a stage's effects leave it: each child's place, and the child placed last (on
// top). Steps: "add N", "show N", "hide N", "frame N" (its first frame), "time", "gone N".
struct StageRun {
    // holds is passed straight to ChildStage. Only the last test builds a stage with false.
    explicit StageRun(bool holds = true) : stage(holds) {}
    ChildStage stage;
    std::map<ChildStage::Id, char> place;  // 'h'idden, 'p'arked, 's'hown
    // The id of the child most recently placed, or 0 before any child is placed.
    ChildStage::Id top = 0;
    // The effect of the latest step, which last_effect renders.
    ChildStage::Effect last;
    // Mirrors whether the stage's last timer order was start; Timer::keep leaves it as it was.
    bool timer = false;

    void step(const std::string& text) {
        std::istringstream words(text);
        std::string verb;
        ChildStage::Id id = 0;
        // Reads "verb id". For "time" no number follows, and id stays 0.
        words >> verb >> id;
        // Any verb other than the five named ones falls through to time_out.
        last = verb == "add"     ? stage.add(id)
               : verb == "show"  ? stage.show(id)
               : verb == "hide"  ? stage.hide(id)
               : verb == "frame" ? stage.first_frame(id)
               : verb == "gone"  ? stage.remove(id)
                                 : stage.time_out();
        // A removed child leaves the map before the actions are applied, so it is gone unless an
        // action of this same step names it.
        if (verb == "gone")
            place.erase(id);
        for (const auto& action : last.actions) {
            using Kind = ChildStage::Action::Kind;
            // place is shown as 's', park as 'p', and any other kind as 'h'.
            place[action.id] = action.kind == Kind::place  ? 's'
                               : action.kind == Kind::park ? 'p'
                                                           : 'h';
            // The last place in a step wins, so "place 2, place 1" leaves child 1 on top.
            if (action.kind == Kind::place)
                top = action.id;
        }
        // start sets the mirrored timer, stop clears it, and keep leaves it alone.
        if (last.timer != ChildStage::Effect::Timer::keep)
            timer = last.timer == ChildStage::Effect::Timer::start;
    }
    // "1s2p top 1 waiting": each child and its place, the one on top, and whether a wait runs
    // (with its timer).
    std::string last_effect() const {
        // The actions are joined by ", " and followed by "; start" or "; stop" when the timer
        // changes. A step with no actions that keeps the timer gives "".
        std::string text;
        for (const auto& action : last.actions) {
            using Kind = ChildStage::Action::Kind;
            text += std::string(text.empty() ? "" : ", ") +
                    (action.kind == Kind::place  ? "place "
                     : action.kind == Kind::park ? "park "
                                                 : "hide ") +
                    std::to_string(action.id);
        }
        using Timer = ChildStage::Effect::Timer;
        if (last.timer != Timer::keep)
            text += std::string(text.empty() ? "" : "; ") +
                    (last.timer == Timer::start ? "start" : "stop");
        return text;
    }
    // The map is ordered by id, so each child appears with its place letter in ascending order,
    // followed by the top child and " waiting" while stage.waiting() holds a value.
    std::string window() const {
        std::string text;
        for (const auto& [id, where] : place)
            text += std::to_string(id) + where;
        text += " top " + std::to_string(top);
        if (stage.waiting())
            text += " waiting";
        // A mirrored timer that disagrees with whether the stage reports a wait adds text to the
        // result, so the comparison fails.
        if (timer != stage.waiting().has_value())
            text += " (timer wrong)";
        return text;
    }
};

}  // namespace

TEST(GtkChildStage, NewChildWaitsOutOfSightUntilItHasDrawn) {
    // The steps a tab's creation, switch or close sends (the shown view first, then the others
    // hidden); the window after them: each child's place ("1s2p": child 1 on screen, 2 parked),
    // the child on top, and whether a wait runs; and the last step's effect.
    const std::vector<std::string> two{"add 1", "frame 1", "add 2", "show 2", "hide 1"};
    // Appends more steps to the two-child prelude: child 1 added and drawn, then child 2 added and
    // shown, then child 1 hidden.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> steps = two;
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        const char* after;
        const char* last;  // "hide 1, place 2; stop": the actions, then what it does to the timer
    };
    // For example, after the prelude child 1 is shown and child 2 is parked with a wait running.
    // "frame 2" then hides child 1, places child 2 and stops the timer, giving "1h2s top 2" with
    // the effect "hide 1, place 2; stop".
    const Case cases[] = {
        {"the first child is shown at once, drawn or not", {"add 1"}, "1s top 1", "place 1"},
        {"a new child is parked while the old picture stays",
         {"add 1", "frame 1", "add 2"},
         "1s2p top 1 waiting",
         "park 2; start"},
        {"the old picture's hide waits", two, "1s2p top 1 waiting", ""},
        {"the new child's first frame swaps the pictures", with({"frame 2"}), "1h2s top 2",
         "hide 1, place 2; stop"},
        {"a page that never draws is shown when its time is up", with({"time"}), "1h2s top 2",
         "hide 1, place 2; stop"},
        {"a frame after the time is up changes nothing", with({"time", "frame 2"}), "1h2s top 2",
         ""},
        {"back to the drawn child during the wait: it goes on top", with({"show 1"}), "1s2s top 1",
         "place 2, place 1; stop"},
        {"then the new child is hidden", with({"show 1", "hide 2"}), "1s2h top 1", "hide 2"},
        {"the waiting child hidden: the wait ends without it",
         {"add 1", "frame 1", "add 2", "hide 2"},
         "1s2h top 1",
         "hide 2; stop"},
        {"a third child takes the wait over", with({"add 3", "show 3", "hide 1", "hide 2"}),
         "1s2h3p top 1 waiting", "hide 2"},
        {"and its first frame ends it", with({"add 3", "show 3", "hide 1", "hide 2", "frame 3"}),
         "1h2h3s top 3", "hide 1, place 3; stop"},
        {"the frame of a child no longer waited for changes nothing",
         with({"add 3", "show 3", "hide 1", "hide 2", "frame 2"}), "1s2h3p top 1 waiting", ""},
        {"the waiting child closed after the switch back", with({"show 1", "hide 2", "gone 2"}),
         "1s top 1", ""},
        {"the waiting child closed during the wait", with({"gone 2"}), "1h top 1", "hide 1; stop"},
        {"a switch between drawn children is immediate",
         {"add 1", "frame 1", "add 2", "frame 2", "show 1", "hide 2"},
         "1s2h top 1",
         "hide 2"},
        {"nothing on screen: an undrawn child is shown at once",
         {"add 1", "hide 1", "add 2"},
         "1h2s top 2",
         "place 2"},
        {"steps for a child the stage does not know do nothing",
         {"add 1", "show 7", "hide 7", "frame 7"},
         "1s top 1",
         ""},
    };
    // Each case replays its steps on a fresh holding stage.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StageRun run;
        for (const auto& step : c.steps)
            run.step(step);
        EXPECT_EQ(run.window(), c.after);
        EXPECT_EQ(run.last_effect(), c.last);
    }
}

// A stage that does not hold places each new child at once, even while another drawn child is
// shown. Both children stay on screen until child 1 is hidden, and no wait is started.
TEST(GtkChildStage, StageThatDoesNotHoldShowsEachChildAtOnce) {
    StageRun run(false);
    for (const char* step : {"add 1", "frame 1", "add 2"})
        run.step(step);
    EXPECT_EQ(run.window(), "1s2s top 2");
    EXPECT_EQ(run.last_effect(), "place 2");
    run.step("hide 1");
    EXPECT_EQ(run.window(), "1h2s top 2");
    EXPECT_EQ(run.last_effect(), "hide 1");
}

// The gtk backend's decisions that need no display: who a page call comes from, what a button
// event on the tray icon means, physical sizes, the metadata script, what the bridge accepts,
// and the main-loop task queue (on a private GLib context).
#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include <memory>
#include <string>
#include <vector>

#include "gtk/main_queue.hpp"
#include "gtk/native_webview.hpp"
#include "gtk/native_window.hpp"
#include "gtk/page_bridge.hpp"
#include "gtk/tray_icon.hpp"

using namespace host;
using namespace host::gtk;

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
    EXPECT_EQ(caller_address("http://127.0.0.1:8080/a?b=c").url, "http://127.0.0.1:8080/a?b=c");
    // A browser keeps a stray "%" as it is; the strict grammar would refuse the whole address.
    EXPECT_TRUE(caller_address("kiv://localhost/index.html?q=100%").local);
    EXPECT_EQ(caller_address("http://127.0.0.1:8080/search?q=100%").url,
              "http://127.0.0.1:8080/search?q=100%");
}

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

TEST(GtkPageBridge, BridgeMessagesAreReadStrictly) {
    JSCContext* context = jsc_context_new();
    struct Case {
        const char* script;
        bool ok;
        const char* cmd;
        const char* args;  // the argument text, or what the refusal says
    };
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
        if (call && c.ok) {
            EXPECT_EQ(call->cmd, c.cmd);
            EXPECT_EQ(argument_text(*call), c.args);
        } else if (!call) {
            EXPECT_NE(call.error().find(c.args), std::string::npos) << call.error();
        }
        g_object_unref(value);
    }
    // At the bound exactly, the text is taken whole.
    JSCValue* at_bound =
        jsc_context_evaluate(context, "({cmd: 'x', args: 'é'.repeat(4 * 1024 * 1024)})", -1);
    auto call = read_bridge_call(at_bound);
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(argument_text(*call).size(), std::size_t{8} << 20);
    g_object_unref(at_bound);
    g_object_unref(context);
}

TEST(GtkPageBridge, MetadataScriptEscapesTheLabels) {
    EXPECT_EQ(metadata_script("main", "tab-1"),
              R"(window.__HOST_METADATA__ = {"windowLabel":"main","webviewLabel":"tab-1"};)");
    EXPECT_EQ(
        metadata_script("a\"b", "c\\d</script>"),
        R"(window.__HOST_METADATA__ = {"windowLabel":"a\"b","webviewLabel":"c\\d</script>"};)");
}

TEST(GtkPageBridge, ProcessEndedPageLinksBackToTheEscapedAddress) {
    const std::string page = process_ended_page(R"(http://127.0.0.1:8080/a?x="><script>&y='1')");
    EXPECT_NE(
        page.find(R"(href="http://127.0.0.1:8080/a?x=&quot;&gt;&lt;script&gt;&amp;y=&#39;1&#39;")"),
        std::string::npos)
        << page;
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(GtkWindow, PhysicalSizeIsLogicalTimesScale) {
    EXPECT_EQ(to_physical(1280, 1), 1280u);
    EXPECT_EQ(to_physical(1280, 2), 2560u);
    EXPECT_EQ(to_physical(0, 2), 0u);
    EXPECT_EQ(to_physical(-5, 1), 0u);
}

TEST(GtkTray, ButtonEventsMapToIconEvents) {
    using Kind = TrayIconEvent::Kind;
    struct Case {
        GdkEventType type;
        guint button;
        std::optional<TrayIconEvent> event;
        bool opens_menu;  // with the menu on left click
    };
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
        ASSERT_EQ(event.has_value(), c.event.has_value()) << c.type << " " << c.button;
        if (!event)
            continue;
        EXPECT_EQ(event->kind, c.event->kind);
        EXPECT_EQ(event->button, c.event->button);
        EXPECT_EQ(event->button_state, c.event->button_state);
        EXPECT_EQ(opens_tray_menu(*event, true), c.opens_menu);
    }
    const TrayIconEvent left_up{Kind::Click, MouseButton::Left, MouseButtonState::Up};
    EXPECT_FALSE(opens_tray_menu(left_up, false));
}

namespace {

// A private context, iterated by hand, stands in for the GTK loop.
struct QueueLoop {
    GMainContext* context = g_main_context_new();
    std::unique_ptr<MainQueue> queue = std::make_unique<MainQueue>(context);
    ~QueueLoop() {
        queue.reset();
        g_main_context_unref(context);
    }
    void drain() {
        while (g_main_context_iteration(context, FALSE)) {
        }
    }
};

struct DestroyFlag {
    bool* flag;
    explicit DestroyFlag(bool* f) : flag(f) {}
    ~DestroyFlag() { *flag = true; }
};

}  // namespace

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
    loop.drain();
    EXPECT_EQ(ran.back(), 9);
}

TEST(GtkMainQueue, ClosedQueueRefusesAndDestroysWhatWillNotRun) {
    QueueLoop loop;
    bool destroyed = false, ran = false;
    auto flag = std::make_shared<DestroyFlag>(&destroyed);
    ASSERT_TRUE(loop.queue->post([flag, &ran] { ran = true; }).has_value());
    flag.reset();
    loop.queue->close();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(ran);
    auto refused = loop.queue->post([] {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::PostFailed);
}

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
    ASSERT_TRUE(g_main_context_iteration(loop.context, FALSE));
    EXPECT_EQ(ran, (std::vector<int>{1}));
    loop.drain();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

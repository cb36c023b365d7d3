// The application on the sim: set-up and run events, exit requests and their veto, events to
// subscribers only, window events and closing, page events, tray, second launch, process exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/host.hpp"
#include "host/sim.hpp"

namespace {

using namespace host;
using ::testing::ElementsAre;

// Turns the created window into a plain Status so a setup step can return its error unchanged; the
// handle is dropped here, and tests find the window again by its "main" label.
Status make_main_window(const AppHandle& app) {
    auto window = create_webview_window(
        app, WindowConfig{"main", "index.html", "Test", {800, 600}, true, false});
    if (!window)
        return std::unexpected(window.error());
    return {};
}

// The fixture builds the application only in start, so a test can first set veto_exits or pass
// extra configuration; run_events and veto_exits are both read by the run-event callback that
// start installs.
struct AppTest : ::testing::Test {
    std::vector<std::string> run_events;  // main thread, read after stop
    // Read at every ExitRequested event, so a test sets it before calling start.
    bool veto_exits = false;
    std::unique_ptr<sim::TestApp> app;

    // Registers the process facility and a setup step that makes the main window. configure runs
    // after these defaults are set, so its own calls to the builder, such as another
    // set_setup_step, come last.
    void start(std::function<void(ApplicationBuilder&)> configure = {}) {
        auto builder = create_application_builder();
        register_plugin(builder, init_process_plugin());
        set_setup_step(builder, [](const AppHandle& handle) -> host::Status {
            if (auto made = make_main_window(handle); !made)
                return std::unexpected(made.error());
            return {};
        });
        if (configure)
            configure(builder);
        // Each run event becomes one line of text: "ready", "exit N" or "ended N". An event with
        // no exit code is logged with -1, e.g. the exit request raised when the last window closes
        // shows as "exit -1".
        app = std::make_unique<sim::TestApp>(
            std::move(builder), sim::make_test_context(),
            [this](const AppHandle&, const RunEvent& event) {
                switch (event.kind()) {
                    case RunEventKind::Ready:
                        run_events.push_back("ready");
                        break;
                    case RunEventKind::ExitRequested:
                        run_events.push_back("exit " +
                                             std::to_string(event.exit_code().value_or(-1)));
                        // Only exit requests are vetoed here; the restart tests show that a
                        // restart still ends the loop.
                        if (veto_exits)
                            veto_exit_request(event);
                        break;
                    case RunEventKind::LoopEnded:
                        run_events.push_back("ended " +
                                             std::to_string(event.exit_code().value_or(-1)));
                        break;
                }
            });
        // An ASSERT inside a helper returns only from start. A test whose app never becomes ready
        // goes on with the failure recorded.
        ASSERT_TRUE(app->wait_until_ready());
    }
    // Sends a command as if it came from the named web view. A call the sim never answers becomes
    // a Failed "no reply" error, so every test compares one CommandResult.
    CommandResult call(std::string key, std::string args = "{}", std::string webview = "main") {
        return app->sim()
            .invoke(std::move(key), std::move(args), std::move(webview))
            .value_or(host::host_error(host::ErrorKind::Failed, "no reply"));
    }
};

// Three exit requests in order: the page's exit with code 3 (vetoed), the close of the last window
// with no code (vetoed), and the restart (not vetoed), which alone ends the loop.
TEST_F(AppTest, VetoRefusesAnExitButNotARestart) {
    veto_exits = true;
    start();
    EXPECT_EQ(call("plugin:process|exit", R"({"code":3})"), CommandResult("null"));
    // A false result from the 50 ms wait shows the loop is still running after the vetoed exit.
    EXPECT_FALSE(app->wait_for_end(std::chrono::milliseconds(50)));
    // The last window going away asks for an exit too; vetoed, the loop goes on without windows.
    EXPECT_TRUE(app->sim().request_close("main"));
    EXPECT_FALSE(find_window_by_label(app->app(), "main"));
    EXPECT_FALSE(app->wait_for_end(std::chrono::milliseconds(50)));

    // A restart made on the main thread ends the run in place, as the death test below shows. Here
    // it comes from a detached worker thread, so the loop's end can be watched through
    // wait_for_end.
    auto caller = spawn_named_thread("restarter", std::nullopt,
                                     [handle = app->app()] { restart_application(handle); });
    ASSERT_TRUE(caller);
    detach_thread(std::move(*caller));
    // The restart's exit request carries RESTART_EXIT_CODE, which the run-event log shows as
    // 2147483647. The veto does not hold it.
    EXPECT_EQ(app->wait_for_end(), RESTART_EXIT_CODE);
    EXPECT_EQ(app->sim().restart_count(), 1);
    EXPECT_THAT(run_events,
                ElementsAre("ready", "exit 3", "exit -1", "exit 2147483647", "ended 2147483647"));
    // The sim keeps each exit request with whether it was vetoed, one per line of the run-event
    // log after "ready".
    const auto requests = app->sim().exit_requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[0].vetoed);
    EXPECT_TRUE(requests[1].vetoed);
    EXPECT_FALSE(requests[2].vetoed);
}

// With no veto, the page's exit code 5 goes through the request to the end of the loop and is what
// wait_for_end returns.
TEST_F(AppTest, UnvetoedPageExitEndsTheLoopWithItsCode) {
    start();
    EXPECT_EQ(call("plugin:process|exit", R"({"code":5})"), CommandResult("null"));
    EXPECT_EQ(app->wait_for_end(), 5);
    EXPECT_THAT(run_events, ElementsAre("ready", "exit 5", "ended 5"));
}

// The exit command refuses 2147483647 (the restart code), 2147483648 (past the 32-bit range), 1.5,
// the string "0" and a missing code. -2147483648, the lowest 32-bit value, is taken and then
// vetoed like any exit.
TEST_F(AppTest, PageExitNeverCarriesTheRestartCode) {
    veto_exits = true;
    start();
    // Every one of these is refused before any exit request: the restart code would pass the veto.
    for (const char* args : {R"({"code":2147483647})", R"({"code":2147483648})", R"({"code":1.5})",
                             R"({"code":"0"})", R"({})"}) {
        SCOPED_TRACE(args);
        const CommandResult result = call("plugin:process|exit", args);
        ASSERT_FALSE(result.has_value());
        EXPECT_THAT(result.error().message, ::testing::HasSubstr("invalid args `code`"));
    }
    // No exit request was raised at all, so the refusals happen while the arguments are read,
    // before the veto could be asked.
    EXPECT_TRUE(app->sim().exit_requests().empty());
    EXPECT_EQ(call("plugin:process|exit", R"({"code":-2147483648})"), CommandResult("null"));
    // The accepted exit was vetoed, so the loop keeps running and no restart is counted.
    EXPECT_FALSE(app->wait_for_end(std::chrono::milliseconds(50)));
    EXPECT_EQ(app->sim().restart_count(), 0);
    EXPECT_THAT(run_events, ElementsAre("ready", "exit -2147483648"));
}

// The page's restart is sent with sim().call and its reply discarded; the loop still ends with the
// restart code although every exit is vetoed.
TEST_F(AppTest, PageRestartEndsTheLoopForARelaunchDespiteTheVeto) {
    veto_exits = true;
    start();
    (void)app->sim().call({.key = "plugin:process|restart"});
    EXPECT_EQ(app->wait_for_end(), RESTART_EXIT_CODE);
    EXPECT_EQ(app->sim().restart_count(), 1);
}

TEST_F(AppTest, EventsReachOnlySubscribedWebviewsAndEveryNativeListener) {
    start([](ApplicationBuilder& builder) {
        // Replaces the default setup step. The two tabs sit below an 87-pixel strip: 87 + 513 =
        // 600, the window's height.
        set_setup_step(builder, [](const AppHandle& handle) -> host::Status {
            if (auto made = make_main_window(handle); !made)
                return std::unexpected(made.error());
            auto window = find_window_by_label(handle, "main");
            for (const char* label : {"tab-1", "tab-2"}) {
                auto webview = add_child_webview(
                    *window, webview_builder(label, *parse_url("https://erp.example.com/")),
                    {0, 87}, {800, 513});
                if (!webview)
                    return std::unexpected(webview.error());
            }
            return {};
        });
    });
    std::vector<std::string> native;
    std::mutex native_mutex;
    // The native listener is told of every emit of the name, whatever the pages subscribe to. The
    // vector is guarded because the test reads it under the same lock the listener takes.
    listen_native_event(app->app(), "tab:created",
                        [&](std::string_view event, std::string_view payload) {
                            std::lock_guard lock(native_mutex);
                            native.push_back(std::string(event) + " " + std::string(payload));
                        });
    // listen answers with the handler id it was given. main subscribes to tab:created, while tab-1
    // subscribes only to tab:closed.
    EXPECT_EQ(call("plugin:event|listen", R"({"event":"tab:created","handler":7})"),
              CommandResult("7"));
    EXPECT_EQ(call("plugin:event|listen", R"({"event":"tab:closed","handler":8})", "tab-1"),
              CommandResult("8"));

    // The payload is sent with spaces after its colons and arrives compact, showing it is parsed
    // and dumped again rather than passed on as text.
    ASSERT_TRUE(emit_event_to_all(app->app(), "tab:created", R"({"id": "a", "title":"Nova aba"})"));
    // sync lets queued deliveries finish before the web view records are read.
    ASSERT_TRUE(app->sim().sync());
    const auto chrome = app->sim().webview("main");
    ASSERT_EQ(chrome->events.size(), 1u);
    EXPECT_EQ(chrome->events[0].event, "tab:created");
    EXPECT_EQ(chrome->events[0].payload, R"({"id":"a","title":"Nova aba"})");
    // A page receives an event as a script that calls the dispatch function only if
    // window.__HOST__ exists.
    EXPECT_EQ(
        chrome->scripts.back(),
        R"(window.__HOST__ && window.__HOST__.event.__dispatch("tab:created", {"id":"a","title":"Nova aba"});)");
    // tab-1 subscribed only to tab:closed and tab-2 to nothing, so neither gets a tab:created
    // event or any script.
    EXPECT_TRUE(app->sim().webview("tab-1")->events.empty());
    EXPECT_TRUE(app->sim().webview("tab-2")->scripts.empty());
    {
        std::lock_guard lock(native_mutex);
        EXPECT_THAT(native, ElementsAre(R"(tab:created {"id":"a","title":"Nova aba"})"));
    }

    // Unlistening handler 7 leaves main's count at one after the next emit.
    EXPECT_EQ(call("plugin:event|unlisten", R"({"event":"tab:created","eventId":7})"),
              CommandResult("null"));
    ASSERT_TRUE(emit_event_to_all(app->app(), "tab:created", "1"));
    ASSERT_TRUE(app->sim().sync());
    EXPECT_EQ(app->sim().webview("main")->events.size(), 1u);

    // A new document in the tab starts without the old page's subscriptions.
    app->sim().fire_page_load("tab-1", PageLoadKind::Started,
                              *parse_url("https://other.example.com/"));
    // tab-1's tab:closed subscription was dropped by the Started page load above, so this emit
    // reaches it no more.
    ASSERT_TRUE(emit_event_to_all(app->app(), "tab:closed", "\"a\""));
    ASSERT_TRUE(app->sim().sync());
    EXPECT_TRUE(app->sim().webview("tab-1")->events.empty());

    // A name outside the allowed characters, or a payload that is not JSON, never reaches a page.
    EXPECT_FALSE(emit_event_to_all(app->app(), "tab created", "1"));
    EXPECT_FALSE(emit_event_to_all(app->app(), "tab:closed", "1); alert(1"));
    EXPECT_FALSE(call("plugin:event|listen", R"({"event":"bad name","handler":1})"));
    ASSERT_TRUE(app->sim().sync());
    EXPECT_TRUE(app->sim().webview("tab-1")->scripts.empty());
}

// Accepted names use letters, digits and the marks ':', '/', '_' and '-'. The empty name, a space,
// '.', non-ASCII letters and a quote are all refused.
TEST(EventNameTest, LettersDigitsAndFourMarks) {
    for (const char* good : {"tab:created", "chrome:theme-changed", "update:available", "a/b_c-9"})
        EXPECT_TRUE(is_valid_event_name(good)) << good;
    for (const char* bad : {"", "tab created", "tab.created", "ção", "a\"b"})
        EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

TEST_F(AppTest, WindowEventsReachTheAppHandlerThenListenersAndAVetoedCloseKeepsTheWindow) {
    std::vector<std::string> seen;  // main thread only
    start([&](ApplicationBuilder& builder) {
        // The app-wide handler sees events of every window. It logs resizes with their width and
        // vetoes every close request.
        set_window_event_handler(builder, [&](const Window& window, const WindowEvent& event) {
            if (event.kind() == WindowEventKind::Resized)
                seen.push_back("app resized " + window_label(window) + " " +
                               std::to_string(event.size().width));
            if (event.kind() == WindowEventKind::CloseRequested) {
                seen.push_back("app close");
                veto_window_close(event);
            }
        });
    });
    auto window = find_window_by_label(app->app(), "main");
    ASSERT_TRUE(window);
    add_window_event_listener(*window, [&](const WindowEvent& event) {
        if (event.kind() == WindowEventKind::Resized)
            seen.push_back("listener resized " + std::to_string(event.size().height));
    });
    app->sim().resize_window("main", {1024, 700});
    // request_close returns false because the app handler vetoed it, and the window is still found
    // by its label.
    EXPECT_FALSE(app->sim().request_close("main"));
    EXPECT_TRUE(find_window_by_label(app->app(), "main"));
    ASSERT_TRUE(app->sim().sync());
    // For one resize, the app handler runs before the window's own listener. The close comes last,
    // after both resize lines.
    EXPECT_THAT(seen, ElementsAre("app resized main 1024", "listener resized 700", "app close"));
    // The window's inner size takes the resized 1024x700.
    EXPECT_EQ(window_inner_size(*window), (PhysicalSize{1024, 700}));
}

// The main window's own web view has the window's label, so "main" is found both ways. A child web
// view is found only as a web view.
TEST_F(AppTest, FindByLabelSeesWindowWithChildrenAndCloseUnregistersAChild) {
    start();
    auto window = find_window_by_label(app->app(), "main");
    auto tab =
        add_child_webview(*window, webview_builder("tab-x", *parse_url("https://erp.example.com/")),
                          {0, 87}, {800, 513});
    ASSERT_TRUE(tab);
    EXPECT_TRUE(find_window_by_label(app->app(), "main"));
    EXPECT_TRUE(find_webview_by_label(app->app(), "main"));
    EXPECT_TRUE(find_webview_by_label(app->app(), "tab-x"));
    EXPECT_FALSE(find_window_by_label(app->app(), "tab-x"));
    // A second web view labelled "tab-x" is refused, since labels are unique.
    EXPECT_FALSE(add_child_webview(
        *window, webview_builder("tab-x", *parse_url("https://a.example/")), {}, {}));

    // Closing unregisters the child while the sim keeps its record, marked closed. A later call
    // through the old handle fails with WebviewNotFound.
    ASSERT_TRUE(close_webview(*tab));
    ASSERT_TRUE(app->sim().sync());
    EXPECT_FALSE(find_webview_by_label(app->app(), "tab-x"));
    EXPECT_TRUE(app->sim().webview("tab-x")->closed);
    auto late = show_webview(*tab);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, ErrorKind::WebviewNotFound);
}

TEST_F(AppTest, PageHandlersRunOnTheMainThreadAndScriptResultsComeBack) {
    std::vector<std::string> seen;  // main thread only
    // handle is set after start but captured by reference, so the handlers that run later see it.
    AppHandle handle;
    start();
    handle = app->app();
    auto window = find_window_by_label(handle, "main");
    auto builder = webview_builder("tab-1", *parse_url("https://erp.example.com/"));
    set_title_change_handler(builder, [&](const Webview& webview, std::string title) {
        seen.push_back((is_main_thread(handle) ? "main " : "other ") + webview_label(webview) +
                       " title " + title);
    });
    set_page_load_handler(builder, [&](const Webview&, const PageLoadEvent& event) {
        seen.push_back(
            std::string(event.kind == PageLoadKind::Finished ? "finished " : "started ") +
            event.url.str());
    });
    set_new_window_handler(builder, [&](const Url& url, const NewWindowFeatures&) {
        seen.push_back("new window " + url.str());
        return NewWindowResponse::deny();
    });
    ASSERT_TRUE(add_child_webview(*window, std::move(builder), {0, 87}, {800, 513}));
    // The sim answers the theme script with the JSON text "dark" in quotes and any other script
    // with null.
    app->sim().set_script_results("tab-1", [](const std::string& script) {
        return script == "document.documentElement.dataset.theme" ? std::string("\"dark\"")
                                                                  : std::string("null");
    });
    app->sim().fire_title_change("tab-1", "Pedidos");
    app->sim().fire_page_load("tab-1", PageLoadKind::Finished,
                              *parse_url("https://erp.example.com/pedidos"));
    // The new-window handler's deny is the response the sim receives back.
    const auto response =
        app->sim().fire_new_window("tab-1", *parse_url("https://erp.example.com/novo"));
    EXPECT_EQ(response.kind, NewWindowResponse::Kind::Deny);

    // The result callback comes later; get() blocks until it is set. The callback sends "off main"
    // if it did not run on the main thread.
    std::promise<std::string> result;
    auto webview = find_webview_by_label(handle, "tab-1");
    ASSERT_TRUE(eval_script_with_result(
        *webview, "document.documentElement.dataset.theme",
        [&](std::string json) { result.set_value(is_main_thread(handle) ? json : "off main"); }));
    EXPECT_EQ(result.get_future().get(), "\"dark\"");
    // The web view's recorded address follows the Finished page load.
    EXPECT_EQ(app->sim().webview("tab-1")->url, "https://erp.example.com/pedidos");
    ASSERT_TRUE(app->sim().sync());
    // The title line starts with "main", showing it ran on the main thread; the other two handlers
    // log in the order they were fired.
    EXPECT_THAT(seen,
                ElementsAre("main tab-1 title Pedidos", "finished https://erp.example.com/pedidos",
                            "new window https://erp.example.com/novo"));
}

TEST_F(AppTest, TrayPicksAndSecondLaunchReachTheirHandlersOnTheMainThread) {
    std::vector<std::string> seen;
    AppHandle handle;
    start([&](ApplicationBuilder& builder) {
        register_plugin(
            builder, init_single_instance_plugin(
                         [&](const AppHandle& app, std::vector<std::string> args, std::string cwd) {
                             seen.push_back("second " + std::to_string(args.size()) + " " + cwd +
                                            (is_main_thread(app) ? " main" : ""));
                         }));
    });
    handle = app->app();
    // The identifier is the one the test context gives the single-instance facility.
    EXPECT_EQ(app->sim().single_instance_identifier(), "com.kiv.test");
    auto open = create_menu_item(handle, "tray-open", "Abrir", true, std::nullopt);
    auto separator = create_menu_separator(handle);
    auto quit = create_menu_item(handle, "tray-quit", "Sair", true, std::nullopt);
    ASSERT_TRUE(open && separator && quit);
    auto menu = create_menu(handle, {*open, *separator, *quit});
    ASSERT_TRUE(menu);
    TrayIconBuilder tray;
    tray.icon = default_window_icon(handle);
    tray.menu = *menu;
    tray.tooltip = "KIV";
    tray.on_menu_event = [&](const AppHandle& app, const MenuEvent& event) {
        seen.push_back("menu " + event.id + (is_main_thread(app) ? " main" : ""));
    };
    tray.on_icon_event = [&](const AppHandle&, const TrayIconEvent& event) {
        seen.push_back(event.kind == TrayIconEvent::Kind::Click ? "click" : "other");
    };
    auto icon = create_tray_icon(handle, std::move(tray));
    ASSERT_TRUE(icon);
    app->sim().pick_tray_menu("tray-open");
    app->sim().fire_tray_icon_event(
        {TrayIconEvent::Kind::Click, MouseButton::Left, MouseButtonState::Up});
    // Two arguments and the working directory reach the handler, which logs "second 2 /tmp main".
    app->sim().second_launch({"kiv", "--x"}, "/tmp");
    ASSERT_EQ(app->sim().trays().size(), 1u);
    EXPECT_EQ(app->sim().trays()[0].tooltip, "KIV");
    // The separator counts as one of the three menu entries.
    EXPECT_EQ(app->sim().trays()[0].menu->entries.size(), 3u);
    EXPECT_THAT(seen, ElementsAre("menu tray-open main", "click", "second 2 /tmp main"));

    // fail makes the sim refuse requests of that kind, and the matching create call returns an
    // error.
    app->sim().fail(sim::Request::TrayIcon);
    EXPECT_FALSE(create_tray_icon(handle, TrayIconBuilder{}));
    app->sim().fail(sim::Request::MenuItem);
    EXPECT_FALSE(create_menu_item(handle, "x", "x", true, std::nullopt));
}

// A facility's page scripts reach every web view after the context's own, and only when the
// facility brings them: the link opener's page script is there with its switch on, and only then.
TEST(BuildTest, FacilityPageScriptsFollowTheContextsInEveryWebView) {
    for (const bool link_script : {true, false}) {
        auto builder = create_application_builder();
        register_plugin(builder, init_link_opener_plugin(link_script));
        register_plugin(builder, init_process_plugin());
        auto context = sim::make_test_context();
        // Marks the context's own script so it can be told from the facility's, which must come
        // after it.
        context.page_scripts = {"/* the context's */"};
        sim::TestApp app(std::move(builder), std::move(context));
        ASSERT_TRUE(app.wait_until_ready());
        ASSERT_TRUE(make_main_window(app.app()));
        auto window = find_window_by_label(app.app(), "main");
        ASSERT_TRUE(window);
        ASSERT_TRUE(add_child_webview(
            *window, webview_builder("tab-1", *parse_url("https://erp.example.com/")), {0, 87},
            {800, 513}));
        for (const char* label : {"main", "tab-1"}) {
            const auto scripts = app.sim().webview(label)->page_scripts;
            // Each web view, the main one and the child, gets two scripts with the link opener's
            // script on and one with it off.
            ASSERT_EQ(scripts.size(), link_script ? 2U : 1U) << label;
            EXPECT_EQ(scripts[0], "/* the context's */") << label;
            if (link_script) {
                // The link opener's script is recognized by the command key it calls.
                EXPECT_NE(scripts[1].find("plugin:opener|open_url"), std::string::npos) << label;
            }
        }
    }
}

TEST(BuildTest, FailingFacilityOrBackendRequestFailsTheBuild) {
    // Prepared before the TestApp exists, so the failure applies to the app built next.
    sim::prepare()->fail(sim::Request::SingleInstance);
    auto builder = create_application_builder();
    register_plugin(builder, init_single_instance_plugin({}));
    sim::TestApp app(std::move(builder), sim::make_test_context());
    // A build that fails still ends the run, and wait_for_end reports an end.
    EXPECT_TRUE(app.wait_for_end());
    ASSERT_TRUE(app.build_error());
    EXPECT_EQ(describe_host_error(*app.build_error()), "sim: single instance failed");
}

using AppDeathTest = AppTest;

TEST_F(AppDeathTest, FailedSetupWritesItsLineAndEndsWithStatus101) {
    // The threadsafe style runs the child by re-executing the test binary instead of forking a
    // process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with status 101 and write the setup error after the "Failed to setup
    // app:" prefix.
    EXPECT_EXIT(
        {
            sim::prepare()->fail(sim::Request::CreateWindow);
            auto builder = create_application_builder();
            set_setup_step(builder, [](const AppHandle& handle) -> host::Status {
                if (auto made = make_main_window(handle); !made)
                    return std::unexpected(made.error());
                return {};
            });
            sim::TestApp failing(std::move(builder), sim::make_test_context());
            failing.wait_for_end(std::chrono::seconds(30));
        },
        ::testing::ExitedWithCode(101), "Failed to setup app: sim: create window failed");
}

// exit_process ends the process with code 0 from inside the command handler. If it returned, the
// child would sleep 30 s and leave the block, and EXPECT_EXIT would fail.
TEST_F(AppDeathTest, ExitProcessEndsAtOnceFromAnyThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start([](ApplicationBuilder& builder) {
                set_command_handler(builder, [](const CommandCall& call) {
                    if (call.name() != "quit_app")
                        return false;
                    print_to_stderr("quitting now");
                    exit_process(0);
                });
            });
            (void)app->sim().call({.key = "quit_app"});
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        ::testing::ExitedWithCode(0), "quitting now");
}

// veto_exits is set inside the child process. A restart on the main thread still ends it with
// status 0 and no stderr text required.
TEST_F(AppDeathTest, RestartOnTheMainThreadEndsTheRunInPlace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            veto_exits = true;
            start([](ApplicationBuilder& builder) {
                set_command_handler(builder, [](const CommandCall& call) {
                    if (call.name() != "restart_now")
                        return false;
                    restart_application(call.app());
                });
            });
            (void)app->sim().call({.key = "restart_now"});
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        ::testing::ExitedWithCode(0), "");
}

// The sim records each stderr line as written, non-ASCII text included.
TEST_F(AppTest, StderrLinesAreRecorded) {
    start();
    print_to_stderr("apply_layout: janela principal não encontrada");
    EXPECT_THAT(app->sim().stderr_lines(),
                ::testing::Contains("apply_layout: janela principal não encontrada"));
}

}  // namespace

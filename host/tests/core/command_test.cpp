// The command path on the sim: access check first, shell commands and their not-found answer,
// facility commands, one answer per call, and the argument table.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/backend.hpp"
#include "host/host.hpp"
#include "host/sim.hpp"

namespace {

using namespace host;

// An application with a main window and a shell command handler chosen by the test.
struct CommandTest : ::testing::Test {
    // Built by start, so each test picks its own command handler and access policy first.
    std::unique_ptr<sim::TestApp> app;
    // Adds the process and link opener facilities and a setup step for an 800x600 main window. An
    // empty handler installs no shell command handler. The access policy defaults to allowing
    // everything; passing nullptr leaves the context with none.
    void start(CommandHandler handler,
               std::shared_ptr<const AccessPolicy> access = sim::allow_all_access()) {
        auto builder = create_application_builder();
        register_plugin(builder, init_process_plugin());
        register_plugin(builder, init_link_opener_plugin(true));
        set_setup_step(builder, [](const AppHandle& handle) -> host::Status {
            auto window = create_webview_window(
                handle, WindowConfig{"main", "index.html", "Test", {800, 600}, true, false});
            if (!window)
                return std::unexpected(window.error());
            return {};
        });
        if (handler)
            set_command_handler(builder, std::move(handler));
        auto context = sim::make_test_context(std::move(access));
        app = std::make_unique<sim::TestApp>(std::move(builder), std::move(context));
        ASSERT_TRUE(app->wait_until_ready());
    }
    // Unlike the app fixture's call, a missing reply is also flagged as a test failure, then still
    // turned into a Failed error.
    CommandResult call(std::string key, std::string args = "{}", std::string webview = "main") {
        auto reply = app->sim().invoke(std::move(key), std::move(args), std::move(webview));
        EXPECT_TRUE(reply) << "no reply";
        return reply.value_or(host::host_error(host::ErrorKind::Failed, "no reply"));
    }
};

// The handler returns false for names it does not take. The match is case-sensitive, so
// "Get_App_Config" gets a not-found error that names it.
TEST_F(CommandTest, ShellCommandIsAnsweredAndUnknownNameGetsCommandNotFoundNamingIt) {
    start([](const CommandCall& call) {
        if (call.name() != "get_app_config")
            return false;
        respond_to_command(call, std::string(R"({"name":"x"})"));
        return true;
    });
    EXPECT_EQ(call("get_app_config"), CommandResult(R"({"name":"x"})"));
    const auto missing = call("Get_App_Config");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("Get_App_Config"), std::string::npos)
        << missing.error().message;
    EXPECT_NE(missing.error().message.find("not found"), std::string::npos)
        << missing.error().message;
}

// With no policy, a shell command and two facility commands are each refused with "not allowed"
// naming the key. The arguments would suit plugin:event|listen, so only the missing policy refuses
// it.
TEST_F(CommandTest, WithoutAccessPolicyEveryCallIsRefusedBeforeAnyHandler) {
    bool reached = false;
    start(
        [&](const CommandCall& call) {
            reached = true;
            respond_to_command(call, std::string("null"));
            return true;
        },
        nullptr);
    for (const char* key : {"get_app_config", "plugin:event|listen", "plugin:window|minimize"}) {
        const auto reply = call(key, R"({"event":"tab:created","handler":1})");
        ASSERT_FALSE(reply) << key;
        EXPECT_NE(reply.error().message.find(key), std::string::npos) << reply.error().message;
        EXPECT_NE(reply.error().message.find("not allowed"), std::string::npos)
            << reply.error().message;
    }
    EXPECT_FALSE(reached);
}

TEST_F(CommandTest, AccessRuleSeesCallerAndRefusalNeverReachesTheHandler) {
    std::vector<std::string> seen;
    bool reached = false;
    // The rule records key@window-label with local or remote and the page address, and allows only
    // the key "allowed".
    auto access = sim::make_access_policy([&](const CallerInfo& caller, std::string_view key) {
        seen.push_back(std::string(key) + "@" + std::string(caller.window_label) +
                       (caller.local ? ":local" : ":remote") +
                       (caller.page_url ? ":" + caller.page_url->str() : ""));
        return key == "allowed";
    });
    start(
        [&](const CommandCall& call) {
            reached = true;
            respond_to_command(call, std::string("null"));
            return true;
        },
        access);
    EXPECT_FALSE(call("refused"));
    EXPECT_FALSE(reached);
    EXPECT_EQ(call("allowed"), CommandResult("null"));
    EXPECT_TRUE(reached);
    // A call from a remote page address, sent and awaited directly through the sim.
    auto remote =
        app->sim().call_and_wait({.key = "allowed", .page_url = "https://erp.example.com/x"});
    ASSERT_TRUE(remote);
    // Three checks for three calls: the rule runs before the handler even for the refused one. A
    // default call comes from main's local page.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "refused@main:local:kiv://localhost/index.html");
    EXPECT_EQ(seen[2], "allowed@main:remote:https://erp.example.com/x");
}

// The rule logs scheme|host|port, using 0 for a missing port and "none" for a missing address.
TEST_F(CommandTest, CallerAddressIsReadLeniently) {
    std::vector<std::string> hosts;
    auto access = sim::make_access_policy([&](const CallerInfo& caller, std::string_view) {
        hosts.push_back(caller.page_url
                            ? caller.page_url->scheme() + "|" + caller.page_url->host() + "|" +
                                  std::to_string(caller.page_url->port().value_or(0))
                            : "none");
        return true;
    });
    start(
        [](const CommandCall& call) {
            respond_to_command(call, std::string("null"));
            return true;
        },
        access);
    // Addresses a browser reports as they are, which the strict grammar refuses for their stray
    // "%": the scheme, host and port still reach the rules.
    for (const char* address :
         {"http://127.0.0.1:8080/search?q=100%", "http://127.0.0.1:8080/a%zz/b",
          "http://127.0.0.1:8080/x#50%", "http://127.0.0.1:8080/%"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(parse_url(address).has_value())
            << "a strict parse takes it; the case shows nothing";
        ASSERT_TRUE(app->sim().call_and_wait({.key = "x", .page_url = address, .local = false}));
        EXPECT_EQ(hosts.back(), "http|127.0.0.1|8080");
    }
}

TEST_F(CommandTest, OversizeArgumentsAreRefusedAfterTheAccessCheck) {
    bool reached = false;
    std::vector<bool>
        on_main;  // large texts are parsed elsewhere, yet the handler runs on the main thread
    auto access = sim::make_access_policy(
        [](const CallerInfo&, std::string_view key) { return key == "allowed"; });
    start(
        [&](const CommandCall& call) {
            reached = true;
            on_main.push_back(is_main_thread(call.app()) && call.arguments().contains("a"));
            respond_to_command(call, std::string("null"));
            return true;
        },
        access);
    // 4 << 20 = 4194304, the 4 MiB limit, counted in UTF-16 units.
    const std::size_t limit = std::size_t{4} << 20;
    // Wraps the repeated unit in {"a":"..."}. The wrapper adds 8 units: 6 before the text and 2
    // after it.
    const auto text_of = [](std::size_t units, const std::string& unit) {
        std::string text = R"({"a":")";
        for (std::size_t i = 0; i < units; ++i)
            text += unit;
        return text + "\"}";
    };
    // limit + 8 units, just over the limit.
    const std::string over = text_of(limit, "a");
    // The oversize text sent to a refused key still gets "not allowed": the access check comes
    // before the size check.
    const auto refused = call("refused", over);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("not allowed"), std::string::npos)
        << refused.error().message;
    const auto oversize = call("allowed", over);
    ASSERT_FALSE(oversize);
    EXPECT_NE(oversize.error().message.find("over the 4 MiB limit"), std::string::npos)
        << oversize.error().message;
    // limit/2 emoji at 2 units each is exactly limit units, plus the 8 of the wrapper, so it is
    // over. Its 4-byte emoji would make it 8 MiB in bytes; the limit counts units.
    EXPECT_FALSE(call("allowed", text_of(limit / 2, "😀")));
    EXPECT_FALSE(reached);
    // A text large enough to be parsed away from the main thread, and a small one.
    EXPECT_EQ(call("allowed", text_of(200 * 1024, "a")), CommandResult("null"));
    EXPECT_EQ(call("allowed", text_of(10, "é")), CommandResult("null"));
    // Both accepted calls reached the handler on the main thread, and each could read its "a"
    // argument.
    EXPECT_EQ(on_main, std::vector<bool>(2, true));
}

TEST(PageCallText, IsCountedInUtf16CodeUnits) {
    // As a page counts a string's length: "é" is two bytes but one unit, "😀" four bytes and two.
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0}, {"abc", 3}, {"é", 1}, {"ação", 4}, {"😀", 2}, {"a😀é✓", 5}, {"\x80", 0},
    };
    for (const auto& [text, units] : cases)
        EXPECT_EQ(detail::utf16_length(text), units) << text;
}

TEST_F(CommandTest, OnlyTheFirstAnswerCountsAndAnUnansweredCallStillGetsOne) {
    std::optional<CommandCall> kept;
    start([&](const CommandCall& call) {
        if (call.name() == "twice") {
            // Only the first response, "1", reaches the caller; the later two are dropped and
            // answered() is true.
            respond_to_command(call, std::string("1"));
            respond_to_command(call, std::string("2"));
            respond_to_command(call, host_error(ErrorKind::Failed, "3"));
            EXPECT_TRUE(call.answered());
            return true;
        }
        if (call.name() == "async") {
            // The body runs as a detached task that answers for the call; its second response is
            // dropped like the ones above.
            detach_task(spawn_command_future(call, [](const CommandCall& c) {
                respond_to_command(c, std::string("\"from worker\""));
                respond_to_command(c, std::string("\"again\""));
            }));
            return true;
        }
        // An exception thrown in the task comes back as an error carrying its message.
        if (call.name() == "throws") {
            detach_task(spawn_command_future(
                call, [](const CommandCall&) { throw std::runtime_error("bad state"); }));
            return true;
        }
        // A task that returns without answering still makes the call fail, with an error naming
        // "forgotten".
        if (call.name() == "forgotten") {
            detach_task(spawn_command_future(call, [](const CommandCall&) {}));
            return true;
        }
        return false;
    });
    EXPECT_EQ(call("twice"), CommandResult("1"));
    EXPECT_EQ(call("async"), CommandResult("\"from worker\""));
    const auto thrown = call("throws");
    ASSERT_FALSE(thrown);
    EXPECT_NE(thrown.error().message.find("bad state"), std::string::npos);
    const auto forgotten = call("forgotten");
    ASSERT_FALSE(forgotten);
    EXPECT_NE(forgotten.error().message.find("forgotten"), std::string::npos);
    // The sim's answer log holds one entry for "twice", so the dropped responses were never sent.
    std::size_t twice_answers = 0;
    for (const auto& answer : app->sim().answers())
        twice_answers += answer.key == "twice";
    EXPECT_EQ(twice_answers, 1u);
}

// One row of the table below: whether each of the three readings accepts the argument, and the
// value it yields.
struct ArgumentCase {
    const char* args;
    bool text_ok;       // read as text
    bool optional_ok;   // read as optional text
    bool number_ok;     // read as an unsigned 64-bit whole number
    const char* value;  // the value read where it is accepted ("" for none)
};

// The acceptance table, one row per argument form, read all three ways.
TEST_F(CommandTest, ArgumentKindsAcceptExactlyTheirForms) {
    // Text accepts only JSON strings, the empty string included. Optional text also accepts a
    // missing v or null. The number accepts only non-negative integer literals up to
    // 18446744073709551615. 2.0 and 1e3 are refused although their values are whole, and so are
    // -1, 1.5, true, [1] and any value past that maximum.
    const ArgumentCase cases[] = {
        {R"({})", false, true, false, ""},
        {R"({"v":null})", false, true, false, ""},
        {R"({"v":true})", false, false, false, ""},
        {R"({"v":-1})", false, false, false, ""},
        {R"({"v":1.5})", false, false, false, ""},
        {R"({"v":2.0})", false, false, false, ""},
        {R"({"v":1e3})", false, false, false, ""},
        {R"({"v":"2"})", true, true, false, "2"},
        {R"({"v":0})", false, false, true, "0"},
        {R"({"v":18446744073709551615})", false, false, true, "18446744073709551615"},
        {R"({"v":18446744073709551616})", false, false, false, ""},
        {R"({"v":[1]})", false, false, false, ""},
        {R"({"v":""})", true, true, false, ""},
    };
    // Reads v all three ways and reports each result in one JSON reply, so a single call checks a
    // whole row.
    start([](const CommandCall& call) {
        nlohmann::json reply = nlohmann::json::object();
        if (auto text = read_command_argument<std::string>(call, "v")) {
            reply["text"] = *text;
        } else {
            reply["text_error"] = describe_host_error(text.error());
            EXPECT_EQ(text.error().kind, ErrorKind::InvalidArgument);
        }
        if (auto opt = read_command_argument<std::optional<std::string>>(call, "v")) {
            // An absent or null optional is written as "", so only the key's presence tells
            // acceptance.
            reply["optional"] = opt->value_or("");
        }
        if (auto number = read_command_argument<std::uint64_t>(call, "v")) {
            reply["number"] = std::to_string(*number);
        } else {
            reply["number_error"] = describe_host_error(number.error());
        }
        respond_to_command(call, reply.dump());
        return true;
    });
    for (const auto& c : cases) {
        const auto reply = call("read", c.args);
        ASSERT_TRUE(reply) << c.args;
        const auto got = nlohmann::json::parse(*reply);
        EXPECT_EQ(got.contains("text"), c.text_ok) << c.args;
        EXPECT_EQ(got.contains("optional"), c.optional_ok) << c.args;
        EXPECT_EQ(got.contains("number"), c.number_ok) << c.args;
        if (c.text_ok) {
            EXPECT_EQ(got["text"], c.value) << c.args;
        }
        if (c.number_ok) {
            EXPECT_EQ(got["number"], c.value) << c.args;
        }
        // A refused text read names both the command `read` and the argument `v`.
        if (!c.text_ok) {
            const std::string error = got["text_error"];
            EXPECT_NE(error.find("`read`"), std::string::npos) << error;
            EXPECT_NE(error.find("`v`"), std::string::npos) << error;
        }
    }
}

TEST_F(CommandTest, MissingStateNamesTheCommandAndStoredStateIsFound) {
    struct Shared {
        int value = 7;
    };
    start([](const CommandCall& call) {
        // Before any state of this type is stored, the lookup fails with MissingState. That error
        // is passed on as the reply and names the command.
        auto state = command_managed_state<Shared>(call);
        if (!state) {
            EXPECT_EQ(state.error().kind, ErrorKind::MissingState);
            respond_to_command(call, std::unexpected(state.error()));
        } else {
            respond_to_command(call, std::to_string((*state)->value));
        }
        return true;
    });
    const auto before = call("get_state");
    ASSERT_FALSE(before);
    EXPECT_NE(before.error().message.find("get_state"), std::string::npos);
    EXPECT_EQ(lookup_managed_state<Shared>(app->app()), nullptr);
    // Only the first state of a type is stored. The second manage_state is refused, and the stored
    // value stays 7.
    EXPECT_TRUE(manage_state(app->app(), std::make_shared<Shared>()));
    EXPECT_FALSE(manage_state(app->app(), std::make_shared<Shared>(Shared{9})));
    EXPECT_EQ(lookup_managed_state<Shared>(app->app())->value, 7);
    EXPECT_EQ(call("get_state"), CommandResult("7"));
}

TEST_F(CommandTest, WindowFacilityCarriesOutRequestsOnTheNamedWindow) {
    start({});
    // The window starts unmaximized; the toggle below flips it, and the next query reports true.
    EXPECT_EQ(call("plugin:window|is_maximized", R"({"label":"main"})"), CommandResult("false"));
    EXPECT_EQ(call("plugin:window|toggle_maximize", R"({"label":"main"})"), CommandResult("null"));
    EXPECT_EQ(call("plugin:window|is_maximized", R"({"label":"main"})"), CommandResult("true"));
    EXPECT_EQ(call("plugin:window|minimize", R"({"label":"main"})"), CommandResult("null"));
    // start_dragging works with no label and is counted in the window's drag_count.
    EXPECT_EQ(call("plugin:window|start_dragging", "{}"), CommandResult("null"));
    EXPECT_EQ(call("plugin:window|inner_size", R"({"label":"main"})"),
              CommandResult(R"({"height":600,"width":800})"));
    EXPECT_EQ(call("plugin:app|version"), CommandResult("\"0.1.3\""));
    const auto record = app->sim().window("main");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->minimized);
    EXPECT_EQ(record->drag_count, 1);

    // An unknown window label fails with the label in the message. An unsupported facility command
    // is told apart from an unknown key by "not supported" versus "not found".
    const auto gone = call("plugin:window|hide", R"({"label":"other"})");
    ASSERT_FALSE(gone);
    EXPECT_NE(gone.error().message.find("other"), std::string::npos);
    const auto unsupported = call("plugin:menu|new");
    ASSERT_FALSE(unsupported);
    EXPECT_NE(unsupported.error().message.find("plugin:menu|new"), std::string::npos);
    EXPECT_NE(unsupported.error().message.find("not supported"), std::string::npos);
    const auto unknown = call("plugin:nothing|here");
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().message.find("not found"), std::string::npos);
}

TEST_F(CommandTest, EveryWindowCommandGivesItsReplyAndSendsItsOwnMessage) {
    start({});
    struct Case {
        const char* command;
        const char* reply;
        std::optional<WindowMessage> sent;
    };
    // The rows run in order on one window, so each state carries over: is_minimized is true after
    // minimize, toggle_maximize sends Maximize after the unmaximize, internal_toggle_maximize then
    // sends Unmaximize, and is_visible is false after hide. Queries send no message.
    const Case cases[] = {
        {"minimize", "null", WindowMessage::Minimize},
        {"is_minimized", "true", std::nullopt},
        {"unminimize", "null", WindowMessage::Unminimize},
        {"maximize", "null", WindowMessage::Maximize},
        {"is_maximized", "true", std::nullopt},
        {"unmaximize", "null", WindowMessage::Unmaximize},
        {"toggle_maximize", "null", WindowMessage::Maximize},
        {"internal_toggle_maximize", "null", WindowMessage::Unmaximize},
        {"hide", "null", WindowMessage::Hide},
        {"is_visible", "false", std::nullopt},
        {"show", "null", WindowMessage::Show},
        {"set_focus", "null", WindowMessage::SetFocus},
        {"start_dragging", "null", std::nullopt},
        {"scale_factor", "1.0", std::nullopt},
        {"inner_size", R"({"height":600,"width":800})", std::nullopt},
    };
    for (const Case& c : cases) {
        // The message count before the call, so each row checks only the messages it added.
        const std::size_t before = app->sim().window("main")->messages.size();
        EXPECT_EQ(call(std::string("plugin:window|") + c.command, R"({"label":"main"})"),
                  CommandResult(c.reply))
            << c.command;
        const auto messages = app->sim().window("main")->messages;
        if (c.sent) {
            ASSERT_EQ(messages.size(), before + 1) << c.command;
            EXPECT_EQ(messages.back(), *c.sent) << c.command;
        } else {
            EXPECT_EQ(messages.size(), before) << c.command;
        }
    }
    EXPECT_EQ(app->sim().window("main")->drag_count, 1);
    // close leaves the sim's window record in place, marked destroyed.
    EXPECT_EQ(call("plugin:window|close", R"({"label":"main"})"), CommandResult("null"));
    EXPECT_TRUE(app->sim().window("main")->destroyed);
}

// The scope allows every https address except those under the blocked host. The http, file and
// malformed addresses all fail, and only the one allowed address is opened.
TEST_F(CommandTest, OpenerOpensOnlyWhatTheScopeAllowsAndDoesNotDeny) {
    Scope scope;
    scope.allow.push_back({{"url", "https://*"}});
    scope.deny.push_back({{"url", "https://blocked.example/*"}});
    start({},
          sim::make_access_policy([](const CallerInfo&, std::string_view) { return true; }, scope));
    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"https://example.com/a"})"),
              CommandResult("null"));
    EXPECT_FALSE(call("plugin:opener|open_url", R"({"url":"http://example.com/"})"));
    EXPECT_FALSE(call("plugin:opener|open_url", R"({"url":"https://blocked.example/x"})"));
    EXPECT_FALSE(call("plugin:opener|open_url", R"({"url":"file:///etc/passwd"})"));
    EXPECT_FALSE(call("plugin:opener|open_url", R"({"url":"not a url"})"));
    EXPECT_EQ(app->sim().opened_urls(), std::vector<std::string>{"https://example.com/a"});
}

}  // namespace

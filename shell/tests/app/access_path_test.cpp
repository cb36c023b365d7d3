// The shell's access rules on the host's command path (sim backend): a refused call fails with
// the refusal before any handler, an allowed one reaches its handler or facility.
#include <gtest/gtest.h>

#include "app_context.hpp"
#include "host/host.hpp"
#include "host/sim.hpp"
#include "kiv/build_settings.hpp"

namespace {

using namespace host;

const std::string HOME = kiv::build::DEFAULT_HOME_URL;
const std::string WEB = kiv::build::WEB_DOMAIN;
const std::string HOSTING = kiv::build::HOSTING_APP_DOMAIN;
constexpr std::string_view APP_PAGE = "kiv://localhost/index.html";

// The main window with the chrome page, two tab web views (one labelled just "tab-") and a
// second window; every shell command answers null, so only the rules can refuse one.
class AccessPath : public ::testing::Test {
  protected:
    void SetUp() override {
        auto builder = create_application_builder();
        register_plugin(builder, init_link_opener_plugin(true));
        set_setup_step(builder, [](const AppHandle& app) -> host::Status {
            auto main = create_webview_window(
                app, WindowConfig{"main", "index.html", "KIV - ERP", {1200, 800}, true, false});
            if (!main)
                return std::unexpected(main.error());
            for (const char* label : {"tab-1", "tab-"}) {
                auto tab = add_child_webview(*main, webview_builder(label, *parse_url(HOME)),
                                             {0, 87}, {1200, 713});
                if (!tab)
                    return std::unexpected(tab.error());
            }
            auto other = create_webview_window(
                app, WindowConfig{"other", "index.html", "other", {400, 300}, true, true});
            if (!other)
                return std::unexpected(other.error());
            return {};
        });
        set_command_handler(builder, [this](const CommandCall& call) {
            reached_.push_back(call.name());
            respond_to_command(call, std::string("null"));
            return true;
        });
        app_ = std::make_unique<sim::TestApp>(
            std::move(builder), kiv::build_app_context(kiv::embedded_asset_table()).value());
        ASSERT_TRUE(app_->wait_until_ready());
    }

    CommandResult call(const std::string& key, const std::string& args, const std::string& webview,
                       std::string_view page, bool local) {
        auto reply = app_->sim().call_and_wait({.key = key,
                                                .args_json = args,
                                                .webview_label = webview,
                                                .page_url = std::string(page),
                                                .local = local});
        EXPECT_TRUE(reply) << key << ": no reply";
        return reply.value_or(host::host_error(host::ErrorKind::Failed, "no reply"));
    }

    std::unique_ptr<sim::TestApp> app_;
    std::vector<std::string> reached_;
};

bool refused(const CommandResult& reply) {
    return !reply &&
           reply.error().message.find("not allowed by the access rules") != std::string::npos;
}

TEST_F(AccessPath, EdgeCasesDecideOnTheCommandPath) {
    struct Case {
        std::string what, webview, page;
        bool local;
        std::vector<std::string> allowed, refused;
    };
    const std::vector<std::string> remote_allowed{"set_app_theme", "plugin:event|listen",
                                                  "plugin:window|internal_toggle_maximize"};
    const std::vector<std::string> remote_refused{"get_app_config", "plugin:window|start_dragging",
                                                  "plugin:opener|open_url"};
    const std::vector<std::string> all_refused{"set_app_theme", "plugin:event|listen",
                                               "get_app_config",
                                               "plugin:window|internal_toggle_maximize"};
    const Case cases[] = {
        {"chrome page",
         "main",
         std::string(APP_PAGE),
         true,
         {"get_app_config", "create_tab", "quit_app", "plugin:window|start_dragging",
          "plugin:window|internal_toggle_maximize", "plugin:window|is_maximized",
          "plugin:event|listen"},
         {"set_app_theme", "plugin:opener|open_path", "plugin:window|set_title"}},
        {"tab on http://localhost", "tab-1", "http://localhost:5173/", false, remote_allowed,
         remote_refused},
        {"tab on the home address", "tab-1", HOME, false, remote_allowed, remote_refused},
        {"home address with query and fragment", "tab-1", HOME + "?a=1#b", false, remote_allowed,
         remote_refused},
        {"tab under up. of the hosting domain", "tab-1", "https://x.up." + HOSTING + "/", false,
         remote_allowed, remote_refused},
        {"tab on another subdomain of the web domain",
         "tab-1",
         "https://app." + WEB + "/",
         false,
         {},
         all_refused},
        {"tab on https at 127.0.0.1", "tab-1", "https://127.0.0.1:8443/", false, {}, all_refused},
        {"tab outside every pattern", "tab-1", "https://evil.example/", false, {}, all_refused},
        {"web view labelled tab- alone",
         "tab-",
         HOME,
         false,
         {"set_app_theme"},
         {"get_app_config"}},
        {"application page in a tab",
         "tab-1",
         std::string(APP_PAGE),
         true,
         {"set_app_theme", "get_app_config", "plugin:window|start_dragging"},
         {"plugin:opener|open_path", "plugin:window|set_title"}},
        {"application page in another window",
         "other",
         std::string(APP_PAGE),
         true,
         {},
         all_refused},
    };
    for (const Case& c : cases) {
        for (const auto& key : c.allowed)
            EXPECT_FALSE(
                refused(call(key, R"({"event":"x","handler":1,"label":"main","theme":"dark"})",
                             c.webview, c.page, c.local)))
                << c.what << ": " << key;
        for (const auto& key : c.refused) {
            const std::size_t before = reached_.size();
            const auto reply = call(key, "{}", c.webview, c.page, c.local);
            EXPECT_TRUE(refused(reply))
                << c.what << ": " << key << " -> " << (reply ? *reply : reply.error().message);
            if (!reply) {
                EXPECT_NE(reply.error().message.find(key), std::string::npos)
                    << reply.error().message;
            }
            EXPECT_EQ(reached_.size(), before) << c.what << ": " << key << " reached the handler";
        }
    }
}

TEST_F(AccessPath, ChromePageOpensMailAndWebAddressesButNotFiles) {
    EXPECT_TRUE(call("plugin:opener|open_url", R"({"url":"mailto:contato@kiv.example"})", "main",
                     APP_PAGE, true));
    EXPECT_TRUE(call("plugin:opener|open_url", R"({"url":"https://www.kiv.example/ajuda"})", "main",
                     APP_PAGE, true));
    const auto file =
        call("plugin:opener|open_url", R"({"url":"file:///etc/passwd"})", "main", APP_PAGE, true);
    ASSERT_FALSE(file);
    EXPECT_FALSE(refused(file)) << file.error().message;
    EXPECT_EQ(
        app_->sim().opened_urls(),
        (std::vector<std::string>{"mailto:contato@kiv.example", "https://www.kiv.example/ajuda"}));
}

}  // namespace

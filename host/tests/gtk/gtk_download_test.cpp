// Downloads of a child web view with a real display and a local server: the configured download
// folder is used, whether the user's input started a download is told right, and a transfer
// that the server cut short is a failure that leaves nothing behind; and the body of the
// notification that tells of it. Its own process, so the home and download folders are set
// before GLib first reads them. The display test skips itself without a display.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "gtk/desktop_notifications.hpp"
#include "host/host.hpp"

namespace fs = std::filesystem;
using namespace host;

namespace {

fs::path& test_root() {
    static fs::path root;
    return root;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The window's own page asks, every 100 ms, whether the test is done, then closes the window.
class ClosingPage : public AssetProvider {
  public:
    std::optional<std::vector<std::uint8_t>> get(std::string_view) const override {
        static const std::string document =
            "<!doctype html><meta charset=\"utf-8\"><script>(async () => {"
            "while (!(await __HOST__.core.invoke('done'))) await new Promise((r) => "
            "setTimeout(r, 100));"
            "await __HOST__.core.invoke('plugin:window|close', {label: 'main'}); })();</script>";
        return std::vector<std::uint8_t>(document.begin(), document.end());
    }
    std::vector<AssetEntry> iterate() const override { return {}; }
    std::vector<ScriptHash> script_hashes(std::string_view) const override { return {}; }
};

class AllowAll : public AccessPolicy {
  public:
    Status check(const CallerInfo&, std::string_view) const override { return {}; }
};

AppContext closing_context() {
    AppContext context;
    context.config.product_name = "KIV test";
    context.config.identifier = "com.kiv.gtk-download-test";
    context.assets = std::make_shared<ClosingPage>();
    context.access = std::make_shared<AllowAll>();
    context.page_scripts = {slurp(fs::path(KIV_INJECT_DIR) / "host-api.js")};
    return context;
}

// A press of the primary button in the view, as GTK delivers one from the display.
void press_in(GtkWidget* widget) {
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->button.button = GDK_BUTTON_PRIMARY;
    event->button.x = 5;
    event->button.y = 5;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(
                                    gdk_window_get_display(event->button.window))));
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

// The web view widget inside the window "main" that is not the window's own.
GtkWidget* child_view() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = toplevels; item && !found; item = item->next) {
        std::function<void(GtkWidget*)> visit = [&](GtkWidget* widget) {
            if (found)
                return;
            if (g_type_is_a(G_OBJECT_TYPE(widget), g_type_from_name("WebKitWebView"))) {
                int x = 0, y = 0;
                gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x,
                                                 &y);
                if (y > 0)  // the child sits below the window's own view
                    found = widget;
                return;
            }
            if (GTK_IS_CONTAINER(widget)) {
                GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
                for (GList* c = children; c; c = c->next)
                    visit(GTK_WIDGET(c->data));
                g_list_free(children);
            }
        };
        visit(GTK_WIDGET(item->data));
    }
    g_list_free(toplevels);
    return found;
}

// An HTTP/1.0 server of one answer: it announces 100000 bytes, sends 1000 and closes. With
// HTTP/1.0 the end of the connection ends the body, and WebKit calls such a download finished.
class CutShortServer {
  public:
    CutShortServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0)
                return;
            char request[4096];
            (void)::recv(peer, request, sizeof request, 0);
            const std::string answer =
                "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                "Content-Disposition: attachment; filename=\"curto.bin\"\r\n"
                "Content-Length: 100000\r\n\r\n" +
                std::string(1000, 'x');
            (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::close(peer);
        });
    }
    ~CutShortServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

struct Seen {
    std::vector<bool> gestures;
    std::vector<DownloadEnd> ends;
};

}  // namespace

TEST(GtkDownloads, FilesGoToTheConfiguredFolderAndACutTransferLeavesNothing) {
    if (!gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "no display";
    const fs::path folder = test_root() / "home" / "Baixados";
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>p</title>", "text/html");
    });
    server.Get("/whole", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"../dados.csv\"");
        res.set_content("a;b\n1;2\n", "text/csv");
    });
    // Announces 100000 bytes and hangs up after 1000.
    server.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"cortado.bin\"");
        res.set_content_provider(
            100000, "application/octet-stream",
            [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset > 0) {
                    // Let the part arrive before the end does.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    return false;
                }
                const std::string part(1000, 'x');
                sink.write(part.data(), part.size());
                return true;
            });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    CutShortServer cut_short;
    ASSERT_GT(cut_short.port(), 0);
    const std::string short_address =
        "http://127.0.0.1:" + std::to_string(cut_short.port()) + "/curto";

    Seen seen;
    bool done = false;
    std::optional<Webview> tab;
    // Each download's end starts the next step; the steps run on the main thread.
    const std::vector<std::function<void()>> steps = {
        [&] { (void)eval_script_in_webview(*tab, "location.href = '/cut';"); },
        [&] { (void)eval_script_in_webview(*tab, "location.href = '" + short_address + "';"); },
        [&] {
            press_in(child_view());
            (void)eval_script_in_webview(*tab, "location.href = '/whole';");
        },
        [&] { (void)eval_script_in_webview(*tab, "location.href = '/whole';"); },
        [&] { done = true; },
    };
    std::size_t next = 0;
    auto builder = create_application_builder();
    set_command_handler(builder, [&](const CommandCall& call) {
        if (call.name() != "done")
            return false;
        respond_to_command(call, std::string(done ? "true" : "false"));
        return true;
    });
    set_setup_step(builder, [&](const AppHandle& app) -> host::Status {
        auto window = create_webview_window(
            app, WindowConfig{"main", "index.html", "t", {300, 300}, true, false});
        if (!window)
            return std::unexpected(window.error());
        WebviewBuilder child = webview_builder("tab-1", *parse_url(base + "/"));
        set_page_load_handler(child, [&](const Webview& webview, const PageLoadEvent& event) {
            if (event.kind == PageLoadKind::Finished && !tab) {
                tab = webview;
                steps[next++]();
            }
        });
        set_download_handler(child, [&](const DownloadRequest& request) {
            seen.gestures.push_back(request.user_gesture);
            return DownloadResponse::allow([&](const DownloadEnd& end) {
                seen.ends.push_back(end);
                steps[next++]();
            });
        });
        if (auto added = add_child_webview(*window, std::move(child), {0, 100}, {300, 200}); !added)
            return std::unexpected(added.error());
        return {};
    });
    const guint limit = g_timeout_add_seconds(
        60, [](gpointer) -> gboolean { std::_Exit(9); }, nullptr);
    auto app = build_application(std::move(builder), closing_context());
    ASSERT_TRUE(app.has_value()) << app.error().message;
    run_application(std::move(*app), [](const AppHandle&, const RunEvent&) {});
    g_source_remove(limit);
    server.stop();
    serving.join();

    // Only the user's press counts, and for one download only.
    EXPECT_EQ(seen.gestures, (std::vector<bool>{false, false, true, false}));
    ASSERT_EQ(seen.ends.size(), 4u);
    // Cut short both ways: the connection ended inside an HTTP/1.1 body, and the end of an
    // HTTP/1.0 one came before the bytes it announced.
    EXPECT_EQ(seen.ends[0].failure, DownloadFailure::Network) << seen.ends[0].detail;
    EXPECT_EQ(seen.ends[0].file_name, "cortado.bin");
    EXPECT_EQ(seen.ends[1].failure, DownloadFailure::Incomplete) << seen.ends[1].detail;
    EXPECT_EQ(seen.ends[1].file_name, "curto.bin");
    for (const auto& end : {seen.ends[0], seen.ends[1]})
        EXPECT_TRUE(end.path.empty()) << end.path;
    EXPECT_FALSE(seen.ends[2].failure) << seen.ends[2].detail;
    EXPECT_EQ(seen.ends[2].path, (folder / "dados.csv").string());
    EXPECT_EQ(seen.ends[3].path, (folder / "dados (1).csv").string());
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"dados.csv", "dados (1).csv"}));
    EXPECT_EQ(slurp(folder / "dados.csv"), "a;b\n1;2\n");
    EXPECT_FALSE(fs::exists(test_root() / "home" / "Downloads"));
}

TEST(GtkDownloads, ANotificationBodyIsEscapedOnlyForAServiceThatReadsMarkup) {
    const std::string path = "/home/ana/Downloads/P&L <2024>.csv";
    EXPECT_EQ(gtk::notification_body(path, false), path);
    EXPECT_EQ(gtk::notification_body(path, true), "/home/ana/Downloads/P&amp;L &lt;2024&gt;.csv");
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string pattern = (fs::temp_directory_path() / "kiv-gtk-downloads-XXXXXX").string();
    test_root() = ::mkdtemp(pattern.data());
    const fs::path root = test_root();
    for (const char* name : {"home", "data", "cache", "config", "run"})
        fs::create_directories(root / name);
    fs::permissions(root / "run", fs::perms::owner_all);
    // Before GLib first reads them: it keeps what it read for the process.
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Baixados\"\n";
    const int status = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}

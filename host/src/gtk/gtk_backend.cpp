// The gtk backend's loop and its application-wide parts. GTK is initialised once the facilities
// are made (the single-instance claim among them), on the thread that will run the loop, so a
// second launch hands over even without a display; the web profile waits for the first web
// view, so such a launch never touches WebKit.
#include "gtk/gtk_backend.hpp"

#include "facilities/process/relaunch.hpp"
#include "gtk/compat.hpp"
#include "gtk/desktop_notifications.hpp"
#include "gtk/downloads.hpp"
#include "gtk/native_window.hpp"
#include "gtk/rendering_workaround.hpp"
#include "gtk/tray_icon.hpp"
#include "gtk/web_profile.hpp"
#include "host/process.hpp"
#include "host/startup_trace.hpp"

namespace host::gtk {

namespace {

std::string application_identifier(detail::AppCore& core) {
    const std::string& identifier = app_context(detail::handle_of(core)).config.identifier;
    return identifier.empty() ? std::string("com.kiv.desktop") : identifier;
}

}  // namespace

GtkBackend::GtkBackend(detail::AppCore* core, bool rendering_workaround)
    : core_(core),
      rendering_workaround_(rendering_workaround),
      main_thread_(std::this_thread::get_id()) {}

GtkBackend::~GtkBackend() {
    queue_.close();
    if (!on_main_thread()) {
        // The application went away on another thread, at the process's end: GTK state is not
        // ours to touch from here.
        for (auto& tray : trays_)
            (void)tray.release();
        (void)downloads_.release();
        (void)profile_.release();
        return;
    }
    trays_.clear();
    downloads_.reset();
    profile_.reset();
}

Status GtkBackend::post(std::function<void()> task) {
    return queue_.post(std::move(task));
}

bool GtkBackend::run_on_main(std::function<void()> task) {
    if (on_main_thread()) {
        task();
        return true;
    }
    return queue_.post(std::move(task)).has_value();
}

void GtkBackend::run_loop(std::function<void()> on_ready) {
    main_thread_ = std::this_thread::get_id();
    struct Ready {
        GtkBackend* backend;
        std::function<void()> on_ready;
    };
    // The ready call comes before every queued task, which waits for the queue to open.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* ready = static_cast<Ready*>(data);
            ready->on_ready();
            ready->backend->queue_.open();
            return G_SOURCE_REMOVE;
        },
        new Ready{this, std::move(on_ready)},
        [](gpointer data) { delete static_cast<Ready*>(data); });
    gtk_main();
    queue_.close();
}

void GtkBackend::quit_loop() {
    queue_.pause_batch();
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

Result<detail::CreatedWindow> GtkBackend::create_window(const detail::WindowSpec& spec) {
    return NativeWindow::create(*this, spec);
}

Result<WebProfile*> GtkBackend::profile() {
    if (!profile_) {
        profile_ = HOST_TRY(WebProfile::create(application_identifier(*core_),
                                               app_context(detail::handle_of(*core_)).assets));
        // The chrome page's context too: whatever its page would download is refused there.
        downloads_ = std::make_unique<Downloads>(
            *this, std::initializer_list<WebKitWebContext*>{profile_->context(),
                                                            profile_->chrome_context()});
        trace_startup("gtk: web profile made");
        if (rendering_workaround_)
            report_rendering_workaround();
    }
    return profile_.get();
}

Status GtkBackend::create_tray_icon(const detail::TraySpec& spec) {
    trays_.push_back(HOST_TRY(TrayIcon::create(*this, spec)));
    return {};
}

Status GtkBackend::show_notification(const DesktopNotification& notification) {
    const char* name = g_get_application_name();
    show_on_session_bus(notification, name ? name : "");
    return {};
}

Status GtkBackend::start_window_system() {
    if (gtk_init_check(nullptr, nullptr))
        return {};
    const char* display = g_getenv("DISPLAY");
    return host_error(ErrorKind::Failed,
                      display && *display
                          ? std::string("cannot open the display ") + display
                          : std::string("cannot open a display (DISPLAY is not set)"));
}

void GtkBackend::relaunch() {
    auto failed = facilities::exec_current_executable();
    print_to_stderr("restart: " + describe_host_error(failed.error()));
}

}  // namespace host::gtk

extern "C" host::detail::Backend* kiv_host_create_backend(host::detail::AppCore* core,
                                                          std::string* error) {
    const bool workaround = host::gtk::apply_rendering_workaround();
    const auto& config = host::app_context(host::detail::handle_of(*core)).config;
    if (!config.identifier.empty() && !g_get_prgname())
        g_set_prgname(config.identifier.c_str());
    if (!config.product_name.empty())
        g_set_application_name(config.product_name.c_str());
    (void)error;  // nothing here can fail: the display is opened by start_window_system
    return new host::gtk::GtkBackend(core, workaround);
}

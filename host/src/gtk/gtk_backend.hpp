// The gtk backend: the GTK main loop as the host's event loop, and the record that owns what
// lives as long as the application (the web profile, tray icons).
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/backend.hpp"
#include "gtk/main_queue.hpp"

namespace host::gtk {

class WebProfile;
class TrayIcon;
class Downloads;

class GtkBackend final : public detail::Backend {
  public:
    GtkBackend(detail::AppCore* core, bool rendering_workaround);
    ~GtkBackend() override;

    Status post(std::function<void()> task) override;
    void run_loop(std::function<void()> on_ready) override;
    void quit_loop() override;
    Result<detail::CreatedWindow> create_window(const detail::WindowSpec& spec) override;
    Status create_tray_icon(const detail::TraySpec& spec) override;
    Status show_notification(const DesktopNotification& notification) override;
    Status start_window_system() override;
    void relaunch() override;

    detail::AppCore& core() { return *core_; }
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    // At once on the main thread, queued otherwise; false when the loop no longer takes tasks.
    bool run_on_main(std::function<void()> task);
    // The web contexts of the application (profile folders, the asset scheme), made at the
    // first web view.
    Result<WebProfile*> profile();
    // True once, for the first window's own web view (see NativeWebview::create).
    bool take_first_page() { return !std::exchange(first_page_taken_, true); }

  private:
    detail::AppCore* core_;
    bool rendering_workaround_;
    std::thread::id main_thread_;
    MainQueue queue_;
    std::unique_ptr<WebProfile> profile_;
    std::unique_ptr<Downloads> downloads_;  // of the profile's contexts
    bool first_page_taken_ = false;
    std::vector<std::unique_ptr<TrayIcon>> trays_;
};

// A shared owner for a backend object that holds GTK state: the shell may let go of its last
// handle on any thread, but GTK objects may only be touched, and so destroyed, on the loop's
// thread. Once the loop has ended the object is left to the process's end.
template <class T>
std::shared_ptr<T> owned_on_main_thread(GtkBackend& backend, T* object) {
    return std::shared_ptr<T>(object, [&backend](T* doomed) {
        if (backend.on_main_thread()) {
            delete doomed;
            return;
        }
        (void)backend.post([doomed] { delete doomed; });
    });
}

}  // namespace host::gtk

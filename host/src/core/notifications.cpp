// Desktop notifications: carried out by the backend on the main thread, whichever thread asks,
// and never awaited, so a slow or absent notification service holds nobody up.
#include "core/app_core.hpp"
#include "host/download.hpp"

namespace host {

Status show_desktop_notification(const AppHandle& app, DesktopNotification notification) {
    if (!app)
        return host_error(ErrorKind::Failed, "no application to show a notification for");
    std::weak_ptr<detail::AppCore> weak = app.core_ptr(detail::host_key);
    return app.core(detail::host_key)
        .run_or_post([weak = std::move(weak), notification = std::move(notification)] {
            if (auto core = weak.lock())
                (void)core->backend->show_notification(notification);
        });
}

}  // namespace host

// Web views: the window's own and child web views placed by logical bounds, their page
// handlers, and the requests the shell sends them (bounds, show, hide, focus, close,
// navigation, script evaluation).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/data.hpp"
#include "host/download.hpp"
#include "host/error.hpp"
#include "host/host_key.hpp"
#include "host/page_policy.hpp"
#include "host/window.hpp"

namespace host {

namespace detail {
class WebviewImpl;
}

class Webview {
  public:
    explicit Webview(std::shared_ptr<detail::WebviewImpl> impl) : impl_(std::move(impl)) {}
    detail::WebviewImpl& impl(detail::HostKey) const { return *impl_; }
    const std::shared_ptr<detail::WebviewImpl>& impl_ptr(detail::HostKey) const { return impl_; }

  private:
    std::shared_ptr<detail::WebviewImpl> impl_;
};

const std::string& webview_label(const Webview& webview);
// The label of the window that holds the web view.
std::string webview_window_label(const Webview& webview);

std::optional<Webview> find_webview_by_label(const AppHandle& app, std::string_view label);

enum class PageLoadKind { Started, Finished };
struct PageLoadEvent {
    PageLoadKind kind = PageLoadKind::Started;
    Url url;
};

struct NewWindowFeatures {
    std::optional<LogicalSize> size;
    std::optional<LogicalPosition> position;
};

// The answer to a page's request for a new window.
struct NewWindowResponse {
    enum class Kind { Allow, Create, Deny };
    Kind kind = Kind::Deny;
    std::optional<Window> window;  // Create: the window the handler made for the request

    static NewWindowResponse allow() { return {Kind::Allow, std::nullopt}; }
    static NewWindowResponse create(Window window) { return {Kind::Create, std::move(window)}; }
    static NewWindowResponse deny() { return {Kind::Deny, std::nullopt}; }
};

// These three run on the main thread, as do those of page_policy.hpp.
using TitleChangeHandler = std::function<void(const Webview& webview, std::string title)>;
using PageLoadHandler = std::function<void(const Webview& webview, const PageLoadEvent& event)>;
using NewWindowHandler =
    std::function<NewWindowResponse(const Url& url, const NewWindowFeatures& features)>;

// A child web view to be added: its label, the external address it loads, its handlers.
struct WebviewBuilder {
    std::string label;
    Url url;
    TitleChangeHandler on_title_change;
    PageLoadHandler on_page_load;
    NewWindowHandler on_new_window;
    NavigationHandler on_navigation;
    DownloadHandler on_download;
    FailedPageHandler on_failed_page;
};

WebviewBuilder webview_builder(std::string label, Url external_url);
void set_title_change_handler(WebviewBuilder& builder, TitleChangeHandler handler);
void set_page_load_handler(WebviewBuilder& builder, PageLoadHandler handler);
void set_new_window_handler(WebviewBuilder& builder, NewWindowHandler handler);
void set_navigation_handler(WebviewBuilder& builder, NavigationHandler handler);
void set_download_handler(WebviewBuilder& builder, DownloadHandler handler);
void set_failed_page_handler(WebviewBuilder& builder, FailedPageHandler handler);

// Adds the web view to the window at a logical position and size; waits for the main thread
// when called elsewhere.
Result<Webview> add_child_webview(const Window& window, WebviewBuilder builder,
                                  LogicalPosition position, LogicalSize size);

Status set_webview_bounds(const Webview& webview, LogicalPosition position, LogicalSize size);
Status show_webview(const Webview& webview);
Status hide_webview(const Webview& webview);
Status focus_webview(const Webview& webview);
Status close_webview(const Webview& webview);
Status reload_webview(const Webview& webview);
Status navigate_webview(const Webview& webview, const Url& url);

// Runs a script in the page and drops its value.
Status eval_script_in_webview(const Webview& webview, std::string script);
// Runs a script expression; `on_result` gets the JSON text of its value on the main thread
// ("null" when the value has no JSON form or the script failed).
Status eval_script_with_result(const Webview& webview, std::string script,
                               std::function<void(std::string json)> on_result);

}  // namespace host

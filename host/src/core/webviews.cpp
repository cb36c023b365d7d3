// Web views: child web views, lookup, requests through the main thread, and the page events the
// backend reports (title, page load, new-window requests, navigations, failed pages).
#include "core/app_core.hpp"
#include "host/process.hpp"
#include "host/startup_trace.hpp"

namespace host {

namespace detail {
namespace {

// Runs the request at once on the main thread and returns its status. From any other thread it
// posts the request to the backend and returns only whether the posting worked; the request's own
// result is then dropped.
Status webview_request(const Webview& webview, std::function<Status(WebviewImpl&)> request) {
    const auto& impl = webview.impl_ptr(detail::host_key);
    auto core = impl ? impl->core.lock() : nullptr;
    // An empty handle, an application already gone or a closed web view gives webview_gone with
    // the label, or an empty label when there is no impl.
    if (!core || impl->closed)
        return std::unexpected(webview_gone(impl ? impl->label() : ""));
    if (core->on_main_thread())
        return request(*impl);
    // The impl handle is captured by value, so the posted task still refers to the same web view
    // however long it waits.
    return core->backend->post([impl, request = std::move(request)] {
        // Checked again when the task runs: close_webview may have run between the posting and the
        // running.
        if (!impl->closed)
            (void)request(*impl);
    });
}

// The handle a page event goes out with: only a web view its application still lists under its
// label (not one closed and replaced meanwhile) reports to the shell.
std::shared_ptr<WebviewImpl> registered_handle(WebviewImpl& webview) {
    auto core = webview.core.lock();
    if (!core)
        return nullptr;
    // The lookup goes by label; the pointer check below tells a replacement under the same label
    // from this web view.
    auto shared = core->webview(webview.label());
    // A web view closed and replaced under the same label is a different object, so its late
    // events are dropped here.
    if (!shared || shared.get() != &webview)
        return nullptr;
    return shared;
}

}  // namespace

// The title handler gets a Webview built from the registered shared handle, never from the raw
// reference, so it holds a live web view.
void notify_title_changed(WebviewImpl& webview, std::string title) {
    if (webview.closed || !webview.on_title_change)
        return;
    if (auto shared = registered_handle(webview))
        webview.on_title_change(Webview(shared), std::move(title));
}

void notify_page_load(WebviewImpl& webview, const PageLoadEvent& event) {
    if (webview.closed)
        return;
    // The clearing runs whether or not a page load handler is set, so subscriptions are reset on
    // every new document.
    if (event.kind == PageLoadKind::Started) {
        // A new document starts with no listeners; the old page's subscriptions must not bring
        // events to a page that never asked for them.
        std::lock_guard lock(webview.subscriptions_mutex);
        webview.subscriptions.clear();
    }
    if (!webview.on_page_load)
        return;
    if (auto shared = registered_handle(webview))
        webview.on_page_load(Webview(shared), event);
}

// Closed or without a handler, the new window is denied. Unlike the title and page load events,
// the handler runs without the registration check.
NewWindowResponse notify_new_window(WebviewImpl& webview, const Url& url,
                                    const NewWindowFeatures& features) {
    if (webview.closed || !webview.on_new_window)
        return NewWindowResponse::deny();
    return webview.on_new_window(url, features);
}

// With no handler, or once closed, every navigation is allowed.
NavigationDecision notify_navigation(WebviewImpl& webview, std::string_view address) {
    if (webview.closed || !webview.on_navigation)
        return NavigationDecision::Allow;
    // The request always carries the raw address and the scheme peeked from its text; url stays
    // empty when lenient parsing fails, so the handler still sees addresses that do not parse.
    NavigationRequest request{std::string(address), peek_url_scheme(address), std::nullopt};
    if (auto url = parse_url_lenient(address))
        request.url = std::move(*url);
    return webview.on_navigation(request);
}

// No handler, or a closed web view, answers nullopt.
std::optional<std::string> notify_page_failed(WebviewImpl& webview, const PageFailure& failure) {
    if (webview.closed || !webview.on_failed_page)
        return std::nullopt;
    return webview.on_failed_page(failure);
}

// Clears all six handlers so that whatever they captured is released. close_webview sets closed
// first, so the notify functions stop before reaching these emptied handlers.
void WebviewImpl::drop_handlers() {
    on_title_change = nullptr;
    on_page_load = nullptr;
    on_new_window = nullptr;
    on_navigation = nullptr;
    on_failed_page = nullptr;
    on_download = nullptr;
}

DownloadResponse notify_download(WebviewImpl& webview, const DownloadRequest& request) {
    if (webview.closed || !webview.on_download) {
        // The address is cut to MAX_LOGGED_ADDRESS characters so that a long address cannot flood
        // the log.
        print_to_stderr("webview " + webview.label() + ": download of " +
                        request.url.str().substr(0, MAX_LOGGED_ADDRESS) +
                        " refused: the web view takes no downloads");
        return DownloadResponse::refuse();
    }
    return webview.on_download(request);
}

}  // namespace detail

const std::string& webview_label(const Webview& webview) {
    return webview.impl(detail::host_key).label();
}

std::string webview_window_label(const Webview& webview) {
    return webview.impl(detail::host_key).window_label();
}

// An empty application handle, or no web view registered under the label, gives nullopt.
std::optional<Webview> find_webview_by_label(const AppHandle& app, std::string_view label) {
    if (!app)
        return std::nullopt;
    auto webview = app.core(detail::host_key).webview(label);
    if (!webview)
        return std::nullopt;
    return Webview(std::move(webview));
}

// Only the label and the address are set; the handlers stay empty until the set_ functions below
// fill them.
WebviewBuilder webview_builder(std::string label, Url external_url) {
    WebviewBuilder builder;
    builder.label = std::move(label);
    builder.url = std::move(external_url);
    return builder;
}

// Each setter replaces any handler set before; the builder keeps only the last one.
void set_title_change_handler(WebviewBuilder& builder, TitleChangeHandler handler) {
    builder.on_title_change = std::move(handler);
}
void set_page_load_handler(WebviewBuilder& builder, PageLoadHandler handler) {
    builder.on_page_load = std::move(handler);
}
void set_new_window_handler(WebviewBuilder& builder, NewWindowHandler handler) {
    builder.on_new_window = std::move(handler);
}
void set_navigation_handler(WebviewBuilder& builder, NavigationHandler handler) {
    builder.on_navigation = std::move(handler);
}
void set_download_handler(WebviewBuilder& builder, DownloadHandler handler) {
    builder.on_download = std::move(handler);
}
void set_failed_page_handler(WebviewBuilder& builder, FailedPageHandler handler) {
    builder.on_failed_page = std::move(handler);
}

Result<Webview> add_child_webview(const Window& window, WebviewBuilder builder,
                                  LogicalPosition position, LogicalSize size) {
    const auto& impl = window.impl_ptr(detail::host_key);
    auto core = impl ? impl->core.lock() : nullptr;
    // This early check answers at once for a window that is already gone; the task re-checks
    // because the window may be destroyed before it runs.
    if (!core || impl->destroyed)
        return std::unexpected(detail::window_gone(impl ? impl->label() : ""));
    detail::AppCore& app = *core;
    return detail::call_on_main<Webview>(
        app,
        [&app, impl, builder = std::move(builder), position, size]() mutable -> Result<Webview> {
            if (impl->destroyed)
                return std::unexpected(detail::window_gone(impl->label()));
            if (tab_trace_on())
                trace_tab("web view " + builder.label + ": creation runs on the main thread");
            // The label checks run inside the main-thread task, the same task that registers the
            // web view, so another creation cannot take the label between the check and the
            // registration.
            if (builder.label.empty())
                return host_error(ErrorKind::Failed, "a webview needs a label");
            if (app.label_taken(builder.label))
                return host_error(ErrorKind::Failed, "a window or webview labelled " +
                                                         builder.label + " already exists");
            // New child web views get the application's page scripts, just like web views made
            // with a window.
            detail::ChildWebviewSpec spec{builder.label, builder.url, position, size,
                                          app.page_scripts};
            auto created = impl->add_child_webview(spec);
            if (!created)
                return std::unexpected(created.error());
            auto& webview = *created;
            // The handlers are moved in after a successful creation and before registration; until
            // registered_handle finds the web view, its title and page load events do not reach
            // them.
            webview->on_title_change = std::move(builder.on_title_change);
            webview->on_page_load = std::move(builder.on_page_load);
            webview->on_new_window = std::move(builder.on_new_window);
            webview->on_navigation = std::move(builder.on_navigation);
            webview->on_download = std::move(builder.on_download);
            webview->on_failed_page = std::move(builder.on_failed_page);
            app.register_webview(webview);
            return Webview(webview);
        });
}

Status set_webview_bounds(const Webview& webview, LogicalPosition position, LogicalSize size) {
    return detail::webview_request(webview, [position, size](detail::WebviewImpl& impl) {
        return impl.set_bounds(position, size);
    });
}
Status show_webview(const Webview& webview) {
    return detail::webview_request(webview, [](detail::WebviewImpl& impl) { return impl.show(); });
}
Status hide_webview(const Webview& webview) {
    return detail::webview_request(webview, [](detail::WebviewImpl& impl) { return impl.hide(); });
}
Status focus_webview(const Webview& webview) {
    return detail::webview_request(webview, [](detail::WebviewImpl& impl) { return impl.focus(); });
}
// closed is set only when the backend's close succeeds. It is set before the handlers are dropped
// and the web view is unregistered, which frees its label for a new window or web view.
Status close_webview(const Webview& webview) {
    return detail::webview_request(webview, [](detail::WebviewImpl& impl) -> Status {
        auto closed = impl.close();
        if (!closed)
            return closed;
        impl.closed = true;
        impl.drop_handlers();
        if (auto core = impl.core.lock())
            core->unregister_webview(impl);
        return {};
    });
}
Status reload_webview(const Webview& webview) {
    return detail::webview_request(webview,
                                   [](detail::WebviewImpl& impl) { return impl.reload(); });
}
Status navigate_webview(const Webview& webview, const Url& url) {
    return detail::webview_request(webview,
                                   [url](detail::WebviewImpl& impl) { return impl.navigate(url); });
}
Status eval_script_in_webview(const Webview& webview, std::string script) {
    return detail::webview_request(
        webview,
        [script = std::move(script)](detail::WebviewImpl& impl) { return impl.eval(script); });
}
// on_result moves into the request, which is why the lambda is mutable. If the request was posted
// and the web view closed before it ran, the request is skipped and on_result is never called.
Status eval_script_with_result(const Webview& webview, std::string script,
                               std::function<void(std::string json)> on_result) {
    return detail::webview_request(
        webview, [script = std::move(script),
                  on_result = std::move(on_result)](detail::WebviewImpl& impl) mutable {
            return impl.eval_with_result(script, std::move(on_result));
        });
}

}  // namespace host

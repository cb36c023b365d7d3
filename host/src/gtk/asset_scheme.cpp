// Serving the embedded assets: the path of a kiv://localhost request picks the entry (or the
// document); the response carries its content type both as WebKit's MIME type and as a real
// Content-Type header, which fetch() only sees in the header. No Access-Control-Allow-Origin
// and no Content-Security-Policy are ever sent: the chrome page needs neither.
#include "gtk/asset_scheme.hpp"

#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "core/glib_owners.hpp"
#include "host/assets.hpp"
#include "host/data.hpp"
#include "host/startup_trace.hpp"

namespace host::gtk {

namespace {

void finish_not_found(WebKitURISchemeRequest* request, const std::string& what) {
    const glib::Owned<GError> error(
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", what.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<std::shared_ptr<const AssetProvider>*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto url = parse_url(uri ? uri : "");
    if (!url || url->host() != "localhost" || url->port()) {
        finish_not_found(request, std::string("no such application origin: ") + (uri ? uri : ""));
        return;
    }
    auto response = assets ? serve_asset(*assets, url->path()) : std::nullopt;
    if (!response) {
        finish_not_found(request, "the application's document cannot be read");
        return;
    }
    const std::string content_type(response->content_type);
    auto* body = new std::vector<std::uint8_t>(std::move(response->body));
    const glib::Owned<GBytes> bytes(g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer b) { delete static_cast<std::vector<std::uint8_t>*>(b); }, body));
    const auto stream =
        glib::GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto answer = glib::GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(
        stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(answer.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(answer.get(), content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers over
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
    if (startup_trace_on())
        trace_startup("asset served: " + url->path());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetProvider> assets) {
    auto* held = new std::shared_ptr<const AssetProvider>(std::move(assets));
    webkit_web_context_register_uri_scheme(
        context, APP_SCHEME, serve_request, held,
        [](gpointer p) { delete static_cast<std::shared_ptr<const AssetProvider>*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, APP_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, APP_SCHEME);
}

}  // namespace host::gtk

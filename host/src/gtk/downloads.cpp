// Downloads. WebKit's own way would save under the page's name in whatever the platform calls the
// download folder (the home folder where none is configured), fail on a taken name and then
// delete the file that had it. So the destination is always a file that the host has just made
// itself: WebKit may overwrite it, and deletes it on a failure, and nothing else of the user's is
// ever named to it. The final name is taken only when every byte is there.
//
// Whether the user started a download is known from the input itself: a hook on the button and
// key presses of every web view stamps the view with the time, and one download may use a stamp.
#include "gtk/downloads.hpp"

#include <mutex>
#include <set>
#include <string>

#include "core/app_core.hpp"
#include "core/download_names.hpp"
#include "facilities/downloads/download_files.hpp"
#include "gtk/gtk_backend.hpp"
#include "gtk/native_webview.hpp"
#include "host/process.hpp"

namespace host::gtk {

namespace fs = std::filesystem;

namespace {

// For how long a click or key press in a web view counts as the user's for one download: the
// download of a clicked link starts only once the server has answered.
constexpr gint64 USER_GESTURE_WINDOW_US = gint64{5} * G_USEC_PER_SEC;

// Whether a download that WebKit reports finished holds every byte: WebKit reports as finished an
// HTTP/1.0 transfer that the server ended early. A length announced for an encoded body counts the
// encoded bytes, so only an unencoded one is checked.
bool download_complete(guint64 received, guint64 announced, bool encoded) {
    return encoded || announced == 0 || received == announced;
}

GQuark input_quark() {
    static const GQuark quark = g_quark_from_static_string("kiv-last-user-input");
    return quark;
}

gboolean stamp_user_input(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count == 0 || !G_VALUE_HOLDS_OBJECT(&values[0]))
        return TRUE;
    GObject* instance = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (WEBKIT_IS_WEB_VIEW(instance)) {
        auto* stamp = g_new(gint64, 1);
        *stamp = g_get_monotonic_time();
        g_object_set_qdata_full(instance, input_quark(), stamp, g_free);
    }
    return TRUE;  // keep the hook
}

// Whether the view's last input counts for this download; a stamp serves one download only.
bool take_user_gesture(WebKitWebView* view) {
    auto* stamp = static_cast<gint64*>(g_object_get_qdata(G_OBJECT(view), input_quark()));
    if (!stamp)
        return false;
    const gint64 age = g_get_monotonic_time() - *stamp;
    g_object_set_qdata(G_OBJECT(view), input_quark(), nullptr);
    return age >= 0 && age <= USER_GESTURE_WINDOW_US;
}

// The temporary files of downloads under way, removed when the program ends before they do.
struct LiveFiles {
    std::mutex mutex;
    std::set<std::string> paths;
};
LiveFiles& live_files() {
    static auto* files = new LiveFiles();  // never destroyed: the exit hook may run late
    return *files;
}

// WebKit writes beside the destination under this name and renames it over the destination at
// the end.
fs::path engine_partial(const fs::path& temp) {
    return fs::path(temp.string() + ".wkdownload");
}

void remove_temp(const fs::path& temp) {
    facilities::remove_download_leftover(temp);
    facilities::remove_download_leftover(engine_partial(temp));
}

void remove_live_files() {
    auto& files = live_files();
    std::lock_guard lock(files.mutex);
    for (const auto& path : files.paths)
        remove_temp(path);
    files.paths.clear();
}

void track(const fs::path& temp) {
    static std::once_flag hook;
    std::call_once(hook, [] { add_exit_hook(remove_live_files); });
    auto& files = live_files();
    std::lock_guard lock(files.mutex);
    files.paths.insert(temp.string());
}

void untrack(const fs::path& temp) {
    auto& files = live_files();
    std::lock_guard lock(files.mutex);
    files.paths.erase(temp.string());
}

// One allowed download, owned by its WebKitDownload (freed with it).
struct Transfer {
    DownloadEndHandler on_end;
    fs::path folder;
    std::string name;
    fs::path temp;  // empty until the destination is decided
    std::optional<DownloadFailure> failure;
    std::string detail;
    bool ended = false;

    void fail(DownloadFailure why, std::string text) {
        if (failure)
            return;
        failure = why;
        detail = std::move(text);
    }
};

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* transfer = static_cast<Transfer*>(data);
    transfer->name = detail::safe_download_name(suggested ? suggested : "");
    const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    transfer->folder = detail::download_folder(
        configured ? std::optional<std::string_view>(configured) : std::nullopt, g_get_home_dir());
    auto temp = [&]() -> Result<fs::path> {
        HOST_TRY(facilities::prepare_download_folder(transfer->folder));
        return facilities::create_download_temp(transfer->folder, transfer->name);
    }();
    if (!temp) {
        transfer->fail(DownloadFailure::Destination, temp.error().message);
        webkit_download_cancel(download);
        return TRUE;
    }
    transfer->temp = *temp;
    track(transfer->temp);
    const glib::OwnedText uri(g_filename_to_uri(transfer->temp.c_str(), nullptr, nullptr));
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    auto* transfer = static_cast<Transfer*>(data);
    const std::string text = error ? error->message : "the download failed";
    if (error && g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION))
        transfer->fail(DownloadFailure::Destination, text);
    else if (error &&
             g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        transfer->fail(DownloadFailure::Interrupted, text);
    else
        transfer->fail(DownloadFailure::Network, text);
}

void check_complete(WebKitDownload* download, Transfer& transfer) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response)
        return;
    const guint64 announced = webkit_uri_response_get_content_length(response);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* encoding =
        headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    const bool encoded = encoding && g_ascii_strcasecmp(encoding, "identity") != 0;
    const guint64 received = webkit_download_get_received_data_length(download);
    if (!download_complete(received, announced, encoded))
        transfer.fail(DownloadFailure::Incomplete, "received " + std::to_string(received) +
                                                       " of the " + std::to_string(announced) +
                                                       " bytes the server announced");
}

void on_finished(WebKitDownload* download, gpointer data) {
    auto* transfer = static_cast<Transfer*>(data);
    if (std::exchange(transfer->ended, true))
        return;
    DownloadEnd end;
    if (!transfer->failure && transfer->temp.empty())
        transfer->fail(DownloadFailure::Destination, "the download had no destination");
    if (!transfer->failure)
        check_complete(download, *transfer);
    if (!transfer->failure) {
        auto placed =
            facilities::move_download_into_place(transfer->temp, transfer->folder, transfer->name);
        if (placed) {
            end.path = placed->string();
            end.file_name = placed->filename().string();
        } else {
            transfer->fail(DownloadFailure::Destination, placed.error().message);
        }
    }
    if (!transfer->temp.empty()) {
        if (transfer->failure)
            remove_temp(transfer->temp);
        untrack(transfer->temp);
    }
    if (transfer->failure) {
        end.failure = transfer->failure;
        end.detail = transfer->detail;
        end.file_name = transfer->name;
    }
    transfer->on_end(end);
}

std::string download_address(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

std::shared_ptr<NativeWebview> owner_of(GtkBackend& backend, WebKitWebView* view) {
    if (!view)
        return nullptr;
    for (const auto& impl : backend.core().all_webviews()) {
        auto webview = std::dynamic_pointer_cast<NativeWebview>(impl);
        if (webview && !webview->closed && webview->view() == view)
            return webview;
    }
    return nullptr;
}

}  // namespace

Downloads::Downloads(GtkBackend& backend, std::initializer_list<WebKitWebContext*> contexts)
    : backend_(backend) {
    for (WebKitWebContext* context : contexts)
        signals_.emplace_back(context, "download-started", G_CALLBACK(on_started), this);
    for (const char* signal : {"button-press-event", "key-press-event"}) {
        const guint id = g_signal_lookup(signal, GTK_TYPE_WIDGET);
        input_hooks_.emplace_back(
            id, g_signal_add_emission_hook(id, 0, stamp_user_input, nullptr, nullptr));
    }
}

Downloads::~Downloads() {
    for (const auto& [signal, hook] : input_hooks_)
        g_signal_remove_emission_hook(signal, hook);
    // The application is going: a download still under way will not end.
    remove_live_files();
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    static_cast<Downloads*>(self)->start(download);
}

void Downloads::start(WebKitDownload* download) {
    const std::string address = download_address(download);
    WebKitWebView* view = webkit_download_get_web_view(download);
    const auto webview = owner_of(backend_, view);
    const bool gesture = view && take_user_gesture(view);
    auto url = parse_url(address);
    if (!url)
        url = parse_url_lenient(address);
    // A platform pop-up window, or a download with no view at all, takes none; nor does a web view
    // without a download handler, such as a window's own (the core says so).
    if (!webview || !url) {
        print_to_stderr("download of " + address.substr(0, detail::MAX_LOGGED_ADDRESS) +
                        " refused: " +
                        (webview ? "its address cannot be read"
                                 : "it comes from no web view of the application"));
        webkit_download_cancel(download);
        return;
    }
    auto response = detail::notify_download(*webview, DownloadRequest{*url, gesture});
    if (!response.allowed()) {
        webkit_download_cancel(download);
        return;
    }
    auto* transfer = new Transfer{};
    transfer->on_end = std::move(response.on_end);
    transfer->name = detail::download_name_from_path(url->path());
    g_object_set_data_full(G_OBJECT(download), "kiv-transfer", transfer,
                           [](gpointer data) { delete static_cast<Transfer*>(data); });
    // Only ever our own fresh file is the destination; WebKit takes this setting only before it
    // asks for the destination.
    webkit_download_set_allow_overwrite(download, TRUE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), transfer);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), transfer);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), transfer);
}

}  // namespace host::gtk

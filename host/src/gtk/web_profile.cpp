// The web context of the application. Without an explicit cookie file WebKit keeps cookies in
// memory only, so a login would not survive a restart; the folders are named after the
// identifier rather than the binary, so a renamed executable keeps its profile.
#include "gtk/web_profile.hpp"

#include "gtk/asset_scheme.hpp"
#include "host/paths.hpp"

namespace host::gtk {

ProfileFolders profile_folders(const std::string& identifier) {
    ProfileFolders folders;
    folders.data = std::string(g_get_user_data_dir()) + "/" + identifier;
    folders.cache = std::string(g_get_user_cache_dir()) + "/" + identifier;
    folders.cookies = folders.data + "/cookies.sqlite";
    return folders;
}

namespace {

// A context of its own, so that its web processes and only they load the chrome page's module;
// both contexts share the data manager and with it the network process and the cookies.
glib::GRef<WebKitWebContext> make_chrome_context(WebKitWebsiteDataManager* data) {
    auto context =
        glib::GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data));
    if (!context)
        return context;
    // Beside the program's folder, in the build tree as when installed.
    if (const auto folder = executable_folder()) {
        const auto modules = *folder / ".." / "lib" / "kiv-desktop" / "web-process";
        webkit_web_context_set_web_extensions_directory(context.get(), modules.c_str());
    }
    return context;
}

}  // namespace

Result<std::unique_ptr<WebProfile>> WebProfile::create(
    const std::string& identifier, std::shared_ptr<const AssetProvider> assets) {
    const auto folders = profile_folders(identifier);
    if (g_mkdir_with_parents(folders.data.c_str(), 0700) != 0)
        return host_error(ErrorKind::Io, "cannot create the web profile folder " + folders.data);
    auto profile = std::make_unique<WebProfile>();
    profile->data_manager_ =
        glib::GRef<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
            WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", folders.data.c_str(),
            "base-cache-directory", folders.cache.c_str(), nullptr)));
    profile->context_ = glib::GRef<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(profile->data_manager_.get()));
    profile->chrome_context_ = make_chrome_context(profile->data_manager_.get());
    if (!profile->context_ || !profile->chrome_context_)
        return host_error(ErrorKind::Failed, "cannot create the web context");
    // WebKit's default, made sure of: a certificate that fails the check fails the load, and no
    // page of such a server is ever shown.
    webkit_website_data_manager_set_tls_errors_policy(profile->data_manager_.get(),
                                                      WEBKIT_TLS_ERRORS_POLICY_FAIL);
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(profile->data_manager_.get()),
        folders.cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    register_asset_scheme(profile->context_.get(), assets);
    register_asset_scheme(profile->chrome_context_.get(), std::move(assets));
    return profile;
}

}  // namespace host::gtk

// The application's web profile: website data (cookies persisted in SQLite, site storage, cache)
// under the XDG data and cache folders named after the identifier, and two WebKitWebContexts on
// it that both serve the embedded assets at the application origin: one for the tabs, and one
// for the window's own web view, whose web process loads the chrome page's module.
#pragma once

#include <memory>
#include <string>

#include "core/glib_owners.hpp"
#include "gtk/compat.hpp"
#include "host/context.hpp"
#include "host/error.hpp"

namespace host::gtk {

struct ProfileFolders {
    std::string data;   // $XDG_DATA_HOME/<identifier>
    std::string cache;  // $XDG_CACHE_HOME/<identifier>
    std::string cookies;
};
ProfileFolders profile_folders(const std::string& identifier);

class WebProfile {
  public:
    static Result<std::unique_ptr<WebProfile>> create(const std::string& identifier,
                                                      std::shared_ptr<const AssetProvider> assets);
    WebKitWebContext* context() const { return context_.get(); }
    WebKitWebContext* chrome_context() const { return chrome_context_.get(); }

  private:
    glib::GRef<WebKitWebsiteDataManager> data_manager_;
    glib::GRef<WebKitWebContext> context_;
    glib::GRef<WebKitWebContext> chrome_context_;
};

}  // namespace host::gtk

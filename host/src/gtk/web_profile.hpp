// The application's web profile: one WebKitWebContext whose website data (cookies persisted in
// SQLite, site storage, cache) lives under the XDG data and cache folders named after the
// identifier, and which serves the embedded assets at the application origin.
#pragma once

#include <memory>
#include <string>

#include "gtk/compat.hpp"
#include "gtk/gobject_ref.hpp"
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

  private:
    GRef<WebKitWebsiteDataManager> data_manager_;
    GRef<WebKitWebContext> context_;
};

}  // namespace host::gtk

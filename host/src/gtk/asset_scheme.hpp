// The application origin kiv://localhost on a web context: every request is finished at once
// from the asset provider (the document, an entry, or an error), never left hanging.
#pragma once

#include <memory>

#include "gtk/compat.hpp"
#include "host/context.hpp"

namespace host::gtk {

inline constexpr const char* APP_SCHEME = "kiv";

// Registers the scheme before any load: secure and CORS-enabled (so module scripts with the
// cross-origin attribute load), deliberately not local (that breaks its own subresources).
void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetProvider> assets);

}  // namespace host::gtk

// The build-time application context of the shell: the embedded chrome page and the
// values, icons, access rules and page scripts fixed when the program is built.
#pragma once

#include "base/expected.hpp"
#include "host/assets.hpp"
#include "host/context.hpp"

namespace kiv {

// The chrome page's files as the build embedded them.
host::AssetTable embedded_asset_table();

// Builds the whole context, or says why it cannot be built (a value that does not parse, a
// pattern that does not compile).
Expected<host::AppContext> build_app_context(host::AssetTable assets);

}  // namespace kiv

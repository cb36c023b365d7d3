// The updater's build-time values, from the set of them that this library was compiled with.
#include "update_settings.hpp"

#include "kiv/update_build_settings.hpp"

namespace kiv {

UpdateBuildSettings update_build_settings() {
    return {build::UPDATE_ENDPOINT, build::UPDATE_PUBKEY, build::UPDATE_TEST_CA_FILE};
}

}  // namespace kiv

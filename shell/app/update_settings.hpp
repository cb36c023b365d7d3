// The updater's build-time values: the release manifest's address, the release key and the
// certificate authority a test build trusts instead of the system's store.
#pragma once

#include <string_view>

namespace kiv {

struct UpdateBuildSettings {
    std::string_view endpoint;
    std::string_view pubkey;        // Base64 of the minisign public-key file
    std::string_view test_ca_file;  // empty except in a test build
};

// Defined in a library of its own (shell/app/CMakeLists.txt), so that a build of the program
// for another release server compiles this one source again and links the rest as it is.
UpdateBuildSettings update_build_settings();

}  // namespace kiv

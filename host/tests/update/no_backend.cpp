// These suites build no application, but the host's core names the backend plug; this one
// refuses, so a test that tried to build an application would fail plainly.
#include <string>

#include "core/backend.hpp"

extern "C" host::detail::Backend* kiv_host_create_backend(host::detail::AppCore*, std::string* error) {
    if (error) *error = "no backend in the update service's tests";
    return nullptr;
}

/*
 * Finds two folders: the running executable's folder through the /proc/self/exe link, and the
 * user's configuration folder from GLib, giving nothing when either cannot be told.
 */
#include <glib.h>

#include <system_error>

#include "host/paths.hpp"

namespace host {

std::optional<std::filesystem::path> executable_folder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.has_parent_path())
        return std::nullopt;
    return executable.parent_path();
}

std::optional<std::filesystem::path> user_config_folder() {
    const gchar* folder = g_get_user_config_dir();
    if (folder == nullptr || *folder == '\0')
        return std::nullopt;
    return std::filesystem::path(folder);
}

}  // namespace host

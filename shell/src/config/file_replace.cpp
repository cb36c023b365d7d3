#include "config/file_replace.hpp"

namespace kiv {

std::expected<void, std::string> replace_file(ConfigFs& fs, const std::filesystem::path& target,
                                              std::string_view bytes) {
    const auto file = fs.resolve_links(target);
    if (!file) {
        return std::unexpected(file.error());
    }
    const auto temp = fs.create_temp_file(*file);
    if (!temp) {
        return std::unexpected(temp.error());
    }
    auto done = fs.write_synced(*temp, bytes);
    if (done) {
        done = fs.rename_over(*temp, *file);
    }
    if (!done) {
        fs.remove_file(*temp);
    }
    return done;
}

}  // namespace kiv

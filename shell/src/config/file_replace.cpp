#include "config/file_replace.hpp"

#include <algorithm>
#include <mutex>
#include <set>

namespace kiv {

namespace {

constexpr std::string_view TEMP_END = ".tmp";
constexpr std::size_t SUFFIX_LENGTH = 8;

// Once a process: every save of a drag takes the same way, and one line says why.
bool first_time_in_place(const std::filesystem::path& file) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> reported;
    std::lock_guard lock(mutex);
    return reported.insert(file).second;
}

}  // namespace

Expected<void> replace_file(ConfigFs& fs, const std::filesystem::path& target,
                            std::string_view bytes) {
    const std::filesystem::path file = KIV_TRY(fs.resolve_links(target));
    const auto temp = fs.create_temp_file(file);
    if (!temp) {
        // Saving nothing would lose every size for good; a write in place only risks a torn
        // file if the program dies during the write.
        if (!fs.may_write_in_place(file)) {
            return fail(temp.error());
        }
        if (first_time_in_place(file)) {
            fs.report("[config] " + file.string() +
                      " is written in place, since its folder allows no temporary file (" +
                      temp.error() + ")");
        }
        return fs.write_synced(file, bytes);
    }
    auto done = fs.write_synced(*temp, bytes);
    if (done) {
        done = fs.rename_over(*temp, file);
    }
    if (!done) {
        fs.remove_file(*temp);
    }
    return done;
}

std::string temp_file_name(std::string_view target_name, std::string_view suffix) {
    // Appended piece by piece: GCC 12 at -O3 warns wrongly (-Wrestrict) on "." + string.
    std::string name = ".";
    name += target_name;
    name += '.';
    name += suffix;
    name += TEMP_END;
    return name;
}

bool is_temp_file_name(std::string_view name, std::string_view target_name) {
    const std::size_t length = 1 + target_name.size() + 1 + SUFFIX_LENGTH + TEMP_END.size();
    if (name.size() != length || !name.starts_with('.') || !name.ends_with(TEMP_END) ||
        name.substr(1, target_name.size()) != target_name || name[1 + target_name.size()] != '.') {
        return false;
    }
    const std::string_view suffix = name.substr(2 + target_name.size(), SUFFIX_LENGTH);
    return std::ranges::all_of(
        suffix, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void remove_stale_temp_files(ConfigFs& fs, const std::filesystem::path& target) {
    const auto file = fs.resolve_links(target);
    if (!file) {
        return;
    }
    const std::filesystem::path folder =
        file->has_parent_path() ? file->parent_path() : std::filesystem::path(".");
    const std::string target_name = file->filename().string();
    for (const std::string& name : fs.list_files(folder)) {
        if (is_temp_file_name(name, target_name)) {
            fs.remove_file(folder / name);
        }
    }
}

}  // namespace kiv

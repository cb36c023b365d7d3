#include "config/config.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "config/config_checks.hpp"
#include "config/config_reader.hpp"
#include "config/config_writer.hpp"
#include "config/file_replace.hpp"

namespace kiv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view FILE_NAME = "config.toml";
constexpr std::string_view USER_FOLDER = "KIV Desktop";

std::optional<fs::path> user_folder(ConfigFs& files) {
    auto roaming = files.roaming_folder();
    if (!roaming || roaming->empty()) {
        return std::nullopt;
    }
    return *roaming / USER_FOLDER;
}

struct Loaded {
    AppConfig config;
    // Candidates where a file stands that could not be read, parsed or converted.
    std::vector<fs::path> unusable;
    // Lines for the user: candidates refused unread.
    std::vector<std::string> notes;
    // The file the record came from; none for the defaults.
    std::optional<fs::path> source;
};

Loaded load(ConfigFs& files) {
    Loaded loaded;
    for (const fs::path& path : config_paths(files)) {
        auto text = files.read_file(path);
        if (text) {
            if (auto config = read_config_text(*text)) {
                loaded.config = std::move(*config);
                loaded.source = path;
                return loaded;
            }
        } else if (text.error().refused) {
            loaded.notes.push_back(text.error().text + "; skipped");
        }
        if (files.exists(path)) {
            loaded.unusable.push_back(path);
        }
    }
    if (const auto folder = user_folder(files)) {
        (void)files.create_folders(*folder);
        const fs::path file = *folder / FILE_NAME;
        if (!files.exists(file)) {
            (void)replace_file(files, file, DEFAULT_CONFIG_TEXT);
        }
    }
    loaded.config = default_config();
    return loaded;
}

std::optional<fs::path> save_target(ConfigFs& files) {
    for (const fs::path& path : config_paths(files)) {
        if (files.exists(path)) {
            return path;
        }
    }
    if (const auto folder = user_folder(files)) {
        return *folder / FILE_NAME;
    }
    return std::nullopt;
}

}  // namespace

std::vector<fs::path> config_paths(ConfigFs& files) {
    std::vector<fs::path> paths;
    if (const auto folder = files.executable_folder(); folder && !folder->empty()) {
        paths.push_back(*folder / FILE_NAME);
    }
    if (const auto folder = user_folder(files)) {
        paths.push_back(*folder / FILE_NAME);
    }
    return paths;
}

std::vector<fs::path> config_paths() {
    RealConfigFs files;
    return config_paths(files);
}

AppConfig load_config(ConfigFs& files, const std::function<void(const std::string&)>& report) {
    Loaded loaded = load(files);
    for (const std::string& note : loaded.notes) {
        report("config: " + note);
    }
    for (const std::string& note : replace_unusable_values(loaded.config)) {
        report("config: " + (loaded.source ? loaded.source->string() + ": " : "") + note);
    }
    return std::move(loaded.config);
}

AppConfig load_config(ConfigFs& files) {
    return load_config(files,
                       [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
}

AppConfig load_config() {
    RealConfigFs files;
    return load_config(files);
}

void save_window_size(ConfigFs& files, double width, double height) {
    if (!is_usable_window_width(width) || !is_usable_window_height(height)) {
        return;
    }
    Loaded loaded = load(files);
    AppConfig& config = loaded.config;
    if (!config.window.remember_size) {
        return;
    }
    config.window.width = width;
    config.window.height = height;

    const auto target = save_target(files);
    if (!target) {
        return;
    }
    // The record came from a later candidate or from the defaults: writing it here would
    // replace the user's own text, which may only hold a typo.
    if (std::ranges::find(loaded.unusable, *target) != loaded.unusable.end()) {
        return;
    }
    (void)files.create_folders(target->parent_path());
    const auto text = write_app_config(config);
    if (!text) {
        return;
    }
    // A file that does not read back (a size too long for the parser, say) would shut every
    // later save out by the rule above, so it is not written.
    const auto reread = read_config_text(*text);
    if (!reread || *reread != config) {
        return;
    }
    (void)replace_file(files, *target, *text);
}

void save_window_size(double width, double height) {
    RealConfigFs files;
    save_window_size(files, width, height);
}

void remove_stale_save_files(ConfigFs& files) {
    for (const fs::path& path : config_paths(files)) {
        remove_stale_temp_files(files, path);
    }
}

void remove_stale_save_files() {
    RealConfigFs files;
    remove_stale_save_files(files);
}

}  // namespace kiv

// Where a download goes and under which name, decided by the host and never by the page: the
// folder, the suggested name made safe, its numbered forms, and the search for a free one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/error.hpp"

namespace host::detail {

// The longest name a download gets, in bytes, before a " (n)" is added: with the number and the
// temporary name's suffix it stays well under the 255 bytes that common file systems allow.
inline constexpr std::size_t MAX_DOWNLOAD_NAME = 200;
// What a download is called when its suggested name leaves nothing usable.
inline constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "download";
// The highest number tried after a taken name: "name (9999).ext".
inline constexpr unsigned MAX_DOWNLOAD_NUMBER = 9999;

// The suggested name as a file name of its own: only the part after the last "/" or "\", control
// and direction-override characters and bytes that are not UTF-8 replaced by "_", no leading dot
// or blank, no trailing one, at most MAX_DOWNLOAD_NAME bytes (cut on a character boundary,
// keeping the extension), FALLBACK_DOWNLOAD_NAME when nothing is left.
std::string safe_download_name(std::string_view suggested);

// The name a download would have from its address alone (the last part of the path, decoded,
// made safe): what a download that failed before the server suggested one is called.
std::string download_name_from_path(std::string_view url_path);

// The name itself for 0, else "stem (n).ext" as browsers number a taken name ("relatorio (1).csv",
// "dados (2).tar.gz", "LEIA-ME (3)").
std::string numbered_download_name(std::string_view name, unsigned n);

// One try to put the download under `candidate`: true when it is there now, false when that name
// is taken, or an error that ends the search.
using PlaceAttempt = std::function<Result<bool>(const std::string& candidate)>;
// Tries `name`, then its numbered forms up to MAX_DOWNLOAD_NUMBER; the name that took it.
Result<std::string> place_under_free_name(std::string_view name, const PlaceAttempt& attempt);

// The folder downloads go to: the user's configured download folder, unless there is none or it
// is the home folder itself (which is what the platform answers when none is configured), or it
// is not an absolute path; "Downloads" in the home folder then.
std::filesystem::path download_folder(std::optional<std::string_view> configured,
                                      std::string_view home);

}  // namespace host::detail

// The files of a download in the download folder: the folder made where it is missing, a
// temporary file that the host creates itself for the engine to write, and the move to a free
// name that never replaces a file.
#pragma once

#include <filesystem>
#include <string_view>

#include "host/error.hpp"

namespace host::facilities {

// Makes the folder, and any missing parent, with mode 0700 where it is missing: downloads are
// often private documents, and an existing folder keeps the mode the user gave it.
Status prepare_download_folder(const std::filesystem::path& folder);

// A new, empty file "<name>.<random>.part" in the folder, made here with O_EXCL (so never a file
// that was there, nor one reached through a link), with the usual mode for new files.
Result<std::filesystem::path> create_download_temp(const std::filesystem::path& folder,
                                                   std::string_view name);

// Gives the complete temporary file the first free form of `name` in the folder ("name",
// "name (1)", ...) in one step that never replaces a file, even one made meanwhile by another
// program; answers the final path.
Result<std::filesystem::path> move_download_into_place(const std::filesystem::path& temp,
                                                       const std::filesystem::path& folder,
                                                       std::string_view name);

// Removes a file that the download left, where there is one: the name only (a link is removed,
// never what it points to).
void remove_download_leftover(const std::filesystem::path& path);

}  // namespace host::facilities

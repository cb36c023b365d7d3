// One tab of the registry: its id, what its page shows, and the label of its web view.
// Entries live in the `TabManager`'s list and are read and written only under its tab lock.
#pragma once

#include <string>

namespace kiv {

inline constexpr char NEW_TAB_TITLE[] = "Nova aba";
inline constexpr char TAB_LABEL_PREFIX[] = "tab-";

struct TabEntry {
    std::string id;  // a version-4 UUID, lower-case and hyphenated
    std::string title;
    std::string url;
    std::string label;  // "tab-" + id, the tab's web view
    bool loading = true;
};

}  // namespace kiv

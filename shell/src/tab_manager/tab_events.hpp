// The names of the events through which the chrome page mirrors the tab registry.
// "tab:updated" goes out while the tab lock is held; the other four after it is released.
#pragma once

namespace kiv {

inline constexpr char TAB_CREATED_EVENT[] = "tab:created";
inline constexpr char TAB_UPDATED_EVENT[] = "tab:updated";
inline constexpr char TAB_ACTIVATED_EVENT[] = "tab:activated";
inline constexpr char TAB_CLOSED_EVENT[] = "tab:closed";
inline constexpr char TAB_REORDERED_EVENT[] = "tab:reordered";

}  // namespace kiv

// The tab registry's state, free of the host: the ordered entries and the active id, and the
// decisions of every change, each taken whole and returned as what must then happen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "tab_manager/tab_entry.hpp"

namespace kiv {

// The web views to hide, then the one to show, so that only `show` stays visible.
struct ViewSwitch {
    std::string show;
    std::vector<std::string> hide;
    friend bool operator==(const ViewSwitch&, const ViewSwitch&) = default;
};

// A tab that has become (or stays) the active one: its record, for the reply and the event,
// and the views to switch.
struct Activation {
    TabInfo info;
    ViewSwitch views;
    friend bool operator==(const Activation&, const Activation&) = default;
};

struct Closing {
    // The tab was the last one and no replacement was given: nothing changed. Closing the last
    // tab takes a home tab to put in its place, so the strip never stands empty.
    bool needs_replacement = false;
    std::string closed_label;  // the web view to hide and close
    // The tab active afterwards, announced by "tab:activated"; none while no tab was active.
    std::optional<Activation> next;
    // The replacement that took the last tab's place, announced by "tab:created".
    std::optional<Activation> replacement;
    friend bool operator==(const Closing&, const Closing&) = default;
};

struct Reordering {
    std::vector<TabInfo> infos;  // the whole strip after the move
    bool announce = false;       // "tab:reordered"; a single tab moves nowhere and says nothing
    friend bool operator==(const Reordering&, const Reordering&) = default;
};

// Keeps the ids unique and, once a tab exists, the active id naming an entry. Not thread-safe:
// the `TabManager` holds its tab lock around every call.
class TabModel {
  public:
    TabModel() = default;
    // A given state, for tests; the active id may name no entry.
    TabModel(std::vector<TabEntry> entries, std::optional<std::string> active_tab_id);

    const std::vector<TabEntry>& entries() const { return entries_; }
    const std::optional<std::string>& active_tab_id() const { return active_tab_id_; }

    std::optional<TabInfo> active_info() const;
    // "nenhuma aba ativa" or "aba ativa não encontrada" when there is no active tab to name.
    Expected<std::string> active_label() const;
    std::optional<std::string> label_of(const std::string& id) const;
    std::vector<std::string> labels() const;
    std::vector<TabInfo> infos() const;

    // Appends the entry as the active tab; "falha ao criar aba" when its id is taken.
    Expected<Activation> add(TabEntry entry);
    Expected<Activation> activate(const std::string& id);
    // Removes the tab and picks the next active one: the active tab itself when another tab was
    // closed, else the tab that moved into the closed one's place, or the new last tab.
    Expected<Closing> close(const std::string& id, std::optional<TabEntry> replacement = {});
    // The new index is the tab's final position, clamped to the last one.
    Expected<Reordering> move(const std::string& id, std::uint64_t new_index);

    // The changed tab's record for "tab:updated"; nothing for an id that names no tab.
    std::optional<TabInfo> set_title(const std::string& id, std::string title);
    std::optional<TabInfo> set_load_state(const std::string& id, bool loading, std::string url);

  private:
    std::optional<std::size_t> index_of(const std::string& id) const;
    Activation make_active(std::size_t index);

    std::vector<TabEntry> entries_;  // strip order
    std::optional<std::string> active_tab_id_;
};

}  // namespace kiv

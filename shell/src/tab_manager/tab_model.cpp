/*
 * Implements the host-free tab state. Free helpers turn entries into TabInfo records and label
 * lists. TabModel keeps the ordered entries and the active id, and it takes each change as a whole
 * decision. add, activate and close go through make_active, which names the active tab and lists
 * the view to show and those to hide. set_title and set_load_state return the changed record for
 * the caller to announce.
 */
#include "tab_manager/tab_model.hpp"

#include <algorithm>
#include <utility>

#include "base/error_texts.hpp"
#include "base/unicode_space.hpp"

namespace kiv {
TabInfo make_tab_info(const TabEntry& entry, const std::optional<std::string>& active_tab_id) {
    // The active flag is set only when an active id exists and equals this entry's id, so an
    // active id naming no entry marks nothing active.
    return TabInfo{
        .id = entry.id,
        .title = entry.title,
        .url = entry.url,
        .loading = entry.loading,
        // The chrome page keeps Back and Forward enabled whatever the page's history holds.
        .can_go_back = true,
        .can_go_forward = true,
        .active = active_tab_id.has_value() && *active_tab_id == entry.id,
    };
}

std::vector<std::pair<std::string, std::string>> list_tab_id_labels(
    const std::vector<TabEntry>& tabs) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(tabs.size());
    for (const TabEntry& entry : tabs)
        pairs.emplace_back(entry.id, entry.label);
    return pairs;
}

std::vector<std::string> list_tab_labels(const std::vector<TabEntry>& tabs) {
    std::vector<std::string> labels;
    labels.reserve(tabs.size());
    for (const TabEntry& entry : tabs)
        labels.push_back(entry.label);
    return labels;
}

std::vector<TabInfo> build_tab_infos(const std::vector<TabEntry>& tabs,
                                     const std::optional<std::string>& active_tab_id) {
    std::vector<TabInfo> infos;
    infos.reserve(tabs.size());
    for (const TabEntry& entry : tabs)
        infos.push_back(make_tab_info(entry, active_tab_id));
    return infos;
}

TabModel::TabModel(std::vector<TabEntry> entries, std::optional<std::string> active_tab_id)
    : entries_(std::move(entries)), active_tab_id_(std::move(active_tab_id)) {}

std::optional<std::size_t> TabModel::index_of(const std::string& id) const {
    // Linear search for the first entry with this id; add refuses taken ids, so that entry is the
    // only one.
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const TabEntry& e) { return e.id == id; });
    if (it == entries_.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - entries_.begin());
}

std::optional<TabInfo> TabModel::active_info() const {
    if (!active_tab_id_)
        return std::nullopt;
    // An active id that names no entry, which the test constructor allows, gives nothing rather
    // than a stale record.
    auto index = index_of(*active_tab_id_);
    if (!index)
        return std::nullopt;
    return make_tab_info(entries_[*index], active_tab_id_);
}

Expected<std::string> TabModel::active_label() const {
    if (!active_tab_id_)
        return fail(NO_ACTIVE_TAB);
    auto index = index_of(*active_tab_id_);
    if (!index)
        return fail(ACTIVE_TAB_NOT_FOUND);
    return entries_[*index].label;
}

std::optional<std::string> TabModel::label_of(const std::string& id) const {
    auto index = index_of(id);
    if (!index)
        return std::nullopt;
    return entries_[*index].label;
}

std::vector<std::string> TabModel::labels() const {
    return list_tab_labels(entries_);
}

std::vector<TabInfo> TabModel::infos() const {
    return build_tab_infos(entries_, active_tab_id_);
}

Activation TabModel::make_active(std::size_t index) {
    active_tab_id_ = entries_[index].id;
    // Built after the active id is set, so the record's active flag is true.
    Activation activation{.info = make_tab_info(entries_[index], active_tab_id_), .views = {}};
    activation.views.show = entries_[index].label;
    // Every other entry is hidden: with three tabs and index 1, show is entry 1's label and hide
    // holds those of entries 0 and 2.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i != index)
            activation.views.hide.push_back(entries_[i].label);
    }
    return activation;
}

Expected<Activation> TabModel::add(TabEntry entry) {
    // A taken id fails with the model untouched; a fresh entry goes last and becomes active.
    if (index_of(entry.id))
        return create_tab_failed();
    entries_.push_back(std::move(entry));
    return make_active(entries_.size() - 1);
}

Expected<Activation> TabModel::activate(const std::string& id) {
    auto index = index_of(id);
    if (!index)
        return fail(TAB_NOT_FOUND);
    return make_active(*index);
}

Expected<Closing> TabModel::close(const std::string& id, std::optional<TabEntry> replacement) {
    auto index = index_of(id);
    if (!index)
        return fail(TAB_NOT_FOUND);
    // The last tab closes only against a replacement with a different id; with none, or one
    // reusing the id, nothing changes and the caller learns that a replacement is needed.
    if (entries_.size() == 1 && (!replacement || replacement->id == id)) {
        Closing blocked;
        blocked.needs_replacement = true;
        return blocked;
    }

    Closing closing;
    closing.closed_label = entries_[*index].label;
    // Read before the erase, while the closed tab's id can still be compared.
    const bool was_active = active_tab_id_ == id;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*index));

    // The list empties only when the last tab went, which the check above allows only with a
    // replacement present.
    if (entries_.empty()) {
        entries_.push_back(std::move(*replacement));
        closing.replacement = make_active(0);
        return closing;
    }
    if (was_active) {
        // The closed index now names the tab that slid into its place, or lies past the end:
        // closing the active index 2 of three leaves two tabs, and min(2, 1) picks index 1.
        closing.next = make_active(std::min(*index, entries_.size() - 1));
    } else if (auto active = active_tab_id_ ? index_of(*active_tab_id_) : std::nullopt) {
        // Announced again, and its view shown again, as after any close.
        closing.next = make_active(*active);
    }
    return closing;
}

Expected<Reordering> TabModel::move(const std::string& id, std::uint64_t new_index) {
    auto index = index_of(id);
    if (!index)
        return fail(TAB_NOT_FOUND);
    // A lone tab's move returns the strip unchanged and asks for no announcement.
    if (entries_.size() == 1)
        return Reordering{.infos = infos(), .announce = false};
    // Clamped to the last position, so with four tabs 9 becomes 3; erasing and then inserting at
    // the target leaves the tab at exactly that index.
    auto target = static_cast<std::size_t>(std::min<std::uint64_t>(new_index, entries_.size() - 1));
    if (target != *index) {
        TabEntry moving = std::move(entries_[*index]);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*index));
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(target), std::move(moving));
    }
    return Reordering{.infos = infos(), .announce = true};
}

std::optional<TabInfo> TabModel::set_title(const std::string& id, std::string title) {
    auto index = index_of(id);
    if (!index)
        return std::nullopt;
    TabEntry& entry = entries_[*index];
    entry.title = trim_unicode_space(title).empty() ? entry.url : std::move(title);
    return make_tab_info(entry, active_tab_id_);
}

std::optional<TabInfo> TabModel::set_load_state(const std::string& id, bool loading,
                                                std::string url) {
    auto index = index_of(id);
    if (!index)
        return std::nullopt;
    TabEntry& entry = entries_[*index];
    entry.loading = loading;
    // Empty and about:blank addresses keep the stored one.
    if (!url.empty() && url != "about:blank")
        entry.url = std::move(url);
    return make_tab_info(entry, active_tab_id_);
}

}  // namespace kiv

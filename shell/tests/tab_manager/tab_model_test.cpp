// The tab model's decisions, row by row: a starting strip, one operation, what the operation
// says must happen, and the strip it leaves. A strip is written as its ids in order, the
// active one marked with '*' ("a b* c").
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "tab_manager/tab_model.hpp"

namespace kiv {
namespace {

TabEntry entry(const std::string& id) {
    return TabEntry{.id = id,
                    .title = "T" + id,
                    .url = "https://" + id + ".example/",
                    .label = "tab-" + id,
                    .loading = false};
}

// Reads the strip notation word by word: each word is an id, and a trailing '*' is dropped and
// records that id as active. If several words carry '*', the last one wins. An empty text gives no
// entries and no active id. For example, "a b* c" gives the entries a, b, c with "b" active.
TabModel strip(const std::string& text) {
    std::vector<TabEntry> entries;
    std::optional<std::string> active;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (word.ends_with('*')) {
            word.pop_back();
            active = word;
        }
        entries.push_back(entry(word));
    }
    return TabModel(std::move(entries), active);
}

// The inverse of `strip`: ids joined by single spaces. An entry gets '*' only when
// `active_tab_id()` compares equal to its id, so a model whose active id names no entry is written
// with no mark at all.
std::string written(const TabModel& model) {
    std::string text;
    for (const TabEntry& e : model.entries()) {
        if (!text.empty())
            text += ' ';
        text += e.id + (model.active_tab_id() == e.id ? "*" : "");
    }
    return text;
}

// Strips the "tab-" prefix from a web-view label, so "tab-c" gives "c". Any other label comes back
// prefixed with "?", so "main" gives "?main" and makes the row's expected text fail instead of
// passing unnoticed.
std::string id_of(const std::string& label) {
    return label.starts_with("tab-") ? label.substr(4) : "?" + label;
}

// "c shown, a b hidden"; the record is checked to be the shown tab's, marked active.
std::string written(const Activation& a) {
    std::string text = id_of(a.views.show) + " shown";
    // The mismatch is written into the text, so a record that belongs to another tab, or is not
    // marked active, fails the row's comparison.
    if (a.info.id != id_of(a.views.show) || !a.info.active)
        text += " (record of " + a.info.id + ")";
    // The hidden part appears only when something was hidden, so the first tab of an empty strip
    // is written just "a shown".
    if (!a.views.hide.empty()) {
        text += ",";
        for (const std::string& label : a.views.hide)
            text += " " + id_of(label);
        text += " hidden";
    }
    return text;
}

// On success the value goes to `write`; on failure the text is "error: " plus the message, so rows
// compare errors as text too.
template <class T>
std::string written(const Expected<T>& decision, std::function<std::string(const T&)> write) {
    return decision ? write(*decision) : "error: " + decision.error();
}

using Op = std::function<std::string(TabModel&)>;

// Each helper returns a closure that captures only its arguments; the model is supplied when the
// row runs. The explicit `<Activation>` is needed because `T` cannot be deduced from a lambda
// passed where a `std::function` is expected.
Op add(std::string id) {
    return [id](TabModel& m) {
        return written<Activation>(m.add(entry(id)),
                                   [](const Activation& a) { return written(a); });
    };
}

Op activate(std::string id) {
    return [id](TabModel& m) {
        return written<Activation>(m.activate(id), [](const Activation& a) { return written(a); });
    };
}

// A given replacement id becomes a spare entry handed to `close`. When the `Closing` asks for a
// replacement, the text is only "needs a replacement"; otherwise it names the closed tab, then any
// created replacement's activation, then the tab activated next.
Op close(std::string id, std::optional<std::string> replacement = {}) {
    return [id, replacement](TabModel& m) {
        std::optional<TabEntry> spare;
        if (replacement)
            spare = entry(*replacement);
        return written<Closing>(m.close(id, spare), [](const Closing& c) -> std::string {
            if (c.needs_replacement)
                return "needs a replacement";
            std::string text = "closes " + id_of(c.closed_label);
            if (c.replacement)
                text += "; created " + written(*c.replacement);
            if (c.next)
                text += "; activated " + written(*c.next);
            return text;
        });
    };
}

// The text starts with "announces" or "stays silent:" according to the flag, then lists the
// returned records in order, with '*' on the active one.
Op move(std::string id, std::uint64_t index) {
    return [id, index](TabModel& m) {
        return written<Reordering>(m.move(id, index), [](const Reordering& r) {
            std::string text = r.announce ? "announces" : "stays silent:";
            for (const TabInfo& info : r.infos)
                text += " " + info.id + (info.active ? "*" : "");
            return text;
        });
    };
}

// Every row builds a fresh model from its start strip. `outcome` is what the operation returned,
// and `after` is the strip left behind, so the error rows also prove the strip did not change.
TEST(TabModel, OperationsDecideWhatMustHappen) {
    struct Row {
        const char* what;
        const char* start;
        Op op;
        const char* outcome;
        const char* after;
    };
    // Worked move: "a b c d" with a moved to 2 removes a, leaving "b c d", then inserts it at
    // position 2, giving "b c a d". Index 9 lands it last. A single tab stays silent, while four
    // tabs announce even an unchanged order.
    const Row rows[] = {
        // create
        {"the first tab", "", add("a"), "a shown", "a*"},
        {"a new tab goes last and becomes active", "a b*", add("c"), "c shown, a b hidden",
         "a b c*"},
        {"an id already taken", "a*", add("a"), "error: falha ao criar aba", "a*"},
        // activate
        {"another tab", "a* b c", activate("c"), "c shown, a b hidden", "a b c*"},
        {"the active tab again", "a b*", activate("b"), "b shown, a hidden", "a b*"},
        {"activate: an id that names no tab", "a* b", activate("x"), "error: aba não encontrada",
         "a* b"},
        // close
        {"the active middle tab: the next one", "a b* c", close("b"),
         "closes b; activated c shown, a hidden", "a c*"},
        {"the active last tab: the new last", "a b c*", close("c"),
         "closes c; activated b shown, a hidden", "a b*"},
        {"an inactive tab: the active one again", "a b* c", close("a"),
         "closes a; activated b shown, c hidden", "b* c"},
        {"the last tab without a replacement", "a*", close("a"), "needs a replacement", "a*"},
        {"the last tab, with its replacement", "a*", close("a", "h"), "closes a; created h shown",
         "h*"},
        {"a replacement where none is needed", "a* b", close("b", "h"),
         "closes b; activated a shown", "a*"},
        {"while no tab is active", "a b", close("a"), "closes a", "b"},
        {"close: an id that names no tab", "a* b", close("x"), "error: aba não encontrada", "a* b"},
        // move
        {"to a later place", "a* b c d", move("a", 2), "announces b c a* d", "b c a* d"},
        {"past the end: last", "a* b c d", move("a", 9), "announces b c d a*", "b c d a*"},
        {"to its own place: announced all the same", "a* b c d", move("a", 0), "announces a* b c d",
         "a* b c d"},
        {"to an earlier place", "a b c d*", move("d", 1), "announces a d* b c", "a d* b c"},
        {"a single tab", "a*", move("a", 5), "stays silent: a*", "a*"},
        {"move: an id that names no tab", "a* b", move("x", 0), "error: aba não encontrada",
         "a* b"},
    };
    for (const Row& row : rows) {
        // Labels any failure with the row's description, since all rows share one test.
        SCOPED_TRACE(row.what);
        TabModel model = strip(row.start);
        EXPECT_EQ(row.op(model), row.outcome);
        EXPECT_EQ(written(model), row.after);
    }
}

// The third row builds the model directly because `strip` always adds an entry for the id it marks
// active, so it cannot produce an active id naming no entry.
TEST(TabModel, ReadsOfTheActiveTab) {
    struct Row {
        const char* what;
        TabModel model;
        std::string label_or_error;
        std::optional<std::string> info_id;
    };
    const Row rows[] = {
        {"no tab", strip(""), "error: nenhuma aba ativa", std::nullopt},
        {"tabs but none active", strip("a b"), "error: nenhuma aba ativa", std::nullopt},
        {"an active id that names no entry", TabModel({entry("a")}, "x"),
         "error: aba ativa não encontrada", std::nullopt},
        {"an active tab", strip("a b*"), "tab-b", "b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto label = row.model.active_label();
        EXPECT_EQ(label ? *label : "error: " + label.error(), row.label_or_error);
        auto info = row.model.active_info();
        EXPECT_EQ(info ? std::optional(info->id) : std::nullopt, row.info_id);
        // Whenever a record is returned, it must be marked active.
        EXPECT_TRUE(!info || info->active);
    }
}

// Only tabs in the strip take page changes: the inactive tab a gets a blank title and stores its
// address instead, and b's load with about:blank keeps its address. Ids not in the strip return a
// falsy result.
TEST(TabModel, PageChangesReachOnlyListedTabs) {
    TabModel model = strip("a b*");
    auto titled = model.set_title("a", "  ");
    ASSERT_TRUE(titled);
    EXPECT_EQ(titled->title, "https://a.example/");  // a blank title shows the address
    EXPECT_FALSE(titled->active);
    auto loaded = model.set_load_state("b", true, "about:blank");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->loading);
    EXPECT_EQ(loaded->url, "https://b.example/");  // about:blank keeps the address
    EXPECT_FALSE(model.set_title("x", "t"));
    EXPECT_FALSE(model.set_load_state("x", false, "https://x.example/"));
}

}  // namespace
}  // namespace kiv

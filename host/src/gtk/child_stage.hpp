// Which of a window's child web views the user sees: a child that is to be shown before it has
// drawn its first frame waits out of sight, and the window keeps its old picture until then.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace host::gtk {

// The decisions only, free of GTK, so they can be tried on their own. Each child is in one of
// three places: hidden (unmapped), parked (mapped, so its page lays out and draws, but out of the
// window's sight) or on screen. The core's show and hide requests say what each child should be
// ("wanted"); they take effect at once, except while a child that has never drawn waits to be
// shown and another child is on screen: then the children on screen stay as they are (a hide of
// one waits), the new one is parked, and everything takes its wanted place when the new one has
// drawn, when its time is up, or when a child that has drawn is shown.
class ChildStage {
  public:
    using Id = std::uint64_t;

    // A stage that does not hold shows every child at once, drawn or not.
    explicit ChildStage(bool holds = true) : holds_(holds) {}

    struct Action {
        enum class Kind { park, place, hide };
        Kind kind;
        Id id;
        bool operator==(const Action&) const = default;
    };
    // What the window must do, in this order; `place` also puts the child above the others.
    struct Effect {
        std::vector<Action> actions;
        enum class Timer { keep, start, stop } timer = Timer::keep;
        bool operator==(const Effect&) const = default;
    };

    // A new child, shown as a child is when it is added.
    Effect add(Id id);
    Effect show(Id id);
    Effect hide(Id id);
    // The child has drawn the first frame of a page it committed.
    Effect first_frame(Id id);
    // The bound on the wait has passed.
    Effect time_out();
    // The child is gone (closed, or destroyed with its window).
    Effect remove(Id id);

    // Whether a child waits out of sight for its first frame.
    std::optional<Id> waiting() const { return incoming_; }

  private:
    enum class Place { hidden, parked, on_screen };
    struct Child {
        Id id;
        bool wanted = false;
        bool framed = false;
        Place place = Place::hidden;
    };
    Child* find(Id id);
    bool other_on_screen(Id id) const;
    void put(Child& child, Place place, Effect& effect);
    Effect settle(std::optional<Id> top);

    bool holds_;
    std::vector<Child> children_;
    std::optional<Id> incoming_;
};

}  // namespace host::gtk

/*
 * ChildStage keeps each child's wanted place and its actual place, and answers every request with
 * an Effect: the park, place and hide steps the window must carry out, and whether to start or
 * stop the wait timer. At most one child waits, in incoming_. show parks a child that has never
 * drawn while another is on screen. The wait ends through settle, which moves every child to its
 * wanted place at once; first_frame, time_out, a show that need not wait, and a hide or remove of
 * the waiting child all lead there.
 */
#include "gtk/child_stage.hpp"

#include <algorithm>

namespace host::gtk {

ChildStage::Child* ChildStage::find(Id id) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [id](const Child& child) { return child.id == id; });
    return it == children_.end() ? nullptr : &*it;
}

bool ChildStage::other_on_screen(Id id) const {
    return std::any_of(children_.begin(), children_.end(), [id](const Child& child) {
        return child.id != id && child.place == Place::on_screen;
    });
}

// An action is recorded only when the place really changes, so a repeated request adds nothing to
// the Effect.
void ChildStage::put(Child& child, Place place, Effect& effect) {
    if (child.place == place)
        return;
    child.place = place;
    const auto kind = place == Place::on_screen ? Action::Kind::place
                      : place == Place::parked  ? Action::Kind::park
                                                : Action::Kind::hide;
    effect.actions.push_back({kind, child.id});
}

ChildStage::Effect ChildStage::add(Id id) {
    if (!find(id))
        children_.push_back({id});
    return show(id);
}

ChildStage::Effect ChildStage::show(Id id) {
    Child* child = find(id);
    if (!child)
        return {};
    child->wanted = true;
    Effect effect;
    // If another child was already waiting, this one replaces it in incoming_ and the timer is
    // started again; the earlier one stays parked until settle.
    if (holds_ && !child->framed && other_on_screen(id)) {
        put(*child, Place::parked, effect);
        if (incoming_ != id) {
            incoming_ = id;
            effect.timer = Effect::Timer::start;
        }
        return effect;
    }
    // While a child waits, a show that needs no wait ends the wait at once, with this child placed
    // last and so on top.
    if (incoming_)
        return settle(id);
    // Shown again while on screen, it still goes above the others.
    child->place = Place::on_screen;
    effect.actions.push_back({Action::Kind::place, id});
    return effect;
}

ChildStage::Effect ChildStage::hide(Id id) {
    Child* child = find(id);
    if (!child)
        return {};
    child->wanted = false;
    // Hiding the waiting child ends the wait with no child on top, so the old picture goes to its
    // wanted state.
    if (incoming_ == id)
        return settle(std::nullopt);
    // The old picture: it stays until the child that waits can take its place.
    if (incoming_ && child->place == Place::on_screen)
        return {};
    Effect effect;
    put(*child, Place::hidden, effect);
    return effect;
}

ChildStage::Effect ChildStage::first_frame(Id id) {
    Child* child = find(id);
    if (!child)
        return {};
    child->framed = true;
    if (incoming_ != id)
        return {};
    return settle(id);
}

ChildStage::Effect ChildStage::time_out() {
    if (!incoming_)
        return {};
    return settle(*incoming_);
}

ChildStage::Effect ChildStage::remove(Id id) {
    // The child is erased before settle, so a removed child gets no action of its own.
    std::erase_if(children_, [id](const Child& child) { return child.id == id; });
    if (incoming_ != id)
        return {};
    return settle(std::nullopt);
}

// Every child except top goes to its wanted place first. A wanted top then always gets a place
// action, even when it is already on screen, so it ends above the rest. The timer is stopped only
// if a wait was running.
ChildStage::Effect ChildStage::settle(std::optional<Id> top) {
    Effect effect;
    if (incoming_)
        effect.timer = Effect::Timer::stop;
    incoming_.reset();
    for (Child& child : children_) {
        if (child.id != top)
            put(child, child.wanted ? Place::on_screen : Place::hidden, effect);
    }
    if (Child* last = top ? find(*top) : nullptr) {
        if (last->wanted) {
            last->place = Place::on_screen;
            effect.actions.push_back({Action::Kind::place, last->id});
        } else {
            put(*last, Place::hidden, effect);
        }
    }
    return effect;
}

}  // namespace host::gtk

#include "platform/linux/atspi/active_frames.h"

#include <algorithm>

namespace foveal::platform::linux_desktop {

void ActiveFrames::arrived(ObjectPath frame, Change change) {
    if (frame.bus_name.empty() || frame.path.empty()) return;
    arrivals_.add({std::move(frame), change});
}

void ActiveFrames::take_events() {
    for (const Arrival& arrival : arrivals_.take()) {
        Known& known = note(arrival.frame);
        known.changed = ++sequence_;
        known.active = arrival.change == Change::activated;
        if (known.active) known.activated = known.changed;
    }
}

ActiveFrames::Known* ActiveFrames::find(const ObjectPath& frame) {
    const auto it = std::find_if(frames_.begin(), frames_.end(), [&](const Known& k) { return k.frame == frame; });
    return it == frames_.end() ? nullptr : &*it;
}

const ActiveFrames::Known* ActiveFrames::find(const ObjectPath& frame) const {
    const auto it = std::find_if(frames_.begin(), frames_.end(), [&](const Known& k) { return k.frame == frame; });
    return it == frames_.end() ? nullptr : &*it;
}

ActiveFrames::Known& ActiveFrames::note(const ObjectPath& frame) {
    if (Known* known = find(frame)) return *known;
    if (frames_.size() >= activation_frames_limit) {
        // The frame heard of least recently makes room.
        const auto oldest = std::min_element(frames_.begin(), frames_.end(),
                                             [](const Known& a, const Known& b) { return a.changed < b.changed; });
        frames_.erase(oldest);
    }
    frames_.push_back({frame, 0, 0, false});
    return frames_.back();
}

std::vector<ObjectPath> ActiveFrames::candidates(std::size_t limit) const {
    std::vector<const Known*> order;
    for (const Known& known : frames_) order.push_back(&known);
    // The order in which `frontmost` ranks them: the first of these whose
    // state says ACTIVE is the frontmost, whatever the others say.
    std::stable_sort(order.begin(), order.end(), [](const Known* a, const Known* b) {
        if (a->activated != b->activated) return a->activated > b->activated;
        return a->changed > b->changed;
    });
    std::vector<ObjectPath> frames;
    for (std::size_t i = 0; i < order.size() && frames.size() < limit; ++i) frames.push_back(order[i]->frame);
    return frames;
}

std::optional<ObjectPath> ActiveFrames::frontmost(const std::vector<ObjectPath>& active) const {
    const ObjectPath* best = nullptr;
    std::uint64_t best_activated = 0;
    for (const ObjectPath& frame : active) {
        const Known* known = find(frame);
        const std::uint64_t activated = known ? known->activated : 0;
        if (!best || activated > best_activated) {
            best = &frame;
            best_activated = activated;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

void ActiveFrames::confirmed(const ObjectPath& frame) {
    Known& known = note(frame);
    if (known.active && known.activated == sequence_) return;
    known.changed = ++sequence_;
    known.activated = known.changed;
    known.active = true;
}

void ActiveFrames::found_active(const ObjectPath& frame) {
    Known& known = note(frame);
    known.changed = ++sequence_;
}

void ActiveFrames::keep_only(const std::set<std::string, std::less<>>& running) {
    std::erase_if(frames_, [&](const Known& k) { return !running.count(k.frame.bus_name); });
}

void ActiveFrames::clear() {
    arrivals_.clear();
    frames_.clear();
}

}  // namespace foveal::platform::linux_desktop

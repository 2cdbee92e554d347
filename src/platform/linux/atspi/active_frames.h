// Which top-level frames last said they became active, from the
// accessibility bus's activation events (window:activate and :deactivate,
// object:state-changed:active). On a Wayland session nothing else names the
// frontmost window to a client; these events say where to look first.
//
// The events are never an answer by themselves: events of different
// applications interleave, and some toolkits send an activation and a
// deactivation of the same frame within a millisecond. A caller reads the
// states of the frames named here, most likely first, and the frame's own
// ACTIVE state decides; among several frames that say ACTIVE, the one
// activated last wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/atspi/latest_events.h"
#include "platform/linux/atspi/messages.h"

namespace foveal::platform::linux_desktop {

// Bounds on what is held, however many events arrive.
inline constexpr std::size_t activation_arrivals_limit = 256;
inline constexpr std::size_t activation_frames_limit = 64;

class ActiveFrames {
public:
    enum class Change { activated, deactivated };
    // Notes one event; nothing changes until `take_events`.
    void arrived(ObjectPath frame, Change change);
    // Takes in the events that arrived, in order. Called between requests,
    // so that what is known does not change during one.
    void take_events();

    // The frames whose states are worth reading, in the order `frontmost`
    // ranks them: the latest activation first (frames never seen activated
    // last, the latest heard of first). The first of them whose state says
    // ACTIVE is the frontmost. At most `limit`.
    std::vector<ObjectPath> candidates(std::size_t limit) const;

    // Of the frames whose states say ACTIVE, the frontmost: the one activated
    // last; frames never seen activated come after those, in the order
    // given. Nothing when `active` is empty.
    std::optional<ObjectPath> frontmost(const std::vector<ObjectPath>& active) const;

    // A frame found frontmost by a reading of all frames: it is looked at
    // first next time, as if it had just been activated.
    void confirmed(const ObjectPath& frame);
    // A frame a reading of all frames found ACTIVE, though no event named it
    // (it was active before foveal listened): it is read again with the
    // candidates, after those seen activated.
    void found_active(const ObjectPath& frame);

    // Drops frames of applications no longer on the bus.
    void keep_only(const std::set<std::string, std::less<>>& running);
    void clear();

    // Events taken in so far (tells a caller that something happened).
    std::uint64_t taken() const { return sequence_; }

private:
    struct Arrival {
        ObjectPath frame;
        Change change;
    };
    struct Known {
        ObjectPath frame;
        std::uint64_t activated = 0;  // sequence of the last activation; 0: none seen
        std::uint64_t changed = 0;    // sequence of the last event
        bool active = false;          // whether that last event was an activation
    };
    Known* find(const ObjectPath& frame);
    const Known* find(const ObjectPath& frame) const;
    Known& note(const ObjectPath& frame);

    LatestEvents<Arrival, activation_arrivals_limit> arrivals_;
    std::vector<Known> frames_;
    std::uint64_t sequence_ = 0;
};

}  // namespace foveal::platform::linux_desktop

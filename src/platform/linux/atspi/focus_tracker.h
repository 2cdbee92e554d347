// Which object of each application last reported that it took the keyboard
// focus, from the accessibility bus's focus events. Toolkits without a search
// interface (GTK 4) would otherwise need a walk over their whole tree on every
// request to find the focused text.
//
// This is the backend's own working memory, never an answer by itself: an
// element it names is used only once the object confirms it still holds the
// focus. Events are noted as the bus names them (connection and path); no
// application is asked anything when one arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/atspi/latest_events.h"
#include "platform/linux/atspi/messages.h"

namespace foveal::platform::linux_desktop {

// Bounds on what the tracker holds, however many events arrive.
inline constexpr std::size_t focus_arrivals_limit = 256;
inline constexpr std::size_t focus_applications_limit = 64;

class FocusTracker {
public:
    // Notes one focus event (`gained`: the object took the focus, else lost
    // it); nothing changes until `take_events`.
    void arrived(ObjectPath source, bool gained);

    // Takes in the events that arrived since the last time. Called in the
    // run-loop slice only, so that what the tracker knows changes between
    // requests, never during one.
    void take_events();

    // How many focus events have been taken in so far: what was learnt
    // between two equal counts still holds as far as the focus goes.
    std::uint64_t taken() const { return taken_; }

    // The object the application (named by its bus connection) last reported
    // focused; null when it reported none or lost it again.
    const ObjectPath* focused_in(std::string_view application) const;
    // What a search found, kept until an event says otherwise.
    void remember(const ObjectPath& element);
    void forget(std::string_view application);
    // The window a walk up from the application's focused object found, kept
    // beside that object until the focus moves (any focus event of the
    // application, even the same object's, lets it go).
    void keep_window(const ObjectPath& element, ObjectPath window);
    // What was kept for `element` while it is still its application's
    // focused object and no event of the application waits to be taken in;
    // nothing otherwise.
    std::optional<ObjectPath> kept_window(const ObjectPath& element) const;

    // Drops what is known about applications no longer on the bus.
    template <typename Names>
    void keep_only(const Names& running) {
        for (auto it = focused_.begin(); it != focused_.end();)
            it = running.count(it->first) ? std::next(it) : focused_.erase(it);
    }
    // Forgets everything: the bus it came from is gone.
    void clear();

private:
    struct Arrival {
        ObjectPath source;
        bool gained = false;
    };
    struct Known {
        ObjectPath element;
        std::optional<ObjectPath> window;
    };
    LatestEvents<Arrival, focus_arrivals_limit> arrivals_;
    std::map<std::string, Known, std::less<>> focused_;
    std::uint64_t taken_ = 0;
};

}  // namespace foveal::platform::linux_desktop

// Which object of an application has the keyboard focus: the toolkit's own
// search where it offers one, else the object the focus tracker names once it
// confirms it, else a bounded walk over the objects on screen.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/focus_tracker.h"
#include "platform/linux/objects.h"
#include "platform/linux/readings.h"

namespace glance::platform::linux_desktop {

// A walk over an application's objects in search of the focused one visits
// at most this many objects in all, and each request lets it go on for at
// most this long.
inline constexpr int focus_search_node_limit = 1024;
inline constexpr int focus_search_time_limit_ms = 100;

class FocusSearch {
public:
    FocusSearch(Readings& readings, FocusTracker& focus) : readings_(readings), focus_(focus) {}

    AttributeResult focused_element(const Element& application);

    // Once the application has told where its focus is, a walk looking for
    // it has nothing left to find; called after the tracker took events in.
    void events_taken();
    // Drops a walk cut short.
    void reset() { walk_.reset(); }

private:
    GObjectHandle<AtspiAccessible> walk(AtspiAccessible* root, const char* application);

    // A walk for the focused object that ran out of time, to go on with.
    struct Walk {
        std::string application;
        std::vector<GObjectHandle<AtspiAccessible>> queue;
        std::size_t next = 0;
    };

    Readings& readings_;
    FocusTracker& focus_;
    std::optional<Walk> walk_;
};

}  // namespace glance::platform::linux_desktop

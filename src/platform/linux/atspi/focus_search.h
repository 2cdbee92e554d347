// Which object of an application has the keyboard focus: the object the
// focus tracker names while it confirms it still holds the focus, else the
// toolkit's own search where it offers one (GTK 3), else the application's
// own cache of its accessible objects (GTK 4 holds the focused one there with
// its ancestors: one call), else a walk over the objects on screen, one level
// per round of calls.
//
// A search that ran out of time (a tree of a hundred thousand objects, or an
// application that stopped answering) is not repeated for a while: the
// application would still be busy with the last one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/deadline.h"
#include "platform/linux/atspi/focus_tracker.h"
#include "platform/linux/atspi/focus_walk.h"
#include "platform/linux/atspi/objects.h"
#include "platform/linux/atspi/readings.h"
#include "platform/linux/clock/time_limits.h"

namespace foveal::platform::linux_desktop {

class FocusSearch {
public:
    FocusSearch(Readings& readings, FocusTracker& focus) : readings_(readings), focus_(focus) {}

    AttributeResult focused_element(const Element& application);

    // Once the application has told where its focus is, a walk looking for
    // it has nothing left to find; called after the tracker took events in.
    void events_taken();
    // Drops a walk cut short and what is remembered of searches.
    void reset() {
        walk_.reset();
        resting_.clear();
    }

private:
    std::optional<ObjectPath> tracked_focus(const std::string& application);
    std::optional<std::optional<ObjectPath>> toolkit_search(const ObjectPath& root);
    std::optional<ObjectPath> walk(const ObjectPath& root);
    std::optional<FocusAmongItems> cached_focus(const ObjectPath& root, common::Deadline deadline);
    bool resting(const std::string& application) const;
    void rest(const std::string& application);

    struct Walk {
        std::string application;
        FocusWalk walk;
    };

    Readings& readings_;
    FocusTracker& focus_;
    std::optional<Walk> walk_;
    // When each application's last search ran out of time.
    std::map<std::string, common::Deadline, std::less<>> resting_;
};

}  // namespace foveal::platform::linux_desktop

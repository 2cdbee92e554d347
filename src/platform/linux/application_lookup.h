// Applications on the accessibility bus by process id: the registry lists
// every application, and asking it on each request would cost a call per
// application, so the objects found are kept until one of them stops
// answering, and each connection's process id for as long as it is listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <atspi/atspi.h>

#include "platform/linux/focus_tracker.h"
#include "platform/linux/handles.h"

namespace glance::platform::linux_desktop {

// Applications kept by process id, at most.
inline constexpr std::size_t known_applications_limit = 16;

class ApplicationLookup {
public:
    // What the tracker knows of applications no longer listed is dropped
    // whenever the registry is asked.
    explicit ApplicationLookup(FocusTracker& focus) : focus_(focus) {}

    // The application's object; null when the registry lists none for the
    // process or cannot be read.
    GObjectHandle<AtspiAccessible> find(std::int32_t pid);
    // Gone, or no longer on the bus under that connection: looked up afresh
    // next time.
    void forget(std::int32_t pid) { applications_.erase(pid); }
    void clear();

private:
    FocusTracker& focus_;
    std::map<std::string, std::int32_t, std::less<>> pids_;  // by connection name
    std::map<std::int32_t, GObjectHandle<AtspiAccessible>> applications_;
};

}  // namespace glance::platform::linux_desktop

// Applications on the accessibility bus by process id. The registry's list
// and each application's process id are read in two rounds of calls (at
// start, before the first request, and again only when a process is not
// among them); the objects found are kept until one of them stops
// answering, and each connection's process id for as long as it is listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <optional>

#include "platform/linux/atspi/focus_tracker.h"
#include "platform/linux/atspi/object_tree.h"
#include "platform/linux/atspi/registry.h"

namespace foveal::platform::linux_desktop {

// Applications kept by process id, at most.
inline constexpr std::size_t known_applications_limit = 16;

class ApplicationLookup {
public:
    // What the tracker knows of applications no longer listed is dropped
    // whenever the registry is read.
    ApplicationLookup(const BusAccess& bus, FocusTracker& focus, Registry& registry)
        : bus_(bus), focus_(focus), registry_(registry) {}

    // The application's object; nothing when the registry lists none for
    // the process or cannot be read.
    std::optional<ObjectPath> find(std::int32_t pid);
    // The application of a connection already known to be that process's
    // (the frame in front's, on Wayland).
    ObjectPath found(std::int32_t pid, const std::string& connection);
    // Gone, or no longer on the bus under that connection: looked up afresh
    // next time.
    void forget(std::int32_t pid) { applications_.erase(pid); }
    void clear();

private:
    ObjectPath keep(std::int32_t pid, const std::string& connection);

    const BusAccess& bus_;
    FocusTracker& focus_;
    Registry& registry_;
    std::map<std::int32_t, ObjectPath> applications_;
};

}  // namespace foveal::platform::linux_desktop

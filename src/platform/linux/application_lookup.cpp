/*
 * Answers a process id with its application's accessibility object from a small map, and turns to
 * the registry only for a process not held there. find() hands out a held object as it is, while
 * found() first compares its connection with the one the caller gives. Both end in keep(), which
 * makes the object and stores it.
 */
#include "platform/linux/application_lookup.h"

#include <iterator>

#include <glib.h>

#include "platform/linux/object_tree.h"
#include "platform/linux/objects.h"
#include "platform/linux/runtime.h"

namespace glance::platform::linux_desktop {

GObjectHandle<AtspiAccessible> ApplicationLookup::find(std::int32_t pid) {
    if (const auto known = applications_.find(pid); known != applications_.end()) return share(known->second.get());
    auto connection = registry_.connection_of(pid);
    if (!connection) {
        const gint64 deadline_us = g_get_monotonic_time() + gint64{accessibility_timeout_limit_ms} * 1000;
        if (!registry_.refresh(atspi_get_a11y_bus(), deadline_us)) return nullptr;
        // After the refresh, names that are no longer running go from the focus tracker and from
        // the map alike.
        focus_.keep_only(registry_.running());
        for (auto it = applications_.begin(); it != applications_.end();) {
            const char* name = application_of(it->second.get());
            it = name && registry_.running().count(name) ? std::next(it) : applications_.erase(it);
        }
        connection = registry_.connection_of(pid);
    }
    if (!connection) return nullptr;
    return keep(pid, *connection);
}

GObjectHandle<AtspiAccessible> ApplicationLookup::found(std::int32_t pid, const std::string& connection) {
    if (const auto known = applications_.find(pid); known != applications_.end()) {
        const char* name = application_of(known->second.get());
        if (name && connection == name) return share(known->second.get());
        // keep() stores with emplace(), which does not overwrite, so the object under the old
        // connection has to go first.
        applications_.erase(known);
    }
    return keep(pid, connection);
}

GObjectHandle<AtspiAccessible> ApplicationLookup::keep(std::int32_t pid, const std::string& connection) {
    auto application = accessible_for({connection, std::string(root_path)});
    if (!application) return nullptr;
    // The keys are ordered, so with 16 held the lowest process id makes room, not the oldest or
    // least used.
    if (applications_.size() >= known_applications_limit) applications_.erase(applications_.begin());
    applications_.emplace(pid, share(application.get()));
    return application;
}

void ApplicationLookup::clear() { applications_.clear(); }

}  // namespace glance::platform::linux_desktop

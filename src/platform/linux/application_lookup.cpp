#include "platform/linux/application_lookup.h"

#include <iterator>

#include "platform/linux/object_tree.h"
#include "platform/linux/objects.h"

namespace glance::platform::linux_desktop {

GObjectHandle<AtspiAccessible> ApplicationLookup::find(std::int32_t pid) {
    if (const auto known = applications_.find(pid); known != applications_.end()) return share(known->second.get());
    const GObjectHandle<AtspiAccessible> desktop = adopt(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    auto applications = children_of(desktop.get());
    if (!applications) return nullptr;

    std::map<std::string, std::int32_t, std::less<>> seen;
    GObjectHandle<AtspiAccessible> found;
    for (auto& candidate : *applications) {
        const char* connection = application_of(candidate.get());
        if (!connection) continue;
        const std::string name(connection);
        std::int32_t candidate_pid = -1;
        if (const auto known = pids_.find(name); known != pids_.end()) {
            candidate_pid = known->second;
        } else {
            ErrorSlot error;
            const guint read = atspi_accessible_get_process_id(candidate.get(), error.out());
            if (error.failed()) continue;
            candidate_pid = static_cast<std::int32_t>(read);
        }
        // A connection's name is never reused on its bus, so its process id
        // holds for as long as the name is listed.
        seen.emplace(name, candidate_pid);
        if (candidate_pid == pid && !found) found = std::move(candidate);
    }
    pids_ = std::move(seen);
    focus_.keep_only(pids_);
    for (auto it = applications_.begin(); it != applications_.end();) {
        const char* name = application_of(it->second.get());
        it = name && pids_.count(name) ? std::next(it) : applications_.erase(it);
    }
    if (found) {
        if (applications_.size() >= known_applications_limit) applications_.erase(applications_.begin());
        applications_.emplace(pid, share(found.get()));
    }
    return found;
}

void ApplicationLookup::clear() {
    pids_.clear();
    applications_.clear();
}

}  // namespace glance::platform::linux_desktop

#include "platform/linux/atspi/application_lookup.h"

#include <chrono>
#include <iterator>

#include "platform/linux/atspi/runtime.h"

namespace foveal::platform::linux_desktop {

std::optional<ObjectPath> ApplicationLookup::find(std::int32_t pid) {
    if (const auto known = applications_.find(pid); known != applications_.end()) return known->second;
    auto connection = registry_.connection_of(pid);
    if (!connection) {
        const auto deadline = bus_.within(accessibility_timeout_limit_ms);
        if (!registry_.refresh(bus_.connection, deadline)) return std::nullopt;
        focus_.keep_only(registry_.running());
        for (auto it = applications_.begin(); it != applications_.end();)
            it = registry_.running().count(it->second.bus_name) ? std::next(it) : applications_.erase(it);
        connection = registry_.connection_of(pid);
    }
    if (!connection) return std::nullopt;
    return keep(pid, *connection);
}

ObjectPath ApplicationLookup::found(std::int32_t pid, const std::string& connection) {
    if (const auto known = applications_.find(pid); known != applications_.end()) {
        if (known->second.bus_name == connection) return known->second;
        applications_.erase(known);
    }
    return keep(pid, connection);
}

ObjectPath ApplicationLookup::keep(std::int32_t pid, const std::string& connection) {
    ObjectPath application{connection, std::string(root_path)};
    if (applications_.size() >= known_applications_limit) applications_.erase(applications_.begin());
    applications_.emplace(pid, application);
    return application;
}

void ApplicationLookup::clear() { applications_.clear(); }

}  // namespace foveal::platform::linux_desktop

#include "platform/linux/readings.h"

#include "platform/linux/object_tree.h"
#include "platform/linux/objects.h"

namespace glance::platform::linux_desktop {

AtspiStateSet* Readings::states(AtspiAccessible* accessible) {
    const auto key = object_key(accessible);
    if (!key) return nullptr;
    if (const auto known = states_.find(*key); known != states_.end()) return known->second.get();
    return states_.emplace(*key, states_of(accessible)).first->second.get();
}

const std::optional<std::string>& Readings::name(AtspiAccessible* accessible) {
    static const std::optional<std::string> none;
    const auto key = object_key(accessible);
    if (!key) return none;
    if (const auto known = names_.find(*key); known != names_.end()) return known->second;
    ErrorSlot error;
    const GText read(atspi_accessible_get_name(accessible, error.out()));
    std::optional<std::string> value;
    if (!error.failed() && read) value = read.get();
    return names_.emplace(*key, std::move(value)).first->second;
}

std::optional<int> Readings::role(AtspiAccessible* accessible) {
    const auto key = object_key(accessible);
    if (!key) return std::nullopt;
    if (const auto known = roles_.find(*key); known != roles_.end()) return known->second;
    ErrorSlot error;
    const AtspiRole read = atspi_accessible_get_role(accessible, error.out());
    std::optional<int> value;
    if (!error.failed()) value = static_cast<int>(read);
    return roles_.emplace(*key, value).first->second;
}

void Readings::clear() {
    states_.clear();
    names_.clear();
    roles_.clear();
}

}  // namespace glance::platform::linux_desktop

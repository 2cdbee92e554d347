#include "platform/linux/readings.h"

#include <algorithm>

#include "platform/linux/objects.h"

namespace glance::platform::linux_desktop {

template <typename Value, typename Read>
const Value& Readings::remembered(std::map<std::string, Value, std::less<>>& known, const ObjectPath& object,
                                  Read read) {
    static const Value none{};
    const auto key = object_key(object);
    if (!key) return none;
    if (const auto found = known.find(*key); found != known.end()) return found->second;
    return known.emplace(*key, read(bus_, object)).first->second;
}

const std::optional<std::uint64_t>& Readings::states(const ObjectPath& object) {
    return remembered(states_, object, states_of);
}

const std::optional<std::string>& Readings::name(const ObjectPath& object) {
    return remembered(names_, object, name_of);
}

std::optional<int> Readings::role(const ObjectPath& object) { return remembered(roles_, object, role_of); }

std::optional<bool> Readings::offers(const ObjectPath& object, std::string_view interface) {
    const auto& interfaces = remembered(interfaces_, object, interfaces_of);
    if (!interfaces) return std::nullopt;
    return std::find(interfaces->begin(), interfaces->end(), interface) != interfaces->end();
}

void Readings::clear() {
    states_.clear();
    names_.clear();
    roles_.clear();
    interfaces_.clear();
}

}  // namespace glance::platform::linux_desktop

// An object's states, name, role and interfaces, each read from the bus once
// per request however many parts of the request ask, so that one request
// sees one answer for each.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/object_tree.h"

namespace glance::platform::linux_desktop {

class Readings {
public:
    explicit Readings(const BusAccess& bus) : bus_(bus) {}

    // Nothing, in each, when it cannot be read or the object has no key.
    const std::optional<std::uint64_t>& states(const ObjectPath& object);
    const std::optional<std::string>& name(const ObjectPath& object);
    std::optional<int> role(const ObjectPath& object);
    // Whether the object offers the interface (by its full name on the bus);
    // nothing when its interfaces cannot be read.
    std::optional<bool> offers(const ObjectPath& object, std::string_view interface);

    const BusAccess& bus() const { return bus_; }

    // Forgets everything read; at both ends of each request.
    void clear();

private:
    template <typename Value, typename Read>
    const Value& remembered(std::map<std::string, Value, std::less<>>& known, const ObjectPath& object, Read read);

    const BusAccess& bus_;
    // By object key.
    std::map<std::string, std::optional<std::uint64_t>, std::less<>> states_;
    std::map<std::string, std::optional<std::string>, std::less<>> names_;
    std::map<std::string, std::optional<int>, std::less<>> roles_;
    std::map<std::string, std::optional<std::vector<std::string>>, std::less<>> interfaces_;
};

// Whether states that could be read hold `state` (an AtspiStateType number).
inline bool has_state(const std::optional<std::uint64_t>& states, int state) {
    return states && has_state_bit(*states, state);
}

}  // namespace glance::platform::linux_desktop

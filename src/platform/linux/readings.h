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
    // The first of them asked of an object reads all four in one round of
    // calls: most objects a request looks at need several.
    const std::optional<std::uint64_t>& states(const ObjectPath& object);
    const std::optional<std::string>& name(const ObjectPath& object);
    std::optional<int> role(const ObjectPath& object);
    // Whether the object offers the interface (by its full name on the bus);
    // nothing when its interfaces cannot be read.
    std::optional<bool> offers(const ObjectPath& object, std::string_view interface);
    // Reads what is not yet known of these objects, all in one round.
    void read_all(const std::vector<ObjectPath>& objects);

    const BusAccess& bus() const { return bus_; }

    // Forgets everything read; at both ends of each request.
    void clear() { facts_.clear(); }

private:
    struct Facts {
        std::optional<std::uint64_t> states;
        std::optional<std::string> name;
        std::optional<int> role;
        std::optional<std::vector<std::string>> interfaces;
    };
    const Facts& facts(const ObjectPath& object);

    const BusAccess& bus_;
    std::map<std::string, Facts, std::less<>> facts_;  // by object key
};

// Whether states that could be read hold `state` (an AtspiStateType number).
inline bool has_state(const std::optional<std::uint64_t>& states, int state) {
    return states && has_state_bit(*states, state);
}

}  // namespace glance::platform::linux_desktop

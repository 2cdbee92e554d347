// An object's states, name, role, interfaces and attributes, each read from
// the bus once per request however many parts of the request ask, so that
// one request sees one answer for each; its interfaces once for as long as
// the bus is there.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/atspi/object_tree.h"

namespace foveal::platform::linux_desktop {

class Readings {
public:
    explicit Readings(const BusAccess& bus) : bus_(bus) {}

    // What can be read of an object, as bits of `read`'s set.
    enum Fact : unsigned { states_fact = 1, name_fact = 2, role_fact = 4, interfaces_fact = 8, attributes_fact = 16 };
    // What tells a focused object's role and whether it is a secure field:
    // all asked in the round that comes before any call about its window or
    // its text.
    static constexpr unsigned secure_proof = states_fact | role_fact | attributes_fact;

    // Nothing, in each, when it cannot be read or the object has no key.
    // Each asks for its own fact only: the application answers its calls one
    // after the other, so a call nobody needs is work for it on every request,
    // and on a busy desktop costs more than the round trip it would save.
    const std::optional<std::uint64_t>& states(const ObjectPath& object);
    const std::optional<std::string>& name(const ObjectPath& object);
    std::optional<int> role(const ObjectPath& object);
    // Whether the object offers the interface (by its full name on the bus);
    // nothing when its interfaces cannot be read.
    std::optional<bool> offers(const ObjectPath& object, std::string_view interface);
    // The states read in this request, without asking: null when they have
    // not been read (or could not be).
    const std::optional<std::uint64_t>* known_states(const ObjectPath& object) const;
    // The object's own attributes (name, value pairs).
    const std::optional<StringPairs>& attributes(const ObjectPath& object);
    // Reads those of `facts` not yet known of these objects, all in one
    // round: for a caller that will need each of them.
    void read(const std::vector<ObjectPath>& objects, unsigned facts);
    // The same with facts of each object's own.
    struct Want {
        ObjectPath object;
        unsigned facts = 0;
    };
    void read(const std::vector<Want>& wants);

    const BusAccess& bus() const { return bus_; }

    // Forgets what was read in a request; at both ends of each. An object's
    // interfaces are kept: they are fixed by what kind of object it is, and
    // the application answers every call one after the other.
    void clear();
    // Forgets everything: the bus it came from is gone.
    void forget() { facts_.clear(); }

private:
    struct Facts {
        unsigned known = 0;  // the Fact bits read, answered or not
        std::optional<std::uint64_t> states;
        std::optional<std::string> name;
        std::optional<int> role;
        std::optional<std::vector<std::string>> interfaces;
        std::optional<StringPairs> attributes;
    };
    const Facts& facts(const ObjectPath& object, Fact wanted);

    const BusAccess& bus_;
    std::map<std::string, Facts, std::less<>> facts_;  // by object key
};

// Whether states that could be read hold `state` (an AtspiStateType number).
inline bool has_state(const std::optional<std::uint64_t>& states, int state) {
    return states && has_state_bit(*states, state);
}

}  // namespace foveal::platform::linux_desktop

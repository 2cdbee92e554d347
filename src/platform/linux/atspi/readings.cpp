#include "platform/linux/atspi/readings.h"

#include <algorithm>

#include "platform/linux/atspi/objects.h"

namespace foveal::platform::linux_desktop {

// Objects read in one round, at most (a window's children).
constexpr std::size_t round_limit = 64;

// Interfaces kept from one request to the next, at most.
constexpr std::size_t lasting_limit = 512;

void Readings::clear() {
    // The count is taken before any entry is dropped, so objects without interfaces count towards
    // it. At 513 entries everything goes, and interfaces are asked for again as needed.
    if (facts_.size() > lasting_limit) {
        facts_.clear();
        return;
    }
    for (auto it = facts_.begin(); it != facts_.end();) {
        Facts& facts = it->second;
        // A failed interfaces read is dropped as well, which lets the next request ask again.
        if (!(facts.known & interfaces_fact) || !facts.interfaces) {
            it = facts_.erase(it);
            continue;
        }
        // Only the interfaces bit stays known, so states, name, role and attributes are read
        // afresh in the next request.
        facts = Facts{interfaces_fact, {}, {}, {}, std::move(facts.interfaces), {}};
        ++it;
    }
}

void Readings::read(const std::vector<ObjectPath>& objects, unsigned facts) {
    std::vector<Want> wants;
    wants.reserve(objects.size());
    for (const ObjectPath& object : objects) wants.push_back({object, facts});
    read(wants);
}

void Readings::read(const std::vector<Want>& wants) {
    if (!bus_.connection) return;
    // Batch indices start at 0, so 0 cannot mark a call that was not made.
    constexpr std::size_t unasked = static_cast<std::size_t>(-1);
    struct Asked {
        Facts* facts;
        unsigned fresh;
        std::size_t states = unasked, name = unasked, role = unasked, interfaces = unasked, attributes = unasked;
    };
    AccessibilityCalls batch;
    std::vector<Asked> asked;
    const int timeout_ms = bus_.call_ms();
    for (const auto& [object, facts] : wants) {
        // Counts objects that needed a call, not entries of `wants`: those already known or
        // without a key take no place. Objects past the limit stay unknown, and a getter asks for
        // them later.
        if (asked.size() >= round_limit) break;
        const auto key = object_key(object);
        if (!key) continue;
        // A std::map keeps its elements in place while others are inserted, so the pointer kept in
        // `asked` stays good through the loop.
        Facts& known = facts_[*key];
        // If `secure_proof` (1 | 4 | 16 = 21) is wanted and states (1) are known, 20 is left: role
        // and attributes are asked, states are not.
        const unsigned fresh = facts & ~known.known;
        if (fresh == 0) continue;
        Asked a{&known, fresh};
        const auto send = [&](MessageHandle call) { return batch.send(bus_.connection, std::move(call), timeout_ms); };
        if (fresh & states_fact) a.states = send(accessible_call(object, "GetState"));
        if (fresh & name_fact) a.name = send(property_call(object, "Name"));
        if (fresh & role_fact) a.role = send(accessible_call(object, "GetRole"));
        if (fresh & interfaces_fact) a.interfaces = send(accessible_call(object, "GetInterfaces"));
        if (fresh & attributes_fact) a.attributes = send(accessible_call(object, "GetAttributes"));
        // Marked before the answer comes, so the same object listed twice is asked once, and a
        // call that fails is not repeated within the request.
        known.known |= fresh;
        asked.push_back(a);
    }
    if (asked.empty()) return;
    batch.wait();
    for (const Asked& a : asked) {
        if (a.states != unasked) a.facts->states = states_in(batch.reply(a.states));
        if (a.name != unasked) a.facts->name = string_property_in(batch.reply(a.name), window_name_limit);
        if (a.role != unasked)
            if (const auto role = number_in(batch.reply(a.role))) a.facts->role = static_cast<int>(*role);
        if (a.interfaces != unasked) a.facts->interfaces = strings_in(batch.reply(a.interfaces));
        if (a.attributes != unasked) a.facts->attributes = string_pairs_in(batch.reply(a.attributes));
    }
}

// The reference points into the map, or to the shared empty `none`, so it must not be held across
// `clear` or `forget`.
const Readings::Facts& Readings::facts(const ObjectPath& object, Fact wanted) {
    static const Facts none;
    const auto key = object_key(object);
    if (!key || !bus_.connection) return none;
    if (const auto found = facts_.find(*key); found == facts_.end() || !(found->second.known & wanted))
        read({object}, wanted);
    // Looked up again because `read` may just have inserted the entry.
    const auto found = facts_.find(*key);
    return found == facts_.end() ? none : found->second;
}

const std::optional<std::uint64_t>& Readings::states(const ObjectPath& object) {
    return facts(object, states_fact).states;
}

const std::optional<std::string>& Readings::name(const ObjectPath& object) { return facts(object, name_fact).name; }

std::optional<int> Readings::role(const ObjectPath& object) { return facts(object, role_fact).role; }

// Uses `find` rather than `facts`, so it neither sends a call nor adds an entry.
const std::optional<std::uint64_t>* Readings::known_states(const ObjectPath& object) const {
    const auto key = object_key(object);
    if (!key) return nullptr;
    const auto found = facts_.find(*key);
    if (found == facts_.end() || !(found->second.known & states_fact) || !found->second.states) return nullptr;
    return &found->second.states;
}

const std::optional<StringPairs>& Readings::attributes(const ObjectPath& object) {
    return facts(object, attributes_fact).attributes;
}

// Nothing means the interfaces could not be read, which callers must keep apart from false, a list
// that lacks this name.
std::optional<bool> Readings::offers(const ObjectPath& object, std::string_view interface) {
    const auto& interfaces = facts(object, interfaces_fact).interfaces;
    if (!interfaces) return std::nullopt;
    return std::find(interfaces->begin(), interfaces->end(), interface) != interfaces->end();
}

}  // namespace foveal::platform::linux_desktop

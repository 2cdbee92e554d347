/*
 * Answers questions about accessible objects from a table that lasts until clear. On a miss, four
 * calls per object go out together and are waited for once, so a round costs about one wait and
 * not one per call. A caller that knows its objects beforehand can fill the table through
 * read_all; otherwise the accessors read them one by one through facts.
 */
#include "platform/linux/readings.h"

#include <algorithm>

#include "platform/linux/objects.h"

namespace glance::platform::linux_desktop {

// Objects read in one round, at most (a window's children).
constexpr std::size_t round_limit = 64;

void Readings::read_all(const std::vector<ObjectPath>& objects) {
    struct Asked {
        std::string key;
        std::size_t states, name, role, interfaces;
    };
    CallBatch batch;
    std::vector<Asked> asked;
    for (const ObjectPath& object : objects) {
        // Counts objects, not calls: 64 of them make 256 calls. Those beyond the limit stay unread
        // until an accessor asks for them.
        if (asked.size() >= round_limit) break;
        auto key = object_key(object);
        if (!key || facts_.count(*key)) continue;
        // The table is filled only after the wait, so an object listed twice has to be caught
        // among those already asked.
        if (std::any_of(asked.begin(), asked.end(), [&](const Asked& a) { return a.key == *key; })) continue;
        asked.push_back({std::move(*key), batch.send(bus_.connection, accessible_call(object, "GetState"), bus_.timeout_ms),
                         batch.send(bus_.connection, property_call(object, "Name"), bus_.timeout_ms),
                         batch.send(bus_.connection, accessible_call(object, "GetRole"), bus_.timeout_ms),
                         batch.send(bus_.connection, accessible_call(object, "GetInterfaces"), bus_.timeout_ms)});
    }
    if (asked.empty()) return;
    batch.wait();
    for (const Asked& a : asked) {
        Facts facts;
        facts.states = states_in(batch.reply(a.states));
        facts.name = string_property_in(batch.reply(a.name));
        if (const auto role = number_in(batch.reply(a.role))) facts.role = static_cast<int>(*role);
        facts.interfaces = strings_in(batch.reply(a.interfaces));
        // Stored even when all four replies failed, so an object that does not answer is not asked
        // again before clear.
        facts_.emplace(a.key, std::move(facts));
    }
}

// The reference survives further reads, since a map's nodes do not move, but not clear.
const Readings::Facts& Readings::facts(const ObjectPath& object) {
    static const Facts none;
    const auto key = object_key(object);
    // Without a connection nothing is stored, so a later question can still be put to the bus.
    if (!key || !bus_.connection) return none;
    if (const auto found = facts_.find(*key); found != facts_.end()) return found->second;
    read_all({object});
    const auto found = facts_.find(*key);
    return found == facts_.end() ? none : found->second;
}

const std::optional<std::uint64_t>& Readings::states(const ObjectPath& object) { return facts(object).states; }

const std::optional<std::string>& Readings::name(const ObjectPath& object) { return facts(object).name; }

std::optional<int> Readings::role(const ObjectPath& object) { return facts(object).role; }

std::optional<bool> Readings::offers(const ObjectPath& object, std::string_view interface) {
    const auto& interfaces = facts(object).interfaces;
    if (!interfaces) return std::nullopt;
    return std::find(interfaces->begin(), interfaces->end(), interface) != interfaces->end();
}

}  // namespace glance::platform::linux_desktop

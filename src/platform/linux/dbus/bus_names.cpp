/*
 * Finds the names a process owns by listing the bus's names and asking the daemon for the process
 * behind each accepted one. One path is a plain function that starts afresh at every call; the
 * other keeps the owners it learnt and asks only for what is unknown. The kept owners are
 * corrected by the bus's ownership signals, which drop an entry and mark the list stale, so the
 * next question reads it again. A new connection empties everything kept.
 */
#include "platform/linux/dbus/bus_names.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

namespace foveal::platform::linux_desktop {

std::vector<std::string> well_known_names(DBusMessage* reply) {
    std::vector<std::string> names;
    DBusMessageIter arguments;
    // A null reply, or one that is not an array of strings, gives an empty list, so a failed call
    // reads like a bus with no names.
    if (!reply || !dbus_message_iter_init(reply, &arguments) ||
        dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&arguments) != DBUS_TYPE_STRING)
        return names;
    DBusMessageIter items;
    dbus_message_iter_recurse(&arguments, &items);
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
        const char* name = nullptr;
        dbus_message_iter_get_basic(&items, &name);
        if (name && *name && *name != ':') names.emplace_back(name);
        dbus_message_iter_next(&items);
    }
    return names;
}

std::vector<std::string> names_owned_by(BusLink& link, std::int32_t pid,
                                        const std::function<bool(const std::string&)>& wanted, int timeout_ms) {
    std::vector<std::string> owned;
    if (pid <= 0 || timeout_ms <= 0 || !link.connected(timeout_ms)) return owned;
    std::vector<std::string> candidates;
    {
        CallBatch list;
        const auto index =
            link.call(list, {DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ListNames"}, timeout_ms);
        list.wait();
        for (auto& name : well_known_names(list.outcome(index).reply.get()))
            if (wanted(name)) candidates.push_back(std::move(name));
    }
    if (candidates.empty()) return owned;
    CallBatch owners;
    std::vector<std::size_t> slots;
    slots.reserve(candidates.size());
    // Slot i belongs to candidate i; the outcomes below are matched to names by that position
    // alone.
    for (const auto& name : candidates)
        slots.push_back(link.call(
            owners, {DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID", {name}},
            timeout_ms));
    owners.wait();
    // A failed call has no number and so never equals `pid`, which the check at the top keeps
    // above zero, so the cast cannot change it.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (number_in(owners.outcome(slots[i]).reply.get()) == static_cast<std::uint32_t>(pid))
            owned.push_back(candidates[i]);
    std::sort(owned.begin(), owned.end());
    return owned;
}

void BusNames::connected(BusLink&) {
    // The new connection has no match rules yet: names are followed anew.
    followed_.clear();
    asked_.clear();
    owners_.clear();
    stale_ = true;
}

void BusNames::follow(BusLink& link, const std::string& name) {
    if (followed_.size() >= bus_names_limit || followed_.count(name)) return;
    // Only a valid name can be a match rule's argument, and no quote can
    // end it early.
    if (!dbus_validate_bus_name(name.c_str(), nullptr) || name.front() == ':') return;
    followed_.insert(name);
    link.add_match("type='signal',sender='" DBUS_SERVICE_DBUS "',interface='" DBUS_INTERFACE_DBUS "',"
                   "member='NameOwnerChanged',path='" DBUS_PATH_DBUS "',arg0='" +
                   name + "'");
}

// The signal names the new owner by its connection, not its process, so the entry is dropped
// instead of updated and the process is asked for again.
void BusNames::signal(DBusMessage* message, std::uint64_t) {
    if (!is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) return;
    const char* sender = dbus_message_get_sender(message);
    if (!sender || std::string_view(sender) != DBUS_SERVICE_DBUS) return;
    const auto name = string_in(message);
    // Connections coming and going change no well-known name by themselves.
    if (!name || name->empty() || name->front() == ':') return;
    if (!followed_.count(*name)) return;
    owners_.erase(*name);
    stale_ = true;
}

bool BusNames::relist(BusLink& link, int timeout_ms) {
    // A change told while the list is read has it read again next time.
    stale_ = false;
    CallBatch list;
    const auto index =
        link.call(list, {DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ListNames"}, timeout_ms);
    list.wait();
    DBusMessage* reply = list.outcome(index).reply.get();
    // A failed listing leaves the known owners as they were and stays stale, so the next question
    // tries again.
    if (!reply) {
        stale_ = true;
        return false;
    }
    ++listings_;
    auto names = well_known_names(reply);
    if (names.size() > bus_names_limit) names.resize(bus_names_limit);
    const std::set<std::string, std::less<>> listed(names.begin(), names.end());
    // The list is merged, not replaced, so that known processes need no new call: with a=10 and
    // b=20 kept and b and c listed, a goes, b keeps 20 and c enters with no process yet.
    std::erase_if(owners_, [&](const auto& known) { return !listed.count(known.first); });
    for (auto& name : names) owners_.try_emplace(std::move(name));
    return true;
}

void BusNames::ask_owners(BusLink& link, const std::function<bool(const std::string&)>& wanted, int timeout_ms) {
    CallBatch owners;
    std::vector<std::pair<std::string, std::size_t>> asked;
    for (const auto& [name, pid] : owners_) {
        if (pid || !wanted(name)) continue;
        // The match rule goes out before the owner is asked for, so a change that follows the
        // answer is signalled and cannot leave an old process in place.
        follow(link, name);
        asked.emplace_back(
            name,
            link.call(owners,
                      {DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID", {name}},
                      timeout_ms));
    }
    if (asked.empty()) return;
    owners.wait();
    for (const auto& [name, slot] : asked) {
        // Unanswered, or gone meanwhile: asked again next time.
        const auto pid = number_in(owners.outcome(slot).reply.get());
        // Looked up again by name, because a signal taken in during the wait may have erased the
        // entry; the answer is then dropped, as it may tell of the former owner.
        const auto known = owners_.find(name);
        if (pid && known != owners_.end()) known->second = *pid;
    }
}

std::vector<std::string> BusNames::owned_by(BusLink& link, std::int32_t pid,
                                            const std::function<bool(const std::string&)>& wanted, int timeout_ms,
                                            const std::vector<std::string>& followed) {
    std::vector<std::string> owned;
    // Reaching the link takes in the signals that arrived.
    if (pid <= 0 || timeout_ms <= 0 || !link.connected(timeout_ms)) return owned;
    // Followed before the list is read: a change after it is told.
    for (const auto& name : followed) follow(link, name);
    // Signals come only for followed names, so a name claimed since the last listing can go
    // unnoticed. The first question about a process therefore forces a new listing.
    if (!asked_.count(pid)) {
        // Forgetting all processes at the limit costs no correctness, only one more listing for
        // each that is asked about again.
        if (asked_.size() >= asked_processes_limit) asked_.clear();
        asked_.insert(pid);
        stale_ = true;
    }
    if (stale_ && !relist(link, timeout_ms)) return owned;
    ask_owners(link, wanted, timeout_ms);
    // The filter is applied again because the kept owners may include names that an earlier call
    // accepted with another filter.
    for (const auto& [name, owner] : owners_)
        if (owner == static_cast<std::uint32_t>(pid) && wanted(name)) owned.push_back(name);
    return owned;
}

}  // namespace foveal::platform::linux_desktop

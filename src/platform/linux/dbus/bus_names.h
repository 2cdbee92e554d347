// Which well-known names a process owns on a bus: the names the bus lists,
// and, for those worth asking about, the process that owns each, asked all
// at once and awaited once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <dbus/dbus.h>

#include "platform/linux/dbus/bus_link.h"

namespace foveal::platform::linux_desktop {

// The well-known names of a ListNames reply (unique names ":1.42" left out).
std::vector<std::string> well_known_names(DBusMessage* reply);

// The well-known names on `link` that process `pid` owns, of those `wanted`
// accepts, sorted. Two round trips to the bus daemon, each bounded by
// `timeout_ms`: the list, then every accepted name's owner together. An
// unanswered call counts as a name not owned.
std::vector<std::string> names_owned_by(BusLink& link, std::int32_t pid,
                                        const std::function<bool(const std::string&)>& wanted, int timeout_ms);

// The same, kept between requests: the bus's list of names and the owners
// asked so far stand until the bus says a followed name changed hands
// (NameOwnerChanged), so that on a quiet bus a request asks nothing; a
// change has the list read again at the next request, and the new owners
// asked. Only the names worth asking about are followed, each by a match
// rule of its own (the names `followed` gives, an installed application's
// id, and the listed names `wanted` accepted): the names any client of the
// bus claims and releases by the thousand reach foveal no more than any
// other traffic it did not ask for. The list is read again, too, the first
// time a process is asked about, since a name it took before that may be
// one that is not followed (a KDE application's "ID-PID").
class BusNames final : public BusListener {
public:
    void connected(BusLink& link) override;
    void signal(DBusMessage* message, std::uint64_t order) override;

    std::vector<std::string> owned_by(BusLink& link, std::int32_t pid,
                                      const std::function<bool(const std::string&)>& wanted, int timeout_ms,
                                      const std::vector<std::string>& followed = {});

    // How many times the bus's list was read.
    std::uint64_t listings() const { return listings_; }

private:
    bool relist(BusLink& link, int timeout_ms);
    void ask_owners(BusLink& link, const std::function<bool(const std::string&)>& wanted, int timeout_ms);
    void follow(BusLink& link, const std::string& name);

    bool stale_ = true;
    // The names whose NameOwnerChanged the bus sends, and the processes
    // asked about since the connection was made.
    std::set<std::string, std::less<>> followed_;
    std::set<std::int32_t> asked_;
    std::uint64_t listings_ = 0;
    // The listed names, each with its owner's process once asked.
    std::map<std::string, std::optional<std::uint32_t>, std::less<>> owners_;
};

// Names kept, names followed and processes remembered, at most: a session
// bus holds a few dozen names.
inline constexpr std::size_t bus_names_limit = 4096;
inline constexpr std::size_t asked_processes_limit = 256;

}  // namespace foveal::platform::linux_desktop

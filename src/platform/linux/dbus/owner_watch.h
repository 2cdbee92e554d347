// Whether a well-known name on a bus has an owner, and which connection it
// is: learnt from how a call to the name ended (the reply's sender; the bus
// saying nobody owns it), then followed from the bus's NameOwnerChanged
// signals, so that a service that does not run costs no call per request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <dbus/dbus.h>

#include "platform/linux/dbus/bus_link.h"

namespace foveal::platform::linux_desktop {

class NameOwner {
public:
    explicit NameOwner(const char* name) : name_(name) {}

    const char* name() const { return name_; }
    // Asks the link for the name's NameOwnerChanged signals.
    void follow(BusLink& link) const;
    // Forgets what an earlier connection told.
    void forget();

    // Whether the name has an owner; nothing until told.
    std::optional<bool> running() const { return running_; }
    // Whether the message comes from the name's present owner.
    bool sent_by_owner(DBusMessage* message) const;
    // Notes a NameOwnerChanged signal when it is about this name; true when
    // it was.
    bool changed(DBusMessage* signal, std::uint64_t order);
    // Notes what a call's outcome shows of the owner, unless a signal has
    // told of a change since; true when the outcome is the latest word.
    bool answered(const Outcome& outcome);
    // When the owner last changed, in the connection's order.
    std::uint64_t changed_at() const { return changed_at_; }

private:
    const char* name_;
    std::optional<bool> running_;
    std::string owner_;
    std::uint64_t changed_at_ = 0;
};

}  // namespace foveal::platform::linux_desktop

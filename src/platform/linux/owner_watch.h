// Which of some well-known names on a bus have an owner, so that a service
// that does not run costs no call of its own per request.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gio/gio.h>

#include "platform/linux/bus_link.h"
#include "platform/linux/handles.h"

namespace glance::platform::linux_desktop {

// The owners are asked once per connection, then followed from the bus's
// NameOwnerChanged signals as the connection's own thread receives them (not
// when a main loop gets to them, which a busy run-loop slice may not).
class OwnerWatch {
public:
    explicit OwnerWatch(std::vector<const char*> names) : names_(std::move(names)) {}
    ~OwnerWatch() { unsubscribe(); }
    OwnerWatch(const OwnerWatch&) = delete;
    OwnerWatch& operator=(const OwnerWatch&) = delete;

    // Brings the watch onto the link's present connection, asking the bus
    // for the owners when it has not yet; false while they are not known
    // (no connection, or the bus did not answer in time).
    bool follow(BusLink& link, int timeout_ms);
    // Whether the name has an owner; true while the owners are not known, so
    // that not knowing never skips a service.
    bool owned(const char* name) const;
    // How many changes the signals have told of.
    std::uint64_t changes() const;
    // Waits for the bus's answer to one call of its own: once that is in,
    // every signal the bus sent before it has been seen. Signals travel on
    // their own: a screen saver that took its name just before a request
    // might otherwise be told of only after it.
    bool catch_up(BusLink& link, int timeout_ms);

    // What the connection's thread and the watch share.
    struct State;

private:
    void unsubscribe();

    std::vector<const char*> names_;
    std::shared_ptr<State> state_;
    GObjectHandle<GDBusConnection> connection_;  // the one followed
    std::vector<guint> subscriptions_;
    guint filter_ = 0;
    std::uint64_t connection_number_ = 0;
    bool known_ = false;
};

}  // namespace glance::platform::linux_desktop

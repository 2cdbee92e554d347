// A message bus of a test's own: a dbus-daemon on a fresh socket, so that a
// test can own names and send calls without a desktop session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <dbus/dbus.h>
#include <sys/types.h>

namespace foveal::linux_test {

struct CloseConnection {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, CloseConnection>;

// The daemon starts with the object and is ended and reaped with it, however
// the test leaves.
class PrivateBus {
public:
    PrivateBus();
    // A bus that queues at most `max_outgoing_bytes` for any one connection
    // and drops what comes beyond, as a session bus does at its own (much
    // higher) limit.
    explicit PrivateBus(long max_outgoing_bytes);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when no dbus-daemon could start here.
    const std::string& address() const { return address_; }

    // A connection of its own, registered on the bus and owning `names`
    // (null if any step fails). Losing the bus does not end the process.
    Connection connect(const std::vector<std::string>& names = {}) const;

private:
    void start(const std::string& config_file);

    pid_t pid_ = -1;
    std::string address_;
    std::string config_file_;
};

}  // namespace foveal::linux_test

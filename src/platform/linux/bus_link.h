// One message bus as glance uses it: found where the desktop publishes it,
// connected on demand, asked with calls that never start a service and that
// give up at their timeout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "platform/linux/handles.h"

namespace glance::platform::linux_desktop {

// Every call on a bus gives up after this long.
inline constexpr int session_call_timeout_ms = 100;

// The session bus's address as the desktop publishes it: the address variable,
// else the per-user bus socket in the runtime folder. Nothing when neither is
// there; no bus is ever launched.
std::optional<std::string> session_bus_address();

// The system bus's address: the address variable, else the standard socket
// when it exists.
std::optional<std::string> system_bus_address();

// Whether a message bus at `address` takes a connection and answers its
// greeting within `timeout_ms`.
bool bus_answers(const std::string& address, int timeout_ms);

// What is left of a shared deadline (in g_get_monotonic_time's microseconds)
// for one call, at most one call's timeout.
int remaining_ms(gint64 deadline_us);

// A reply of one boxed Boolean (a property's value), when it is one.
std::optional<bool> boxed_boolean(const GVariantHandle& reply);

class BusLink {
public:
    using Address = std::optional<std::string> (*)();
    explicit BusLink(Address address) : address_(address) {}

    // Whether the bus is there: connected (or connecting now within
    // `timeout_ms`), there but not answering in time (no time left counts
    // as that), or absent (no address, or a bus that refused).
    enum class Reach { absent, unanswered, connected };
    Reach reach(int timeout_ms = session_call_timeout_ms);
    bool connected(int timeout_ms = session_call_timeout_ms) { return reach(timeout_ms) == Reach::connected; }
    // Counts the connections made, so that what was learnt over one can be
    // told from what a later one says.
    std::uint64_t connections() const { return connections_; }

    // The reply, or null when the call failed; `timed_out` (when given) tells
    // a bus or service that did not answer in time from an error or a bus
    // that is not there.
    GVariantHandle call(const char* service, const char* path, const char* interface, const char* method,
                        GVariant* parameters, const GVariantType* reply_type,
                        int timeout_ms = session_call_timeout_ms, bool* timed_out = nullptr);

    // Calls made at once, each answered or timed out (an answer that came
    // stands though another timed out); each takes at most two string
    // arguments.
    struct Call {
        const char* service;
        const char* path;
        const char* interface;
        const char* method;
        const GVariantType* reply_type;
        const char* argument = nullptr;
        const char* second_argument = nullptr;
    };
    struct Outcome {
        GVariantHandle reply;
        bool timed_out = false;
    };
    std::vector<Outcome> call_all(const std::vector<Call>& calls, int timeout_ms);

    // The connection as it is, without connecting; null when there is none.
    GDBusConnection* connection() const { return connection_.get(); }

private:
    Address address_;
    GObjectHandle<GDBusConnection> connection_;
    std::uint64_t connections_ = 0;
};

}  // namespace glance::platform::linux_desktop

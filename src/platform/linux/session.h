// The desktop's message buses: the system bus for the login session's lock
// state, and the session bus for the screen savers and for whether the
// desktop has accessibility turned on and its accessibility bus running.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "platform/linux/handles.h"

namespace glance::platform::linux_desktop {

// Every call on a bus gives up after this long.
inline constexpr int session_call_timeout_ms = 100;
// The screen-lock check as a whole, over both buses, ends after this long.
inline constexpr int lock_check_limit_ms = 250;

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

// One message bus, connected on demand. Its calls never start a service and
// give up at their timeout.
class BusLink {
public:
    using Address = std::optional<std::string> (*)();
    explicit BusLink(Address address) : address_(address) {}

    // Connected, or connects now within `timeout_ms`; false when there is no
    // such bus or it did not answer in time.
    bool connected(int timeout_ms = session_call_timeout_ms);
    // Counts the connections made, so that what was learnt over one can be
    // told from what a later one says.
    std::uint64_t connections() const { return connections_; }

    // The reply, or null when the call failed; `timed_out` (when given) tells
    // a bus that did not answer in time from one that answered with an error.
    GVariantHandle call(const char* service, const char* path, const char* interface, const char* method,
                        GVariant* parameters, const GVariantType* reply_type,
                        int timeout_ms = session_call_timeout_ms, bool* timed_out = nullptr);

    // Calls made at once, each answered or timed out; each takes at most
    // two string arguments.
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

// Which of some well-known names on a bus have an owner. Asked once per
// connection, then followed from the bus's NameOwnerChanged signals as the
// connection's own thread receives them (not when a main loop gets to them,
// which a busy run-loop slice may not), so that a service that does not run
// costs no call of its own per request.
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

class DesktopBuses {
public:
    DesktopBuses();

    // Whether the session bus is there (connecting now when it is not yet).
    bool connected() { return session_.connected(); }

    // Whether the screen is locked: the login manager's LockedHint for this
    // process's session, else the first screen saver on the session bus that
    // answers GetActive (GNOME's, freedesktop's, MATE's, Cinnamon's). Nothing
    // when none of them answers.
    std::optional<bool> screen_locked();

    // Whether accessibility is turned on (the accessibility bus's IsEnabled or
    // ScreenReaderEnabled); nothing when the bus launcher does not answer.
    // IsEnabled is asked beside the screen savers when the request checked
    // the lock, and that answer holds for the rest of the request.
    std::optional<bool> accessibility_enabled();

    // What was learnt for one request only is dropped at both ends of it.
    void request_ended() { is_enabled_.reset(); }

    // The accessibility bus's address from its launcher, when the launcher is
    // running and answers within `timeout_ms`.
    std::optional<std::string> accessibility_bus_address(int timeout_ms);

private:
    std::optional<bool> login_session_locked(gint64 deadline_us);
    std::optional<std::string> find_login_session(gint64 deadline_us);
    std::optional<bool> screen_saver_active(gint64 deadline_us);
    std::optional<bool> status_property(const char* name);
    void note_is_enabled(const BusLink::Outcome& outcome);

    BusLink session_;
    BusLink system_;
    OwnerWatch login_owner_;
    OwnerWatch saver_owners_;
    // This process's session object at the login manager, as found over the
    // system connection numbered `login_session_connection_`.
    std::optional<std::string> login_session_;
    std::uint64_t login_session_connection_ = 0;
    // IsEnabled as answered in this request (its outer layer: whether it
    // was asked).
    std::optional<std::optional<bool>> is_enabled_;
};

}  // namespace glance::platform::linux_desktop

// The desktop's message buses as the backend uses them: the system bus and
// the session bus for the screen lock, and the session bus for whether the
// desktop has accessibility turned on and where its accessibility bus is.
//
// What the services say is followed from their signals between requests.
// Each request first brings it up to date, once: it takes in what has
// arrived and makes one round trip to each bus daemon (in the same batch as
// any call still needed), so that every signal the daemon passed on before
// the request was read has been seen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/deadline.h"
#include "platform/linux/dbus/bus_link.h"
#include "platform/linux/dbus/bus_names.h"
#include "platform/linux/session/accessibility_switch.h"
#include "platform/linux/session/screen_lock.h"

namespace foveal::platform::linux_desktop {

class DesktopBuses {
public:
    // Every call on either bus is held to `deadline` too.
    explicit DesktopBuses(const RequestDeadline& deadline);

    // Whether the session bus is there (connecting now when it is not yet).
    bool connected() { return session_.connected(); }

    // Whether the screen is locked: the login manager's LockedHint for this
    // process's session, or any screen saver on the session bus that says
    // it is active (GNOME Shell's lock screen, GNOME's, freedesktop's,
    // MATE's, Cinnamon's). Nothing when none of them has a word.
    std::optional<bool> screen_locked();

    // Whether accessibility is turned on (the accessibility bus's IsEnabled or
    // ScreenReaderEnabled); nothing when the bus launcher does not answer.
    std::optional<bool> accessibility_enabled();

    // What was learnt for one request only is dropped at both ends of it.
    void forget_request();

    // The accessibility bus's address from its launcher, when the launcher is
    // running and answers within `timeout_ms`.
    std::optional<std::string> accessibility_bus_address(int timeout_ms) {
        return linux_desktop::accessibility_bus_address(session_, timeout_ms);
    }

    // The well-known session-bus names process `pid` owns, of those `wanted`
    // accepts; none when the bus is not there. `followed` names the names
    // worth following even before anyone owns them (installed applications'
    // ids).
    std::vector<std::string> session_names_of(std::int32_t pid, const std::function<bool(const std::string&)>& wanted,
                                              const std::vector<std::string>& followed = {}) {
        return session_names_.owned_by(session_, pid, wanted, session_call_timeout_ms, followed);
    }

    // Counts the session bus connections made: a new number means the bus
    // was replaced (its daemon ended and another took its address), and
    // whatever was found through the old one, the accessibility bus among
    // it, is to be found again.
    std::uint64_t session_bus_connections() const { return session_.connections() - fresh_starts_; }

    // Tells `listener` of the session bus's signals too (for a test, to see
    // what reaches foveal).
    void listen_to_session(BusListener& listener) { session_.add_listener(&listener); }

    // The descriptors of the session and the system bus (-1 for one not
    // connected), readable while their messages wait.
    std::array<int, 2> descriptors() const { return {session_.descriptor(), system_.descriptor()}; }
    // Whether either holds messages it read but did not pass on yet.
    bool hold_messages() const { return session_.holds_messages() || system_.holds_messages(); }
    // Takes in what has arrived on both, without waiting.
    void take_in() {
        session_.take_in();
        system_.take_in();
    }

    // The session bus itself, for the compositor's services on it.
    BusLink& session_link() { return session_; }

private:
    void catch_up();
    // The rounds of calls of one catch-up on the buses named: the daemons'
    // round trips with what is not known yet, then what their answers
    // showed is needed. True, at once, when the session daemon's round trip
    // ran out while it was still handing over a backlog.
    bool ask_services(const common::Deadline& deadline, bool system, bool session, bool system_doubted,
                      bool session_doubted);

    // Whether what a bus's lock services were followed by may have missed
    // signals: the last round trip went unanswered, or the backlog read was
    // so large that the bus daemon may have dropped what came beyond its
    // limit for foveal's queue. Either way, the services are asked again.
    struct Doubt {
        bool pending = false;     // the last request's round trip went unanswered
        std::uint64_t taken = 0;  // the link's messages taken in by then
    };
    static bool flooded(const BusLink& link, const Doubt& doubt);

    BusLink session_;
    BusLink system_;
    LoginSessionWatch login_;
    ScreenSaverWatch savers_;
    AccessibilitySwitch switch_;
    BusNames session_names_;
    // What this request found, once brought up to date.
    bool caught_up_ = false;
    Doubt session_doubt_;
    Doubt system_doubt_;
    // Session connections made afresh after a flood, on the same bus: no
    // replacement of the bus, so the accessibility bus it named stands.
    std::uint64_t fresh_starts_ = 0;
    BusLink::Reach system_reach_ = BusLink::Reach::absent;
    BusLink::Reach session_reach_ = BusLink::Reach::absent;
};

}  // namespace foveal::platform::linux_desktop

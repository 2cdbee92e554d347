// Whether the screen is locked, by the desktop's own lock services: the
// login manager's LockedHint for this process's session on the system bus,
// and the screen savers' GetActive on the session bus. It fails closed: a
// service that runs (or a bus that is there) but does not answer in time
// counts as locked; only one that does not run counts as unlocked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/bus_link.h"
#include "platform/linux/owner_watch.h"

namespace glance::platform::linux_desktop {

// The lock check as a whole, over both buses, ends after this long.
inline constexpr int lock_check_limit_ms = 250;

// What one lock service's answer says: its own word when it gave one; locked
// when it was asked and did not answer in time, since a locker that hangs
// must not open the screen; no word when it answered with an error (or was
// not there to ask).
std::optional<bool> lock_word(std::optional<bool> answer, bool timed_out);

// The screen savers' verdict from their answers (nothing for one that did
// not answer): any that says it is active locks the screen, since a desktop
// may run more than one service under these names and only one of them may
// be the locker. Nothing when none answered.
std::optional<bool> any_screen_saver_active(const std::vector<std::optional<bool>>& answers);

// The verdict from the login manager's hint and the screen savers'. Either
// saying "locked" locks the screen: the login manager's "unlocked" is not the
// last word, since many lockers never set its hint and glance may run outside
// the session that a locker updates. Nothing when neither answered.
std::optional<bool> lock_verdict(std::optional<bool> login_session_locked, std::optional<bool> screen_saver_active);

class ScreenLock {
public:
    ScreenLock(BusLink& system, BusLink& session);

    // The verdict, asked within `lock_check_limit_ms`. `companion` goes out
    // with the screen savers' calls when they are asked, and its outcome is
    // left in `companion_outcome` (which stays empty otherwise): when no
    // screen saver runs, its answer also shows that no signal of one that
    // has just started is still on its way.
    std::optional<bool> locked(const BusLink::Call& companion, std::optional<BusLink::Outcome>& companion_outcome);

private:
    std::optional<bool> login_session_locked(gint64 deadline_us);
    std::optional<std::string> find_login_session(gint64 deadline_us, bool& timed_out);
    std::optional<bool> screen_saver_active(gint64 deadline_us, const BusLink::Call& companion,
                                            std::optional<BusLink::Outcome>& companion_outcome);

    BusLink& system_;
    BusLink& session_;
    OwnerWatch login_owner_;
    OwnerWatch saver_owners_;
    // This process's session object at the login manager, as found over the
    // system connection numbered `login_session_connection_`.
    std::optional<std::string> login_session_;
    std::uint64_t login_session_connection_ = 0;
};

}  // namespace glance::platform::linux_desktop

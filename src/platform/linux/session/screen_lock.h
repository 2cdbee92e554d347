// Whether the screen is locked, by the desktop's own lock services: the
// login manager's LockedHint for this process's session on the system bus,
// and the screen savers' GetActive on the session bus. Each is asked once,
// then followed from its own signals (PropertiesChanged, ActiveChanged) and
// the bus's NameOwnerChanged. It fails closed: a service that runs (or a bus
// that is there) but does not answer in time counts as locked; only one that
// does not run counts as unlocked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/clock/time_limits.h"
#include "platform/linux/dbus/bus_link.h"
#include "platform/linux/dbus/owner_watch.h"

namespace foveal::platform::linux_desktop {

// What one lock service's answer says: its own word when it gave one; locked
// when it was asked and did not answer in time, since a locker that hangs
// must not open the screen; no word when it answered with an error (or was
// not there to ask).
std::optional<bool> lock_word(std::optional<bool> answer, bool timed_out);

// The screen savers' verdict from their words (nothing for one that has
// none): any that says it is active locks the screen, since a desktop may
// run more than one service under these names and only one of them may be
// the locker. Nothing when none has a word.
std::optional<bool> any_screen_saver_active(const std::vector<std::optional<bool>>& answers);

// The verdict from the login manager's hint and the screen savers'. Either
// saying "locked" locks the screen: the login manager's "unlocked" is not the
// last word, since many lockers never set its hint and foveal may run outside
// the session that a locker updates. Nothing when neither answered.
std::optional<bool> lock_verdict(std::optional<bool> login_session_locked, std::optional<bool> screen_saver_active);

// What a followed service tells in one request, beside what it told before.
struct ServiceWord {
    std::optional<bool> known;  // from its answer or its signals
    bool unanswered = false;    // asked in this request, and no answer in time
    bool no_word = false;       // asked in this request, and it answered with an error

    // Its word for this request: what is known, else locked unless it gave
    // an error (a service whose state is not known in time fails closed).
    std::optional<bool> word(std::optional<bool> running) const;
};

// The login manager's LockedHint for this process's session.
class LoginSessionWatch final : public BusListener {
public:
    void connected(BusLink& link) override;
    void signal(DBusMessage* message, std::uint64_t order) override;

    // Sends, within `timeout_ms`, the call for what is not known yet and not
    // yet asked in this request.
    void ask(CallBatch& batch, BusLink& link, int timeout_ms);
    void answered(CallBatch& batch);
    std::optional<bool> word() const { return hint_.word(owner_.running()); }
    void forget_request();
    // What was followed may have missed a signal the bus dropped: the login
    // manager and its hint are asked again.
    void forget_followed();

private:
    NameOwner owner_{"org.freedesktop.login1"};
    // This process's session object, once found, and how far the search
    // for it has gone (by process, by the session id in the environment).
    std::optional<std::string> session_;
    int lookup_step_ = 0;
    ServiceWord hint_;
    std::uint64_t hint_at_ = 0;
    std::optional<std::size_t> session_call_;
    std::optional<std::size_t> hint_call_;
};

// The screen savers' GetActive, each followed by its ActiveChanged signals.
class ScreenSaverWatch final : public BusListener {
public:
    ScreenSaverWatch();
    void connected(BusLink& link) override;
    void signal(DBusMessage* message, std::uint64_t order) override;

    void ask(CallBatch& batch, BusLink& link, int timeout_ms);
    void answered(CallBatch& batch);
    std::optional<bool> word() const;
    void forget_request();
    // What was followed may have missed a signal the bus dropped: every
    // screen saver is asked again, whether it runs among them.
    void forget_followed();

private:
    struct Saver {
        NameOwner owner;
        const char* path;
        const char* interface;
        ServiceWord active;
        std::uint64_t active_at = 0;
        std::optional<std::size_t> call;
    };
    std::vector<Saver> savers_;
};

}  // namespace foveal::platform::linux_desktop

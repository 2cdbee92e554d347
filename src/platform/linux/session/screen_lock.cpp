#include "platform/linux/session/screen_lock.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace foveal::platform::linux_desktop {
namespace {

constexpr const char* login_service = "org.freedesktop.login1";
constexpr const char* login_manager_path = "/org/freedesktop/login1";
constexpr const char* login_manager_interface = "org.freedesktop.login1.Manager";
constexpr const char* login_session_interface = "org.freedesktop.login1.Session";
// The login manager's name for the caller's own session (or, for a caller
// outside any session, its user's graphical one).
constexpr const char* login_auto_session_path = "/org/freedesktop/login1/session/auto";

// The screen savers foveal asks, all at once: GNOME Shell's own lock screen
// (which runs whenever the shell does, while the org.gnome.ScreenSaver proxy
// beside it runs only once something starts it), GNOME's, freedesktop's,
// MATE's and Cinnamon's.
struct ScreenSaver {
    const char* service;
    const char* path;
    const char* interface;
};
// The first two rows share path and interface, so only the owner of the name tells their signals
// apart.
constexpr ScreenSaver screen_savers[] = {
    {"org.gnome.Shell.ScreenShield", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.mate.ScreenSaver", "/org/mate/ScreenSaver", "org.mate.ScreenSaver"},
    {"org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver", "org.cinnamon.ScreenSaver"},
};

// Whether an answer came, and what it says of the service's state.
void note_answer(ServiceWord& word, std::uint64_t& known_at, const Outcome& outcome, std::optional<bool> value) {
    // A timeout leaves an already known value in place, and word() prefers that value to the flag.
    if (outcome.timed_out) {
        word.unanswered = true;
        return;
    }
    if (!value) {
        // An error from a running service means it has no word to give. A service that is not
        // running gets no flag here, because its owner's state already covers that case.
        if (!outcome.not_running()) word.no_word = true;
        return;
    }
    // A signal taken in after the answer is newer than it.
    if (outcome.order > known_at) {
        word.known = value;
        known_at = outcome.order;
    }
}

}  // namespace

std::optional<bool> lock_word(std::optional<bool> answer, bool timed_out) {
    if (timed_out) return true;
    return answer;
}

std::optional<bool> any_screen_saver_active(const std::vector<std::optional<bool>>& answers) {
    // Stays empty until someone answers: {none, false} gives false, {none, false, true} gives
    // true, and {none, none} or an empty list gives nothing.
    std::optional<bool> active;
    for (const auto& answer : answers) {
        if (!answer) continue;
        if (*answer) return true;
        active = false;
    }
    return active;
}

std::optional<bool> lock_verdict(std::optional<bool> login_session_locked, std::optional<bool> screen_saver_active) {
    if (login_session_locked == true || screen_saver_active == true) return true;
    // This tests whether a word is there, not what it says: a word that is present here can only
    // be false, since true has returned above.
    if (login_session_locked || screen_saver_active) return false;
    return std::nullopt;
}

std::optional<bool> ServiceWord::word(std::optional<bool> running) const {
    if (running == false) return std::nullopt;
    // The order of these checks matters. A known value outranks both flags, so a timeout does not
    // undo what a signal said. After that, only a plain error gives no word; a service that timed
    // out, or was never asked, falls through to locked.
    if (known) return known;
    if (no_word && !unanswered) return std::nullopt;
    return lock_word(std::nullopt, true);
}

void LoginSessionWatch::connected(BusLink& link) {
    owner_.forget();
    session_.reset();
    lookup_step_ = 0;
    hint_ = {};
    hint_at_ = 0;
    owner_.follow(link);
    // No path is given in the rule, since the session's object is not known yet; signal() compares
    // the path itself.
    link.add_match(std::string("type='signal',sender='") + login_service + "',interface='" + DBUS_INTERFACE_PROPERTIES +
                   "',member='PropertiesChanged',arg0='" + login_session_interface + "'");
}

void LoginSessionWatch::signal(DBusMessage* message, std::uint64_t order) {
    if (owner_.changed(message, order)) {
        // Another login manager, or none: everything is asked again.
        session_.reset();
        lookup_step_ = 0;
        hint_.known.reset();
        hint_at_ = order;
        return;
    }
    if (!session_ || !owner_.sent_by_owner(message) ||
        !is_signal(message, DBUS_INTERFACE_PROPERTIES, "PropertiesChanged"))
        return;
    const char* path = dbus_message_get_path(message);
    if (!path || *session_ != path || string_in(message) != login_session_interface) return;
    read_boolean_properties(message, [&](const std::string& name, std::optional<bool> value) {
        if (name != "LockedHint") return;
        hint_.known = value;
        hint_at_ = order;
    });
}

void LoginSessionWatch::ask(CallBatch& batch, BusLink& link, int timeout_ms) {
    if (owner_.running() == false || hint_.known || hint_.unanswered || hint_.no_word) return;
    if (!session_ && lookup_step_ == 1) {
        // A process started outside the session (by a service manager, say)
        // still knows its session's id from the environment it was given.
        const char* id = std::getenv("XDG_SESSION_ID");
        if (id && *id) {
            session_call_ = link.call(
                batch, {login_service, login_manager_path, login_manager_interface, "GetSession", {std::string(id)}},
                timeout_ms);
            return;
        }
        lookup_step_ = 2;
    }
    if (!session_ && lookup_step_ >= 2) session_ = login_auto_session_path;
    if (!session_) {
        session_call_ = link.call(batch,
                                  {login_service,
                                   login_manager_path,
                                   login_manager_interface,
                                   "GetSessionByPID",
                                   {static_cast<std::uint32_t>(getpid())}},
                                  timeout_ms);
        return;
    }
    hint_call_ = link.call(
        batch, {login_service, *session_, DBUS_INTERFACE_PROPERTIES, "Get", {login_session_interface, "LockedHint"}},
        timeout_ms);
}

void LoginSessionWatch::answered(CallBatch& batch) {
    if (session_call_) {
        const Outcome& outcome = batch.outcome(*session_call_);
        session_call_.reset();
        owner_.answered(outcome);
        if (outcome.timed_out) {
            hint_.unanswered = true;
        } else if (const auto path = object_path_in(outcome.reply.get())) {
            session_ = path;
        } else if (!outcome.not_running()) {
            ++lookup_step_;
        }
    }
    if (hint_call_) {
        const Outcome& outcome = batch.outcome(*hint_call_);
        hint_call_.reset();
        owner_.answered(outcome);
        note_answer(hint_, hint_at_, outcome, boolean_property_in(outcome.reply.get()));
        if (hint_.no_word) {
            // The session may have ended, or the login manager restarted: it
            // is looked up again next time.
            session_.reset();
            lookup_step_ = 0;
        }
    }
}

// The session's path and the lookup step are kept, so the next ask() can go straight to the hint.
// The stamp goes back to 0 so that the coming answer is accepted.
void LoginSessionWatch::forget_followed() {
    owner_.forget();
    hint_ = {};
    hint_at_ = 0;
}

void LoginSessionWatch::forget_request() {
    // The known hint stays: signals keep it current between requests, and only a failed attempt
    // has to be made again.
    hint_.unanswered = false;
    hint_.no_word = false;
}

ScreenSaverWatch::ScreenSaverWatch() {
    for (const auto& saver : screen_savers)
        savers_.push_back({NameOwner(saver.service), saver.path, saver.interface, {}, 0, std::nullopt});
}

void ScreenSaverWatch::connected(BusLink& link) {
    for (auto& saver : savers_) {
        saver.owner.forget();
        saver.active = {};
        saver.active_at = 0;
        saver.owner.follow(link);
        link.add_match(std::string("type='signal',sender='") + saver.owner.name() + "',path='" + saver.path +
                       "',interface='" + saver.interface + "',member='ActiveChanged'");
    }
}

void ScreenSaverWatch::signal(DBusMessage* message, std::uint64_t order) {
    for (auto& saver : savers_) {
        if (saver.owner.changed(message, order)) {
            // A screen saver that came is asked; one that went says nothing.
            saver.active.known.reset();
            // Without clearing the flags, a screen saver that starts in the middle of a request
            // would be left out of the next round, on account of its predecessor's failure.
            saver.active.unanswered = false;
            saver.active.no_word = false;
            saver.active_at = order;
            continue;
        }
        // The loop goes on after a match, because one process may own several of these names and
        // its signal then counts for each.
        if (!saver.owner.sent_by_owner(message) || !is_signal(message, saver.interface, "ActiveChanged")) continue;
        const char* path = dbus_message_get_path(message);
        if (!path || std::strcmp(path, saver.path) != 0) continue;
        dbus_bool_t active = FALSE;
        // A signal without a boolean argument is skipped, and the state stays as it was.
        if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &active, DBUS_TYPE_INVALID)) continue;
        saver.active.known = active != FALSE;
        saver.active_at = order;
    }
}

void ScreenSaverWatch::ask(CallBatch& batch, BusLink& link, int timeout_ms) {
    for (auto& saver : savers_) {
        if (saver.owner.running() == false || saver.active.known || saver.active.unanswered || saver.active.no_word)
            continue;
        // All the calls go into the one batch, so the screen savers are waited for together and
        // not one after another.
        saver.call = link.call(batch, {saver.owner.name(), saver.path, saver.interface, "GetActive"}, timeout_ms);
    }
}

void ScreenSaverWatch::answered(CallBatch& batch) {
    for (auto& saver : savers_) {
        if (!saver.call) continue;
        const Outcome& outcome = batch.outcome(*saver.call);
        saver.call.reset();
        saver.owner.answered(outcome);
        note_answer(saver.active, saver.active_at, outcome, boolean_in(outcome.reply.get()));
    }
}

std::optional<bool> ScreenSaverWatch::word() const {
    std::vector<std::optional<bool>> words;
    // One that is not running adds an empty word and so has no say, while one that runs and stays
    // silent adds true and locks the screen by itself.
    for (const auto& saver : savers_) words.push_back(saver.active.word(saver.owner.running()));
    return any_screen_saver_active(words);
}

void ScreenSaverWatch::forget_followed() {
    for (auto& saver : savers_) {
        // The match rules were added in connected() and are not added again here; only the
        // conclusions drawn from the signals are dropped, so that ask() calls each screen saver
        // afresh.
        saver.owner.forget();
        saver.active = {};
        saver.active_at = 0;
    }
}

void ScreenSaverWatch::forget_request() {
    for (auto& saver : savers_) {
        saver.active.unanswered = false;
        saver.active.no_word = false;
    }
}

}  // namespace foveal::platform::linux_desktop

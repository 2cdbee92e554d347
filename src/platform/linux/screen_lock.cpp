#include "platform/linux/screen_lock.h"

#include <cstdlib>

#include <unistd.h>

namespace glance::platform::linux_desktop {
namespace {

constexpr const char* login_service = "org.freedesktop.login1";
constexpr const char* login_manager_path = "/org/freedesktop/login1";
constexpr const char* login_manager_interface = "org.freedesktop.login1.Manager";
// The login manager's name for the caller's own session (or, for a caller
// outside any session, its user's graphical one).
constexpr const char* login_auto_session_path = "/org/freedesktop/login1/session/auto";

// The screen savers glance asks, all at once: GNOME Shell's own lock screen
// (which runs whenever the shell does, while the org.gnome.ScreenSaver proxy
// beside it runs only once something starts it), GNOME's, freedesktop's,
// MATE's and Cinnamon's.
struct ScreenSaver {
    const char* service;
    const char* path;
    const char* interface;
};
constexpr ScreenSaver screen_savers[] = {
    {"org.gnome.Shell.ScreenShield", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.mate.ScreenSaver", "/org/mate/ScreenSaver", "org.mate.ScreenSaver"},
    {"org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver", "org.cinnamon.ScreenSaver"},
};

std::vector<const char*> screen_saver_names() {
    std::vector<const char*> names;
    for (const auto& saver : screen_savers) names.push_back(saver.service);
    return names;
}

std::optional<std::string> object_path_of(const GVariantHandle& reply) {
    if (!reply) return std::nullopt;
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    if (!path || !*path) return std::nullopt;
    return std::string(path);
}

std::optional<bool> says_active(const BusLink::Outcome& outcome) {
    if (!outcome.reply) return std::nullopt;
    gboolean active = FALSE;
    g_variant_get(outcome.reply.get(), "(b)", &active);
    return active != FALSE;
}

}  // namespace

std::optional<bool> lock_word(std::optional<bool> answer, bool timed_out) {
    if (timed_out) return true;
    return answer;
}

std::optional<bool> any_screen_saver_active(const std::vector<std::optional<bool>>& answers) {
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
    if (login_session_locked || screen_saver_active) return false;
    return std::nullopt;
}

ScreenLock::ScreenLock(BusLink& system, BusLink& session)
    : system_(system), session_(session), login_owner_({login_service}), saver_owners_(screen_saver_names()) {}

std::optional<std::string> ScreenLock::find_login_session(gint64 deadline_us, bool& timed_out) {
    timed_out = false;
    auto path = object_path_of(system_.call(login_service, login_manager_path, login_manager_interface,
                                            "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(getpid())),
                                            G_VARIANT_TYPE("(o)"), remaining_ms(deadline_us), &timed_out));
    if (path || timed_out) return path;
    // A process started outside the session (by a service manager, say)
    // still knows its session's id from the environment it was given.
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) {
        path = object_path_of(system_.call(login_service, login_manager_path, login_manager_interface, "GetSession",
                                           g_variant_new("(s)", id), G_VARIANT_TYPE("(o)"), remaining_ms(deadline_us),
                                           &timed_out));
        if (path || timed_out) return path;
    }
    return std::string(login_auto_session_path);
}

std::optional<bool> ScreenLock::login_session_locked(gint64 deadline_us) {
    switch (system_.reach(remaining_ms(deadline_us))) {
    case BusLink::Reach::absent:
        return std::nullopt;
    case BusLink::Reach::unanswered:
        // A bus that does not answer may hold a locked session.
        return true;
    case BusLink::Reach::connected:
        break;
    }
    login_owner_.follow(system_, remaining_ms(deadline_us));
    if (!login_owner_.owned(login_service)) {
        // Not running as far as the signals tell: the bus's answer shows
        // whether a signal saying otherwise is still on its way.
        if (!login_owner_.catch_up(system_, remaining_ms(deadline_us))) return true;
        if (!login_owner_.owned(login_service)) return std::nullopt;
    }
    if (login_session_connection_ != system_.connections()) {
        login_session_.reset();
        login_session_connection_ = system_.connections();
    }
    bool timed_out = false;
    if (!login_session_) login_session_ = find_login_session(deadline_us, timed_out);
    if (timed_out) return true;
    if (!login_session_) return std::nullopt;
    const auto hint =
        boxed_boolean(system_.call(login_service, login_session_->c_str(), "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"),
                                   G_VARIANT_TYPE("(v)"), remaining_ms(deadline_us), &timed_out));
    const auto locked = lock_word(hint, timed_out);
    // The session may have ended, or the login manager restarted: it is
    // looked up again next time.
    if (!locked) login_session_.reset();
    return locked;
}

std::optional<bool> ScreenLock::screen_saver_active(gint64 deadline_us, const BusLink::Call& companion,
                                                    std::optional<BusLink::Outcome>& companion_outcome) {
    switch (session_.reach(remaining_ms(deadline_us))) {
    case BusLink::Reach::absent:
        return std::nullopt;
    case BusLink::Reach::unanswered:
        return true;
    case BusLink::Reach::connected:
        break;
    }
    saver_owners_.follow(session_, remaining_ms(deadline_us));
    std::vector<BusLink::Outcome> outcomes;
    for (int round = 0; round < 2; ++round) {
        const std::uint64_t seen = saver_owners_.changes();
        std::vector<BusLink::Call> calls;
        for (const auto& [service, path, interface] : screen_savers)
            if (saver_owners_.owned(service))
                calls.push_back({service, path, interface, "GetActive", G_VARIANT_TYPE("(b)")});
        // With no screen saver running as far as the signals tell, the
        // companion's answer (or the bus's refusal) is what shows that no
        // signal of one that came just now is still on its way: the bus sent
        // such a signal before it passed the answer on.
        calls.push_back(companion);
        outcomes = session_.call_all(calls, remaining_ms(deadline_us));
        companion_outcome = std::move(outcomes.back());
        outcomes.pop_back();
        if (companion_outcome->timed_out && outcomes.empty()) return std::nullopt;
        // One that came or went while they were asked: they are asked again,
        // once.
        if (saver_owners_.changes() == seen) break;
    }
    std::vector<std::optional<bool>> answers;
    for (const auto& outcome : outcomes) answers.push_back(lock_word(says_active(outcome), outcome.timed_out));
    return any_screen_saver_active(answers);
}

std::optional<bool> ScreenLock::locked(const BusLink::Call& companion,
                                       std::optional<BusLink::Outcome>& companion_outcome) {
    companion_outcome.reset();
    const gint64 deadline_us = g_get_monotonic_time() + gint64{lock_check_limit_ms} * 1000;
    const auto session_locked = login_session_locked(deadline_us);
    // A locked session needs no screen saver's word.
    if (session_locked == true) return true;
    return lock_verdict(session_locked, screen_saver_active(deadline_us, companion, companion_outcome));
}

}  // namespace glance::platform::linux_desktop

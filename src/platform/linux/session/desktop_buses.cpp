#include "platform/linux/session/desktop_buses.h"

#include "common/deadline.h"

namespace foveal::platform::linux_desktop {
namespace {

// A call the bus daemon answers itself: once its answer is in, every signal
// the daemon passed on before it has been taken in.
Call daemon_round_trip() { return {DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetId"}; }

// A bus that is there but does not answer: its services may be locked.
std::optional<bool> word_over(BusLink::Reach reach, std::optional<bool> word) {
    switch (reach) {
        case BusLink::Reach::absent: return std::nullopt;
        case BusLink::Reach::unanswered: return true;
        case BusLink::Reach::connected: break;
    }
    return word;
}

// Rounds of calls in one request: the daemons' round trips with what is not
// known yet, then what the answers showed is needed (a session found, then
// its hint; a screen saver that came meanwhile; the services asked again
// after a flood).
constexpr int catch_up_rounds = 4;

// A backlog this large between two requests is no desktop's own traffic (a
// quiet session bus sends foveal a few signals a minute): it may have filled
// foveal's queue at the daemon, which then drops what comes next, a lock
// service's announcement as well. Bytes unread when a request begins, and
// messages taken in between two round trips.
constexpr std::size_t flood_bytes = std::size_t{64} * 1024;
constexpr std::uint64_t flood_messages = 4096;
// Messages taken in while a round trip went unanswered that show the daemon
// was working through a backlog, not hung.
constexpr std::uint64_t backlog_messages = 64;

}  // namespace

DesktopBuses::DesktopBuses(const RequestDeadline& deadline)
    : session_(session_bus_address, &deadline), system_(system_bus_address, &deadline) {
    system_.add_listener(&login_);
    session_.add_listener(&savers_);
    session_.add_listener(&switch_);
    session_.add_listener(&session_names_);
}

void DesktopBuses::forget_request() {
    caught_up_ = false;
    // A connection set aside after a flood goes once the request is over.
    session_.close_set_aside();
    login_.forget_request();
    savers_.forget_request();
    switch_.forget_request();
}

bool DesktopBuses::flooded(const BusLink& link, const Doubt& doubt) {
    return doubt.pending || link.unread_bytes() >= flood_bytes || link.taken() - doubt.taken >= flood_messages;
}

void DesktopBuses::catch_up() {
    if (caught_up_) return;
    caught_up_ = true;
    const auto deadline = session_.within(lock_check_limit_ms);
    // Weighed before anything is read.
    const bool system_doubted = flooded(system_, system_doubt_);
    const bool session_doubted = flooded(session_, session_doubt_);
    if (system_doubted) login_.forget_followed();
    if (session_doubted) savers_.forget_followed();
    system_reach_ = system_.reach(deadline.left_ms(0, session_call_timeout_ms));
    session_reach_ = session_.reach(deadline.left_ms(0, session_call_timeout_ms));
    const bool system = system_reach_ == BusLink::Reach::connected;
    const bool session = session_reach_ == BusLink::Reach::connected;
    // The session bus kept handing over what it had queued for foveal (a
    // flood of its own connection, bounded only by the daemon's limit,
    // which is high on a session bus) until the round trip ran out: read a
    // slice per request, that backlog would leave every request "locked"
    // long after the flood. The lock services are asked on a fresh
    // connection instead, which the daemon queues nothing for, and the
    // backlog goes with the old one once the request is over. A daemon that stopped answering sends
    // nothing, and is left as it is.
    if (ask_services(deadline, system, session, system_doubted, session_doubted)) {
        session_.set_aside();
        ++fresh_starts_;
        savers_.forget_followed();
        session_reach_ = session_.reach(deadline.left_ms(0, session_call_timeout_ms));
        if (session_reach_ == BusLink::Reach::connected) ask_services(deadline, false, true, false, true);
    }
    // Until a round trip is answered, nothing followed is trusted again.
    system_doubt_ = {system && system_reach_ != BusLink::Reach::connected, system_.taken()};
    session_doubt_ = {session && session_reach_ != BusLink::Reach::connected, session_.taken()};
}

bool DesktopBuses::ask_services(const common::Deadline& deadline, bool system, bool session, bool system_doubted,
                                bool session_doubted) {
    const std::uint64_t session_taken = session_.taken();
    for (int round = 0; round < catch_up_rounds; ++round) {
        const int timeout = deadline.left_ms(0, session_call_timeout_ms);
        if (timeout <= 0) break;
        CallBatch batch;
        std::optional<std::size_t> system_trip;
        std::optional<std::size_t> session_trip;
        if (round == 0 && system) system_trip = system_.call(batch, daemon_round_trip(), timeout);
        if (round == 0 && session) session_trip = session_.call(batch, daemon_round_trip(), timeout);
        if (system) login_.ask(batch, system_, timeout);
        if (session) {
            savers_.ask(batch, session_, timeout);
            switch_.ask(batch, session_, timeout);
        }
        if (batch.empty()) break;
        batch.wait();
        if (system_trip && batch.outcome(*system_trip).timed_out) system_reach_ = BusLink::Reach::unanswered;
        if (session_trip && batch.outcome(*session_trip).timed_out) session_reach_ = BusLink::Reach::unanswered;
        if (system) login_.answered(batch);
        if (session) {
            savers_.answered(batch);
            switch_.answered(batch);
        }
        if (session_trip && session_reach_ == BusLink::Reach::unanswered &&
            (session_.unread_bytes() > 0 || session_.taken() - session_taken >= backlog_messages))
            return true;
        if (round == 0) {
            // The backlog read behind the round trip was large enough to
            // have overflowed: the services are asked again in the next round.
            if (!system_doubted && system_trip && flooded(system_, system_doubt_)) login_.forget_followed();
            if (!session_doubted && session_trip && flooded(session_, session_doubt_)) savers_.forget_followed();
        }
    }
    return false;
}

std::optional<bool> DesktopBuses::screen_locked() {
    catch_up();
    return lock_verdict(word_over(system_reach_, login_.word()), word_over(session_reach_, savers_.word()));
}

std::optional<bool> DesktopBuses::accessibility_enabled() {
    catch_up();
    if (session_reach_ != BusLink::Reach::connected) return std::nullopt;
    return switch_.enabled();
}

}  // namespace foveal::platform::linux_desktop

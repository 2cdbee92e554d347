// How long each wait of the Linux backend may last, in one place, and the
// sums they are held to: a request has one second in all (the clients give up
// after two), and every wait of a request is cut to what is left of it
// (request_deadline.h).
#pragma once

namespace foveal::platform::linux_desktop {

// One request in all: the lock check, the window and the text. The Node and
// Python clients give up on a reply after `client_timeout_ms` and start
// foveal again, so a request ends well before that, on a loaded machine too,
// whatever the applications and services it asks do.
inline constexpr int request_limit_ms = 1000;
inline constexpr int client_timeout_ms = 2000;

// What foveal's start may spend waiting (finding the accessibility bus, the
// registry's applications, the compositor's first answer): a first request
// asked the moment foveal starts counts it against its second.
inline constexpr int startup_limit_ms = 250;

// The lock check as a whole, over both buses, ends after this long.
inline constexpr int lock_check_limit_ms = 250;
// Every call on the session and system buses gives up after this long.
inline constexpr int session_call_timeout_ms = 100;
// No call on the accessibility bus waits longer than this, and finding the
// bus takes no longer either.
inline constexpr int accessibility_timeout_limit_ms = 250;
// Each request lets a walk for the focus go on for at most this long; a
// walk cut short goes on at the next request.
inline constexpr int focus_search_time_limit_ms = 100;
// After a search ran out of time, the application is not searched again for
// this long, unless its focus events say where the focus is.
inline constexpr int focus_search_rest_ms = 5000;
// No read of the active window waits longer than this for the X server's
// answers; a server that has not answered by then (stopped, or grabbed by
// another client) is asked nothing more until it has caught up.
inline constexpr int x_answer_timeout_ms = 250;
// One request's round trips to the compositor wait at most this long
// together: sway's socket, GNOME Shell's extension, KWin's calls; loading
// KWin's script (KWin 5 reads it on a thread of its own) and its first
// report at most the longer bound.
inline constexpr int sway_answer_limit_ms = 100;
inline constexpr int gnome_shell_answer_limit_ms = 100;
inline constexpr int kwin_answer_limit_ms = 100;
inline constexpr int kwin_load_limit_ms = 250;
// A batch of calls is never awaited longer than this, whatever its calls'
// own bounds say.
inline constexpr int call_batch_wait_limit_ms = 1000;

// One second holds the lock check and three accessibility calls that take
// their whole bound, and leaves the other second of the clients' timeout
// for a machine that runs foveal late and for the pipe.
static_assert(lock_check_limit_ms + 3 * accessibility_timeout_limit_ms <= request_limit_ms);
static_assert(2 * request_limit_ms <= client_timeout_ms);
// A first request asked as foveal starts still holds the lock check and two
// whole accessibility calls after what the start spent.
static_assert(startup_limit_ms + lock_check_limit_ms + 2 * accessibility_timeout_limit_ms <= request_limit_ms);
// The compositor's round trip goes out beside the lock check's and is
// awaited within it; every call of the lock check fits in it.
static_assert(sway_answer_limit_ms <= lock_check_limit_ms && gnome_shell_answer_limit_ms <= lock_check_limit_ms &&
              kwin_answer_limit_ms <= lock_check_limit_ms);
static_assert(session_call_timeout_ms <= lock_check_limit_ms);
// No one wait is longer than the request.
static_assert(kwin_load_limit_ms <= request_limit_ms && x_answer_timeout_ms <= request_limit_ms &&
              call_batch_wait_limit_ms <= request_limit_ms);

}  // namespace foveal::platform::linux_desktop

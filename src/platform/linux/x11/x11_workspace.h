// The X display: which window is active and what it says about the process
// and the application behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <xcb/xcb.h>

#include "common/deadline.h"
#include "platform/linux/apps/window_claims.h"
#include "platform/linux/clock/request_deadline.h"
#include "platform/linux/clock/timed.h"

namespace foveal::platform::linux_desktop {

struct ActiveWindow {
    xcb_window_t id = XCB_WINDOW_NONE;
    std::optional<std::int32_t> pid;
    WindowClaims claims;
    std::optional<std::string> title;
};

class X11Workspace {
public:
    // Every wait for the server keeps to `clock`, the request's.
    explicit X11Workspace(const RequestDeadline& clock) : clock_(clock) {}
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    // Sends the requests that `active_window` reads, without waiting for
    // their answers, so that they travel while something else is awaited (a
    // request's lock check): which window is active, and with it everything
    // asked about the window that was active last time, which in the steady
    // case is the one still active. They ask the server alone, no
    // application.
    void ask_active_window();
    // The window the window manager reports active, or nothing when there is
    // no display, no window manager saying so, or no active window. It reads
    // the answers to what `ask_active_window` sent, when it was called in
    // this request: one round trip when the active window is the one asked
    // about, two when it changed.
    std::optional<ActiveWindow> active_window();
    // Drops the answers a request asked for and did not read (it ended at
    // the lock).
    void forget_request();

    // Reads and drops whatever events and errors have arrived.
    void drain_events();

    // The connection's descriptor, readable while the server's events wait;
    // -1 without a working connection.
    int descriptor() const;
    // Reads the events that have arrived: whether one of them announced
    // another active window, or a new title, class or process of the one
    // active last time. The server announces these from the moment the
    // first request asked about them.
    bool take_announcements();

private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };
    struct Atoms {
        xcb_atom_t active_window = XCB_ATOM_NONE;
        xcb_atom_t wm_pid = XCB_ATOM_NONE;
        xcb_atom_t gtk_application_id = XCB_ATOM_NONE;
        xcb_atom_t wm_name = XCB_ATOM_NONE;
        xcb_atom_t utf8_string = XCB_ATOM_NONE;
    };

    // The requests about one window, sent together.
    struct WindowRequests {
        xcb_window_t window = XCB_WINDOW_NONE;
        unsigned int attributes = 0, pid = 0, klass = 0, gtk_id = 0, name = 0, legacy_name = 0;
        std::optional<unsigned int> server_pid;
    };
    struct Asked {
        unsigned int active = 0;
        std::optional<WindowRequests> window;  // about the window active last time
    };
    class Read;
    WindowRequests ask_about(xcb_window_t window);
    // The window asked about; nothing when it no longer exists.
    Timed<ActiveWindow> read_window(const WindowRequests& asked, Read& read);
    void discard(const WindowRequests& asked);
    void follow_properties(xcb_window_t window, bool follow);
    bool announces_change(const xcb_generic_event_t& event) const;

    bool connected();
    bool caught_up(common::Deadline deadline);
    void fall_behind();
    // The X-Resource query for the process behind a window, sent with the
    // window's other requests; its answer is awaited with theirs.
    std::optional<unsigned int> ask_server_pid(xcb_window_t window);
    std::optional<std::int32_t> server_pid(std::optional<unsigned int> sequence, Read& read);
    // `x_answer_timeout_ms` from now, cut to the request's end.
    common::Deadline answer_deadline() const { return clock_.within(x_answer_timeout_ms); }

    const RequestDeadline& clock_;
    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    Atoms atoms_;
    bool client_ids_ = false;
    // The request whose answer shows that the server has answered all that
    // came before it, while a read that ran out of time is outstanding.
    std::optional<unsigned int> behind_;
    // What this request asked and has not read yet.
    std::optional<Asked> asked_;
    // The window found active last time.
    xcb_window_t last_active_ = XCB_WINDOW_NONE;
};

}  // namespace foveal::platform::linux_desktop

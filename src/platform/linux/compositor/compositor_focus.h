// Which window the Wayland compositor says is in front, from whichever of
// its own sources this desktop has: sway's IPC socket (SWAYSOCK), KWin's
// scripting, foveal's GNOME Shell extension. Each source counts only when it
// is the compositor's own process (the peer of the Wayland socket); where
// none is, nothing is said and the accessibility bus alone decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/compositor/compositor_window.h"
#include "platform/linux/compositor/gnome_shell_focus.h"
#include "platform/linux/compositor/kwin_focus.h"
#include "platform/linux/compositor/sway_focus.h"
#include "platform/linux/dbus/bus_link.h"

namespace foveal::platform::linux_desktop {

class CompositorFocus {
public:
    CompositorFocus(BusLink& session, std::optional<std::int32_t> compositor_pid,
                    std::optional<std::string> sway_socket)
        : sway_(std::move(sway_socket), compositor_pid, session.request_deadline()), kwin_(session, compositor_pid),
          gnome_(session, compositor_pid) {}

    // Sends the round trip of the source that answered last, for front() to
    // await: it asks no application, so it goes out beside the lock's.
    void ask();
    // The compositor's word as of now (as of ask(), when that came first);
    // nothing when no source of it can be had on this desktop.
    std::optional<CompositorAnswer> front();

    // Whether `window` is still the one in front (the same process, window
    // and title: the frame its text was read from was matched by the
    // title): false when the compositor says otherwise or does not answer.
    bool still_in_front(const CompositorWindow& window);

    // A descriptor of its own that the compositor announces changes on
    // (sway's socket), -1 for none: KWin's script and GNOME Shell's
    // extension speak on the session bus.
    int descriptor() const { return sway_.descriptor(); }
    // Whether something the compositor said waits to be taken in already.
    bool holds_announcements() const { return sway_.holds_bytes(); }

private:
    enum class Source { none, sway, kwin, gnome };

    SwayFocus sway_;
    KWinFocus kwin_;
    GnomeShellFocus gnome_;
    Source answered_ = Source::none;
};

}  // namespace foveal::platform::linux_desktop

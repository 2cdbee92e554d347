// The focused window as GNOME Shell knows it, from foveal's own GNOME Shell
// extension (focused-window@foveal): GNOME Shell's own interfaces for it
// (org.gnome.Shell.Introspect) refuse ordinary clients. The extension
// answers FocusedWindow() on the shell's own connection to the session bus,
// and foveal asks that connection by its unique name: any client can take
// org.gnome.Shell from the shell (it allows replacement), so the owner of
// the name is no source. The shell's connection is the one, of those
// queued for the shell's and mutter's names, that belongs to the
// compositor's process. Asking is itself the round trip: the shell answers
// on its main thread, after every focus change it handled. Without the
// extension (the call is refused), GNOME goes by AT-SPI alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <dbus/dbus.h>

#include "common/deadline.h"
#include "platform/linux/clock/time_limits.h"
#include "platform/linux/compositor/compositor_owner.h"
#include "platform/linux/compositor/compositor_window.h"
#include "platform/linux/compositor/pending_call.h"
#include "platform/linux/dbus/bus_link.h"

namespace foveal::platform::linux_desktop {

inline constexpr const char* foveal_extension_path = "/org/gnome/Shell/Extensions/Foveal";
inline constexpr const char* foveal_extension_interface = "org.gnome.Shell.Extensions.Foveal";

// The window in the extension's dictionary (pid u; app-id s, a desktop
// entry's file name, whose id is the name without ".desktop"; wm-class s;
// title s; id t); nothing for an empty one (no window has the focus) or one
// without a process (`valid` is then false for the latter).
std::optional<CompositorWindow> focused_window_in(DBusMessage* reply, bool& valid);

class GnomeShellFocus {
public:
    GnomeShellFocus(BusLink& session, std::optional<std::int32_t> compositor_pid)
        : session_(session), compositor_pid_(compositor_pid) {}

    // Sends the call the next front() awaits (dropping one nobody awaited).
    void ask();
    // What the shell says is in front (as of ask(), when that came first);
    // nothing when the shell or its extension is not there (no connection of
    // the compositor's process holds or awaits the shell's names).
    std::optional<CompositorAnswer> front();

private:
    // Whether the shell is worth asking now.
    bool askable(std::chrono::steady_clock::time_point now);
    // Finds the shell's own connection (two round trips to the bus daemon,
    // once while it lives); false when no queued owner is the compositor.
    bool find_shell(common::Deadline deadline);

    BusLink& session_;
    std::optional<std::int32_t> compositor_pid_;
    std::uint64_t connection_ = 0;
    // The shell's unique connection name, once found.
    std::string shell_;
    // Not asked again before this: the extension may be turned on later.
    std::optional<std::chrono::steady_clock::time_point> absent_until_;
    std::unique_ptr<PendingCall> sent_;
};

}  // namespace foveal::platform::linux_desktop

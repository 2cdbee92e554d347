// The focused window as KWin knows it. KWin offers an ordinary client no
// call that names the active window (5.27's and 6's org.kde.KWin interface
// has only the interactive queryWindowInfo and getWindowInfo by a window's
// id), but it runs scripts any session client loads: foveal loads its own
// once (kwin_script.h), which reports every activation and caption change
// back to foveal's connection. A report counts only when it comes from the
// connection that owns org.kde.KWin and belongs to the compositor's process.
//
// Each request asks KWin whether the script is still loaded: KWin answers
// that call on its main thread, after every activation it handled before, and
// sends the answer after the reports those made, so once the answer is in
// the report is as fresh as KWin's own word. Until the script's first report
// is in, nothing is in front, and nothing is while KWin runs but its word
// cannot be had: the accessibility bus never decides in its place. A script
// that is gone (KWin restarted, or someone unloaded it) is loaded again,
// under a new name no other client can foresee. foveal unloads it when it ends; a
// foveal killed before it could leaves a script that unloads itself at the
// next activation.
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
#include "platform/linux/compositor/kwin_script.h"
#include "platform/linux/compositor/pending_call.h"
#include "platform/linux/dbus/bus_link.h"

namespace foveal::platform::linux_desktop {

class KWinFocus {
public:
    KWinFocus(BusLink& session, std::optional<std::int32_t> compositor_pid);
    ~KWinFocus();
    KWinFocus(const KWinFocus&) = delete;
    KWinFocus& operator=(const KWinFocus&) = delete;

    // Sends the round trip the next front() awaits (dropping one nobody
    // awaited).
    void ask();
    // What KWin says is in front (as of ask(), when that came first), or, until
    // its script has reported (or while it cannot be loaded), no window;
    // nothing when KWin is not this desktop's compositor (no owner of its
    // name, or one that is not the compositor's process).
    std::optional<CompositorAnswer> front();

private:
    static DBusHandlerResult on_message(DBusConnection* connection, DBusMessage* message, void* data);
    void take_report(DBusConnection* connection, DBusMessage* message);
    // Makes sure this connection has the report object; true when it is
    // connected.
    bool prepared();
    // Loads the script into `kwin` under a name of its own and has it run;
    // false when KWin did not take it. Its first report is awaited until
    // `deadline`.
    bool load(const std::string& kwin, common::Deadline deadline);
    void unload();

    BusLink& session_;
    CompositorOwner owner_check_;
    // KWin found not running or not the compositor: asked again only after
    // this.
    std::optional<std::chrono::steady_clock::time_point> absent_until_;
    // KWin runs but would not run the script: nothing is in front, and it is
    // loaded again only after this.
    std::optional<std::chrono::steady_clock::time_point> load_again_after_;
    // The round trip ask() sent (isScriptLoaded), for front() to await.
    std::unique_ptr<PendingCall> sent_;
    ScriptMemory script_;
    std::uint64_t prepared_connection_ = 0;
    std::string plugin_;                               // the script's name in KWin, foveal's alone
    bool holds_script_ = false;                        // KWin took the script under that name
    std::chrono::steady_clock::time_point loaded_at_;  // when the script was last loaded
    std::string stale_plugin_;                         // an earlier connection's, to unload
    std::string kwin_;                                 // the KWin connection the script runs in
    std::string trusted_sender_;                       // reports are taken from it alone
    std::optional<CompositorWindow> focused_;
    bool reported_ = false;      // a report came from the running script
    bool trim_pending_ = false;  // a report was cut to the limits
};

}  // namespace foveal::platform::linux_desktop

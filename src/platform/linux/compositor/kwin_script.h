// The KWin script foveal loads once: it follows KWin's own activation signal
// (KWin 6's workspace.windowActivated, KWin 5's workspace.clientActivated)
// and the active window's caption, and tells foveal each time over the
// session bus. It exists only in foveal's memory: KWin reads it from a
// memory file of foveal's (/proc/PID/fd/N), so nothing is written to disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foveal::platform::linux_desktop {

// Where the script calls back, on the connection it names.
inline constexpr const char* kwin_report_path = "/org/foveal/KWinFocus";
inline constexpr const char* kwin_report_interface = "org.foveal.KWinFocus";
// FocusedWindow(pid, desktop file name, resource class, caption, internal
// id, serial): pid 0 and empty texts when no window is active. Numbers come
// as the script's numbers (doubles).
inline constexpr const char* kwin_report_method = "FocusedWindow";

// The script's text, calling back to `service` (foveal's unique name); it
// unloads itself, as `name`, at an activation once `service` is gone.
std::string kwin_focus_script(std::string_view service, std::string_view name);

// The script in a memory file of this process, for KWin to read.
class ScriptMemory {
public:
    ScriptMemory() = default;
    ~ScriptMemory();
    ScriptMemory(const ScriptMemory&) = delete;
    ScriptMemory& operator=(const ScriptMemory&) = delete;

    // Holds `text` from now on; the path KWin opens, or nothing when no
    // memory file could be made.
    std::optional<std::string> hold(const std::string& text);

private:
    int descriptor_ = -1;
};

}  // namespace foveal::platform::linux_desktop

#include "platform/linux/compositor/kwin_script.h"

#include <sys/mman.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace foveal::platform::linux_desktop {
namespace {

// SERVICE, PATH, INTERFACE, METHOD and NAME are replaced by JSON strings.
constexpr std::string_view script_template = R"js((function () {
    var serial = 0;
    var current = null;
    function text(value) { return value === undefined || value === null ? "" : String(value); }
    function unlessGone(present) {
        if (!present) callDBus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript", NAME);
    }
    function report() {
        serial += 1;
        var w = current;
        callDBus(SERVICE, PATH, INTERFACE, METHOD, w ? Number(w.pid) : 0, w ? text(w.desktopFileName) : "",
                 w ? text(w.resourceClass) : "", w ? text(w.caption) : "", w ? text(w.internalId) : "", serial);
    }
    function activated(window) {
        if (current && current.captionChanged) current.captionChanged.disconnect(report);
        current = window ? window : null;
        if (current && current.captionChanged) current.captionChanged.connect(report);
        report();
        // A foveal that ended without unloading this (killed, crashed) is
        // gone from the bus for good: the script unloads itself.
        callDBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", SERVICE,
                 unlessGone);
    }
    if (workspace.windowActivated) {
        workspace.windowActivated.connect(activated);
        activated(workspace.activeWindow);
    } else {
        workspace.clientActivated.connect(activated);
        activated(workspace.activeClient);
    }
})();
)js";

void replace(std::string& text, std::string_view placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string kwin_focus_script(std::string_view service, std::string_view name) {
    std::string script(script_template);
    replace(script, "SERVICE", nlohmann::json(std::string(service)).dump());
    replace(script, "PATH", nlohmann::json(kwin_report_path).dump());
    replace(script, "INTERFACE", nlohmann::json(kwin_report_interface).dump());
    replace(script, "METHOD", nlohmann::json(kwin_report_method).dump());
    replace(script, "NAME", nlohmann::json(std::string(name)).dump());
    return script;
}

ScriptMemory::~ScriptMemory() {
    if (descriptor_ >= 0) close(descriptor_);
}

std::optional<std::string> ScriptMemory::hold(const std::string& text) {
    if (descriptor_ < 0) descriptor_ = memfd_create("foveal-kwin-focus.js", MFD_CLOEXEC);
    if (descriptor_ < 0 || ftruncate(descriptor_, 0) != 0) return std::nullopt;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t done =
            pwrite(descriptor_, text.data() + written, text.size() - written, static_cast<off_t>(written));
        if (done <= 0) return std::nullopt;
        written += static_cast<std::size_t>(done);
    }
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(descriptor_);
}

}  // namespace foveal::platform::linux_desktop

// What the system says about a process, read from a /proc-like folder (the
// real one is "/proc"; tests hand in folders of their own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace foveal::platform::linux_desktop {

struct ProcessFiles {
    std::filesystem::path proc = "/proc";
    std::filesystem::path of(std::int32_t pid, std::string_view file) const;
};

// The path of the process's executable, as its "exe" link names it.
std::optional<std::string> executable_path(const ProcessFiles& proc, std::int32_t pid);

// The file the process runs: device and inode of its executable, which
// /proc resolves even when the process runs in another mount namespace.
struct ExecutableFile {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const ExecutableFile&, const ExecutableFile&) = default;
};
std::optional<ExecutableFile> executable_file(const ProcessFiles& proc, std::int32_t pid);
std::optional<ExecutableFile> file_at(const std::filesystem::path& path);

// Flatpak's application id of a process that runs in a Flatpak sandbox: the
// "name" of the [Application] group of /.flatpak-info in the process's own
// root. Nothing for a process outside one.
std::optional<std::string> flatpak_application(const ProcessFiles& proc, std::int32_t pid);

// The "name" of the [Application] group (or [Runtime], which Flatpak writes
// for a runtime's own processes: nothing then) of a .flatpak-info text.
std::optional<std::string> flatpak_info_application(std::string_view text);

// The desktop-file id a systemd unit is named for, as desktop environments
// name the units they start applications in: "app[-LAUNCHER]-ID-RANDOM.scope"
// (GNOME's "app-gnome-org.gnome.TextEditor-4242.scope", KDE's
// "app-org.kde.konsole-<uuid>.scope", Flatpak's "app-flatpak-ID-N.scope") or
// "app[-LAUNCHER]-ID[@RANDOM].service", the id escaped as systemd escapes
// unit names ("\x2d" for '-'). Nothing for any other unit.
std::optional<std::string> desktop_id_of_unit(std::string_view unit);

// The desktop-file ids of the application units in a /proc/PID/cgroup text,
// the innermost first.
std::vector<std::string> cgroup_desktop_ids(std::string_view cgroup);

// GIO_LAUNCHED_DESKTOP_FILE of a NUL-separated environment (as
// /proc/PID/environ holds it) when GIO_LAUNCHED_DESKTOP_FILE_PID in it is
// `pid`: the launcher set both for this very process, not for a parent whose
// environment it inherited.
std::optional<std::string> launched_desktop_file(std::string_view environment, std::int32_t pid);

// The desktop id a session-bus name stands for, for a process `pid` that owns
// it: the name itself, or, as KDE's applications name themselves,
// without a "-PID" suffix. Nothing for a unique name (":1.42").
std::optional<std::string> desktop_id_of_bus_name(std::string_view name, std::int32_t pid);

// Where a program named by a desktop entry lies: a path that starts with '/'
// as it stands, a bare name in the first folder of `search_path` (a PATH
// value) that holds an executable regular file of that name. Nothing for a
// relative path with a '/' in it and for a name found nowhere.
std::optional<std::filesystem::path> resolve_program(std::string_view program, std::string_view search_path);

}  // namespace foveal::platform::linux_desktop

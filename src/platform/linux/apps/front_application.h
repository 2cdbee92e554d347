// What foveal reports of the frontmost application for one request: the
// desktop entries that match its window decide its id, name and URL
// schemes, and its process decides whether its text may be read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/apps/application_index.h"
#include "platform/linux/apps/process_identity.h"
#include "platform/platform.h"

namespace foveal::platform::linux_desktop {

// Where the application's id came from.
enum class IdentitySource {
    none,          // nothing named it: the executable's file name stands
    flatpak,       // the Flatpak sandbox it runs in
    systemd_unit,  // the scope or service the desktop started it in
    launcher,      // GIO_LAUNCHED_DESKTOP_FILE, set for this process
    bus_name,      // a well-known session-bus name the process owns
    window,        // what its window (or its accessible application) claims
    executable,    // the one entry whose Exec runs its executable (Wayland)
};

struct FrontApplication {
    std::int32_t pid = 0;
    IdentitySource source = IdentitySource::none;
    std::optional<std::string> id;          // the desktop-file id of the entry that matches first
    std::optional<std::string> name;        // its Name, else the window's class name
    std::optional<std::string> executable;  // the process's executable
    // Where its URL schemes are found: the first matching entry's file, else,
    // while the index is incomplete, the directory it may lie in. Without it
    // the application declares no schemes.
    std::optional<std::string> entry_location;
    // The schemes of every matching entry, and "https" while the index is
    // incomplete: an entry that was not read may be a browser's.
    std::vector<std::string> url_schemes;
    // The process runs the program its entry names (or, in a Flatpak
    // sandbox, is that application), so its text may be read if the id
    // allows it.
    bool runs_entry_program = false;
};

struct FrontSources {
    ProcessFiles proc;
    std::string search_path;  // the PATH that desktop entries' programs are found on
    // The one application whose text may be read: only for it is the
    // process's program checked.
    std::string content_application;
};

// Which of the process's own sources come before the window's claims.
enum class ClaimsOrder {
    // An X11 window's class and GTK id are what desktop shells go by; a
    // process's unit and environment can be its parent's (a program started
    // from a terminal runs in the terminal's scope), so they only stand in
    // for claims that match nothing. Flatpak's sandbox comes first.
    window_first,
    // On Wayland the claims are the accessible application's own names:
    // Flatpak, the systemd unit and the launcher's environment come first.
    process_first,
};

// Describes the frontmost application of process `pid`, whose window claims
// `claims`. The index is brought up to date first. Its id comes from the
// first of these that names one: the Flatpak sandbox's application id; the
// systemd unit and then GIO_LAUNCHED_DESKTOP_FILE when they name an entry of
// the index; the window's claims matched by the index's rules (`order` says
// where these stand), and, just before the claims on Wayland, the first of
// `bus_names` (the session-bus names the process owns) that names an entry;
// last, on Wayland, the entry whose Exec runs the process's executable. Its
// URL schemes are those of that entry and of every entry the claims match.
FrontApplication describe_front_application(ApplicationIndex& index, std::int32_t pid, const WindowClaims& claims,
                                            const FrontSources& sources, ClaimsOrder order = ClaimsOrder::window_first,
                                            const std::vector<std::string>& bus_names = {});

// The id the process's own files give, of the sources above but the window's,
// in their order: Flatpak's, then a unit's or the launcher's when the index
// has an entry of that id.
struct ProcessIdentity {
    std::string id;
    IdentitySource source = IdentitySource::none;
};
std::optional<ProcessIdentity> flatpak_identity(std::int32_t pid, const FrontSources& sources);
std::optional<ProcessIdentity> launch_identity(const ApplicationIndex& index, std::int32_t pid,
                                               const FrontSources& sources);

// On Wayland, for a process that nothing else ties to an entry: the entry
// whose Exec runs the very file the process runs, as
// ApplicationIndex::by_executable finds it on the sources' search path.
std::optional<ProcessIdentity> executable_identity(const ApplicationIndex& index, std::int32_t pid,
                                                   const FrontSources& sources);

// The id the first of `names` gives (well-known session-bus names process
// `pid` owns, in the order given) that is a desktop id, KDE's "-PID" suffix
// dropped, of an entry of the index: a GApplication owns its application id,
// a KDE application "ID-PID".
std::optional<ProcessIdentity> bus_name_identity(const ApplicationIndex& index, std::int32_t pid,
                                                 const std::vector<std::string>& names);

// Whether process `pid` runs the program `record` names: the Flatpak
// application of that id when it runs in a Flatpak sandbox, else the very
// file (device and inode) its TryExec or Exec names, found on `search_path`.
bool runs_program_of(const ApplicationRecord& record, std::int32_t pid, const FrontSources& sources);

// The platform record of a described application.
std::unique_ptr<RunningApplication> running_application(const FrontApplication& front);

}  // namespace foveal::platform::linux_desktop

// The frame in front, from the accessibility bus alone: on a Wayland session
// no other source names the frontmost window to a client. It is the
// top-level frame whose own state says ACTIVE; of several, the one activated
// last.
//
// The frames the activation events name are checked first, all in one round
// of calls; the registry's applications and all their frames are read (in
// three rounds) only when none of those is still active, or nothing is known.
// Only frames of applications the registry lists count, and frames of
// several processes that all say ACTIVE name none: any of them may be the
// one in front (or one may be lying), so nothing is said.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <dbus/dbus.h>

#include "common/deadline.h"

#include "platform/linux/atspi/active_frames.h"
#include "platform/linux/atspi/messages.h"
#include "platform/linux/atspi/registry.h"

namespace foveal::platform::linux_desktop {

// Frames named by events whose states are read on each request, at most.
inline constexpr std::size_t front_candidates_limit = 4;
// Frames read when all are, at most.
inline constexpr std::size_t front_frames_limit = 1024;

struct FrontFrame {
    ObjectPath frame;
    std::string title;                    // the frame's name
    std::int32_t pid = 0;                 // its application's process
    std::optional<std::string> app_name;  // its application's accessible name
    // The compositor's or shell's own (a window switcher, a lock screen):
    // no application's window.
    bool shell = false;
};

class FrameLookup {
public:
    // Frames of applications the registry no longer lists are dropped
    // whenever it is read.
    FrameLookup(ActiveFrames& frames, Registry& registry);
    FrameLookup(const FrameLookup&) = delete;
    FrameLookup& operator=(const FrameLookup&) = delete;

    // The frame in front; nothing when no frame is active or the bus cannot
    // be read. `compositor_pid` marks the shell's own frames.
    std::optional<FrontFrame> front(DBusConnection* bus, std::optional<std::int32_t> compositor_pid,
                                    common::Deadline deadline);

    // The active frame of process `pid` alone, for the window the compositor
    // says is in front: no other process's frame is read. The frames of it
    // that activation events named first (one round), else all its
    // top-level frames. Nothing when none of them is that window, or the
    // registry lists none.
    // Of several, the one that is the compositor's window titled `title`
    // (frame_match.h); nothing when that cannot be told.
    std::optional<FrontFrame> front_of(DBusConnection* bus, std::int32_t pid, const std::string& title,
                                       common::Deadline deadline);

    void clear();

private:
    struct FrameFacts {
        ObjectPath frame;
        std::string title;
        bool active = false;
        bool showing = false;
    };

    // States and names of frames, in one round; a frame not yet known to
    // be a top-level frame also has its parent read (an event may name any
    // object that became active, a row or a tab as well as a window).
    std::vector<FrameFacts> read_frames(DBusConnection* bus, const std::vector<ObjectPath>& frames,
                                        common::Deadline deadline);
    void note_top_level(const ObjectPath& frame);
    // The frame in front of those read; `ambiguous` when frames of several
    // processes say ACTIVE (none can be named: each may be the one in front).
    struct Choice {
        std::optional<FrontFrame> front;
        bool ambiguous = false;
    };
    Choice choose(DBusConnection* bus, const std::vector<FrameFacts>& facts, std::optional<std::int32_t> compositor_pid,
                  common::Deadline deadline);
    // The frames events named whose connections the registry lists (it is
    // read again when an event named a connection not seen there yet).
    std::vector<ObjectPath> listed_candidates(DBusConnection* bus, common::Deadline deadline);
    std::vector<std::string> connections_of(std::int32_t pid) const;
    // The frame of `facts` that is the window titled `title`: only one
    // named so when `all` is false (other frames were not read).
    std::optional<FrontFrame> window_of(const std::vector<FrameFacts>& facts, std::int32_t pid,
                                        const std::string& title, bool all);
    std::optional<FrontFrame> scan(DBusConnection* bus, std::optional<std::int32_t> compositor_pid,
                                   common::Deadline deadline);

    ActiveFrames& frames_;
    Registry& registry_;
    // Connections that events named and the registry did not list when last
    // read: their frames never count.
    std::set<std::string, std::less<>> unlisted_;
    // Frames known to be children of their application's root, by key.
    std::set<std::string, std::less<>> top_level_;
    // Every application's frames were read once on this bus.
    bool scanned_ = false;
};

// What a frame's accessible path says of its application: GTK 4 names its
// objects under the application id's path ("/org/gnome/TextEditor/a11y/..."
// for org.gnome.TextEditor). Nothing for other paths.
std::optional<std::string> application_id_of_path(std::string_view path);

}  // namespace foveal::platform::linux_desktop

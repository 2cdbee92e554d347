// What a compositor says of the window that has the keyboard focus. On
// Wayland only the compositor knows which window is in front: a client's own
// accessibility report lags it and can be made by any client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace foveal::platform::linux_desktop {

// What is kept of the compositor's texts, as of the accessible names: a
// title to its first 64 KiB (a title is reported to 4096 characters), an
// application id or class to 16 KiB, each cut back to a whole character.
// Any client chooses its own window's title and id.
inline constexpr std::size_t compositor_title_limit = 64 * 1024;
inline constexpr std::size_t compositor_name_limit = 16 * 1024;

struct CompositorWindow {
    std::int32_t pid = 0;
    // The compositor's application id for the window (Wayland's app_id, KWin's
    // desktop file name, GNOME Shell's window tracker); empty when it has none.
    std::string app_id;
    // The X11 class of an XWayland window, KWin's resource class; may be empty.
    std::string wm_class;
    std::string title;
    // Stable for the window's life, and different for every window.
    std::uint64_t id = 0;
    bool operator==(const CompositorWindow&) const = default;
};

// The compositor's word, as of the moment it was asked: it answered (with the
// focused window, or none when no window has the focus), or it could not be
// asked in time.
struct CompositorAnswer {
    bool answered = false;
    std::optional<CompositorWindow> window;
};

// One way of asking a compositor.
class CompositorSource {
public:
    virtual ~CompositorSource() = default;
    // Whether the compositor can be asked this way at all (its socket or its
    // service is there and is the compositor's own).
    virtual bool available() = 0;
    // Sends the round trip the next front() awaits, so that it travels
    // while foveal waits on other answers; one sent for an earlier request
    // that nobody awaited is taken in first.
    virtual void ask() = 0;
    // The focused window as of now (as of ask(), when that came first):
    // everything the compositor did before then is reflected in the answer.
    virtual CompositorAnswer front() = 0;
};

}  // namespace foveal::platform::linux_desktop

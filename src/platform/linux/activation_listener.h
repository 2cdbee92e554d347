// Follows the accessibility bus's activation events (window:activate and
// window:deactivate, object:state-changed:active) into ActiveFrames, which
// ranks the frames they name for the next request's check of their states.
#pragma once

#include <atspi/atspi.h>

#include "platform/linux/active_frames.h"
#include "platform/linux/handles.h"

namespace glance::platform::linux_desktop {

class ActivationListener {
public:
    // `follow`: whether the session needs them at all (only Wayland's does:
    // elsewhere the window manager names the active window).
    ActivationListener(ActiveFrames& frames, bool follow) : frames_(frames), follow_(follow) {}
    ~ActivationListener() { stop(); }
    ActivationListener(const ActivationListener&) = delete;
    ActivationListener& operator=(const ActivationListener&) = delete;

    // Registers for the events, once per start of the accessibility
    // runtime; false when the registry refused any of them.
    bool start();
    // Deregisters and forgets what the events said; called while the
    // runtime still runs.
    void stop();

private:
    static void on_event(AtspiEvent* event, void* listener);

    ActiveFrames& frames_;
    bool follow_;
    GObjectHandle<AtspiEventListener> listener_;
};

}  // namespace glance::platform::linux_desktop

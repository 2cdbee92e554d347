// The accessibility bus (AT-SPI) as the logic sees it: applications by
// process id, their focused windows and focused text, read over foveal's own
// connection to the bus with short timeouts. This object wires the parts together and dispatches
// each attribute to the part that reads it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/linux/atspi/active_frames.h"
#include "platform/linux/atspi/application_lookup.h"
#include "platform/linux/atspi/focus_search.h"
#include "platform/linux/atspi/focus_tracker.h"
#include "platform/linux/atspi/front_frame.h"
#include "platform/linux/atspi/objects.h"
#include "platform/linux/atspi/readings.h"
#include "platform/linux/atspi/registry.h"
#include "platform/linux/atspi/runtime.h"
#include "platform/linux/atspi/text_reading.h"
#include "platform/linux/atspi/window_choice.h"
#include "platform/linux/session/desktop_buses.h"
#include "platform/linux/session/wayland_session.h"
#include "platform/platform.h"

namespace foveal::platform::linux_desktop {

class Accessibility {
public:
    // Every call of a request is held to `deadline`.
    Accessibility(DesktopBuses& buses, const RequestDeadline& deadline) : buses_(buses), deadline_(deadline) {}
    ~Accessibility();
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

    // What is remembered for one request only is dropped at both ends of it.
    void request_begins();
    void request_ended();

    // Starts the accessibility runtime when the desktop has it on, so that
    // focus events are followed from the first; nothing happens otherwise
    // until a request needs it.
    void start();

    // Takes in the accessibility events that arrived (the run-loop slice).
    // A bus found gone meanwhile is let go, with all that was learnt on it.
    void take_events();
    // Readable while events wait on the accessibility bus; -1 while not
    // connected.
    int events_descriptor() const { return runtime_.descriptor(); }

    // Accessibility is turned on and its bus answers.
    bool trusted();

    // On a Wayland session: the frame in front, from the accessibility bus
    // alone. It needs the accessibility bus, not the accessibility switch
    // (the application's identity is what the workspace says elsewhere
    // without any permission). Nothing when no frame is active or the bus
    // cannot be read; a frame of the shell's own is marked so.
    std::optional<FrontFrame> front_frame();

    // On Wayland, for the current request: the window the compositor says
    // is in front. It is its application's focused window, with the
    // compositor's id and title; of the accessibility bus only that
    // process's active frame is read, and only it can hold the focused text.
    struct CompositorNamed {
        std::int32_t pid = 0;
        std::uint64_t id = 0;
        std::string title;
    };
    void set_compositor_window(CompositorNamed window) { compositor_window_ = std::move(window); }

    using ActiveWindowFacts = linux_desktop::ActiveWindowFacts;
    void set_active_window(ActiveWindowFacts facts) { windows_.set_active_window(std::move(facts)); }

    Ref application(std::int32_t pid);
    Error set_timeout(const Object& element, float seconds);
    // What the element is; an application is no text.
    Role role(const Object& element);
    AttributeResult attribute(const Object& element, Attribute attribute);
    AttributeResult string_for_range(const Object& element, const Object& parameter);
    std::uint64_t hash(const Object& element) const;
    bool equal(const Object& value, const Object& element) const;

private:
    bool runtime_ready();
    AttributeResult compositor_window();
    void shut_down();

    DesktopBuses& buses_;
    const RequestDeadline& deadline_;
    const bool wayland_ = is_wayland_session(session_environment());
    std::optional<std::int32_t> compositor_pid_;
    FocusTracker focus_;
    ActiveFrames frames_;
    Registry registry_;
    FrameLookup front_frames_{frames_, registry_};
    // Windows becoming active are followed on Wayland only: elsewhere the
    // window manager names the active window.
    AccessibilityRuntime runtime_{buses_, focus_, frames_, wayland_, deadline_};
    std::optional<bool> trusted_;                       // for the current request
    std::optional<CompositorNamed> compositor_window_;  // for the current request
    Readings readings_{runtime_.bus()};
    ApplicationLookup applications_{runtime_.bus(), focus_, registry_};
    WindowChoice windows_{readings_, focus_, applications_};
    FocusSearch focus_search_{readings_, focus_};
    TextReader texts_{readings_};
};

}  // namespace foveal::platform::linux_desktop

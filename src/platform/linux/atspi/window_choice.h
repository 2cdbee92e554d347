// Which of an application's windows is the focused one, and which window an
// object belongs to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/atspi/application_lookup.h"
#include "platform/linux/atspi/focus_tracker.h"
#include "platform/linux/atspi/messages.h"
#include "platform/linux/atspi/objects.h"
#include "platform/linux/atspi/readings.h"

namespace foveal::platform::linux_desktop {

// The window the window manager reports active, its process and its title:
// the focused window of that process, whatever its frames say.
struct ActiveWindowFacts {
    std::uint32_t id = 0;
    std::int32_t pid = 0;
    std::optional<std::string> title;
};

class WindowChoice {
public:
    WindowChoice(Readings& readings, FocusTracker& focus, ApplicationLookup& applications)
        : readings_(readings), focus_(focus), applications_(applications) {}

    // For the current request only.
    void set_active_window(ActiveWindowFacts facts) { active_window_ = std::move(facts); }
    // On Wayland: the frame in front, whose state said ACTIVE in this
    // request. It is its application's focused window.
    // Its title is the frame's name as that lookup read it, in this request.
    void set_front_frame(ObjectPath frame, std::string title) {
        front_frame_ = std::move(frame);
        front_title_ = std::move(title);
    }
    void request_ended() {
        active_window_.reset();
        front_frame_.reset();
    }
    // Forgets the kept frame and document too: the bus they came from is
    // gone.
    void clear() {
        request_ended();
        frame_.reset();
        document_.reset();
        climb_.reset();
    }

    // The application's focused window: for the process of the active X
    // window, that window (its id and title), with the frame matched to it
    // (frame_of_window) or none; else the application's active frame. A
    // frame matched by its name is kept for that X window: one X window is
    // one frame for as long as both live, so while the window manager names
    // the same window, the frame's own states (not defunct) are all that is
    // asked, in one round, instead of the application's windows and all
    // their states and names.
    AttributeResult focused_window(const Element& application);
    // The window an object belongs to: itself for a window, else the
    // ancestor whose parent is the application.
    AttributeResult enclosing_window(const Element& element);
    // The location of the document a window shows. The toolkit's search for
    // the object that holds it runs once per window and focus, not on every
    // request: its answer, a holder or none, is kept while the same window
    // is asked and no focus event has come since. A search that ran out of
    // time (a tree of a hundred thousand objects) is not run again for that
    // window at all: each try would keep the toolkit busy past the limit of
    // every call after it, the focused text's among them.
    AttributeResult document(const Element& window);

private:
    // Whether the object's states, as read in this request, say it holds
    // the focus.
    bool holds_focus(const ObjectPath& object) const;
    AttributeResult climb_cut_short(const ObjectPath& object, const ObjectPath& reached, int depth);
    // The frame kept for the active X window, when it is still this
    // application's and still there.
    std::optional<ObjectPath> kept_frame(const Element& application);

    Readings& readings_;
    FocusTracker& focus_;
    ApplicationLookup& applications_;
    std::optional<ActiveWindowFacts> active_window_;
    std::optional<ObjectPath> front_frame_;
    std::string front_title_;
    struct KeptFrame {
        std::uint32_t x_window = 0;
        ObjectPath frame;
    };
    std::optional<KeptFrame> frame_;
    struct KeptDocument {
        ObjectPath window;
        std::uint64_t focus_events = 0;
        ObjectPath holder;  // empty: the window shows none
        bool timed_out = false;
    };
    std::optional<KeptDocument> document_;
    // A climb from an object to its window that the request's deadline cut
    // short: the next request goes on from where it stopped, while no focus
    // event has come, so that an application that answers slowly costs each
    // request at most its deadline and still has its window found.
    struct Climb {
        ObjectPath object;
        ObjectPath reached;
        int depth = 0;
        std::uint64_t focus_events = 0;
    };
    std::optional<Climb> climb_;
};

}  // namespace foveal::platform::linux_desktop

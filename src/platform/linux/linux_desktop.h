// The Linux desktop backend: the session bus for the screen lock, the X
// display and the installed desktop entries for the frontmost application,
// and the accessibility bus for windows and text.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/apps/application_index.h"
#include "platform/linux/apps/front_application.h"
#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/atspi/roles.h"
#include "platform/linux/compositor/compositor_focus.h"
#include "platform/linux/session/desktop_buses.h"
#include "platform/linux/session/wayland_session.h"
#include "platform/linux/x11/x11_workspace.h"
#include "platform/platform.h"

namespace foveal::platform::linux_desktop {

// The applications directories in order of preference: the user's data
// folder first, then the system's, as the desktop's base directories say.
std::vector<std::filesystem::path> application_directories();

// The platform's counterpart of the one content application: GNOME's text
// editor, by its application id. Nothing on Linux has macOS's id.
inline constexpr std::string_view gnome_text_editor_id = "org.gnome.TextEditor";
// What stands for the content application while the frontmost process does
// not run the editor's own program: no application id holds a NUL.
inline constexpr std::string_view no_content_application{"\0", 1};

class LinuxDesktop final : public Platform {
public:
    LinuxDesktop();
    ~LinuxDesktop() override;

    void request_begins() override;
    void request_ended() override;
    void run_loop_slice(double seconds) override;
    int events_descriptor() override { return accessibility_.events_descriptor(); }
    platform::WaitEnd wait_for_announcement(int input, std::chrono::steady_clock::time_point deadline) override;
    // An id is only a claim: the editor's id opens the content gate only for
    // a process that runs the program the editor's entry names.
    std::string_view content_application_id() const override {
        return front_ && front_->runs_entry_program ? gnome_text_editor_id : no_content_application;
    }

    ScreenLock screen_lock() override;
    std::unique_ptr<RunningApplication> frontmost_application() override;

    bool process_trusted() override;
    Ref create_application_element(std::int32_t pid) override;
    Error set_messaging_timeout(const Object& element, float seconds) override;
    AttributeResult copy_attribute(const Object& element, Attribute attribute) override;
    AttributeResult copy_parameterized_attribute(const Object& element, ParameterizedAttribute attribute,
                                                 const Object& parameter) override;
    Ref create_range_value(Range range) override;
    Role role(const Object& element) override { return accessibility_.role(element); }
    std::uint64_t hash(const Object& element) override;
    bool equal(const Object& value, const Object& element) override;

private:
    std::optional<ActiveWindow> wayland_window();
    platform::WaitEnd wait_for_desktop(int input, std::chrono::steady_clock::time_point deadline);
    ActiveWindow compositor_named(const CompositorWindow& window);

    const bool wayland_ = is_wayland_session(session_environment());
    // The clock of the request under way (and of the start, counted against
    // the first request), held to by every wait it makes.
    RequestDeadline deadline_;
    DesktopBuses buses_{deadline_};
    X11Workspace workspace_{deadline_};
    ApplicationIndex applications_;
    FrontSources front_sources_;
    std::optional<FrontApplication> front_;  // of the request under way
    Accessibility accessibility_;
    // On Wayland: the compositor's own word on the window in front, where
    // this desktop has a source of it, and what it said in this request.
    std::unique_ptr<CompositorFocus> compositor_;
    std::optional<CompositorWindow> compositor_window_;
};

}  // namespace foveal::platform::linux_desktop

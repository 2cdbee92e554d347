#include "platform/linux/linux_desktop.h"

#include <cstdlib>

#include <glib.h>

#include "common/readiness.h"

namespace foveal::platform::linux_desktop {
namespace {

std::vector<std::string> language_names() {
    std::vector<std::string> names;
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name) names.emplace_back(*name);
    return names;
}

}  // namespace

std::vector<std::filesystem::path> application_directories() {
    std::vector<std::filesystem::path> directories;
    directories.emplace_back(std::filesystem::path(g_get_user_data_dir()) / "applications");
    for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir)
        directories.emplace_back(std::filesystem::path(*dir) / "applications");
    return directories;
}

LinuxDesktop::LinuxDesktop()
    : applications_(application_directories(), language_names()),
      front_sources_{{}, std::getenv("PATH") ? std::getenv("PATH") : "", std::string(gnome_text_editor_id)},
      accessibility_(buses_, deadline_) {
    // A client asks its first request the moment it starts foveal: what the
    // start waits for counts against that request's second.
    deadline_.start_up();
    accessibility_.start();
    if (wayland_) {
        const auto socket = wayland_socket_path(session_environment());
        const char* sway = std::getenv("SWAYSOCK");
        compositor_ =
            std::make_unique<CompositorFocus>(buses_.session_link(), socket ? socket_peer_pid(*socket) : std::nullopt,
                                              sway && *sway ? std::optional<std::string>(sway) : std::nullopt);
    }
    // The first scan of the applications folders is made before the first
    // request, not inside it.
    applications_.refresh();
    deadline_.started_up();
}

LinuxDesktop::~LinuxDesktop() = default;

void LinuxDesktop::request_begins() {
    deadline_.start();
    front_.reset();
    compositor_window_.reset();
    buses_.forget_request();
    workspace_.forget_request();
    accessibility_.request_begins();
}

void LinuxDesktop::request_ended() {
    deadline_.stop();
    buses_.forget_request();
    workspace_.forget_request();
    accessibility_.request_ended();
}

void LinuxDesktop::run_loop_slice(double) {
    // Only what has already arrived is taken in, each source within its own
    // bound: the slice never waits for more.
    workspace_.drain_events();
    accessibility_.take_events();
}

platform::WaitEnd LinuxDesktop::wait_for_announcement(int input, std::chrono::steady_clock::time_point deadline) {
    // The snapshot before is done with, as at the end of a request: nothing
    // of it is held while the desktop is quiet.
    request_ended();
    const platform::WaitEnd end = wait_for_desktop(input, deadline);
    request_begins();
    run_loop_slice(0);
    return end;
}

// Every source of the desktop's announcements has a descriptor: the X
// connection (the window manager's _NET_ACTIVE_WINDOW, the active window's
// title), the buses (the lock; KWin's script and GNOME Shell's extension on
// the session bus), the accessibility bus (focus and window activation, the
// only source where the compositor has none) and sway's socket. X events
// are told apart here; a message on any other is taken for an announcement
// and the next snapshot decides whether anything changed.
platform::WaitEnd LinuxDesktop::wait_for_desktop(int input, std::chrono::steady_clock::time_point deadline) {
    enum Slot : std::size_t { input_slot, x_slot, accessibility_slot, session_slot, system_slot, compositor_slot };
    // A source that hung up is not waited on again in this wait: it would
    // stay readable and wake the wait for nothing.
    bool gone[compositor_slot + 1] = {};
    for (;;) {
        if (workspace_.take_announcements()) return platform::WaitEnd::announced;
        if (buses_.hold_messages() || (compositor_ && compositor_->holds_announcements())) {
            buses_.take_in();
            return platform::WaitEnd::announced;
        }
        const auto buses = buses_.descriptors();
        int descriptors[] = {input,
                             workspace_.descriptor(),
                             accessibility_.events_descriptor(),
                             buses[0],
                             buses[1],
                             compositor_ ? compositor_->descriptor() : -1};
        for (std::size_t slot = x_slot; slot <= compositor_slot; ++slot)
            if (gone[slot]) descriptors[slot] = -1;
        const auto ready = common::first_readable(descriptors, deadline);
        if (!ready) return platform::WaitEnd::deadline;
        if (ready->index == input_slot) return platform::WaitEnd::input;
        if (ready->hung_up) {
            gone[ready->index] = true;
            continue;
        }
        // X events are read and judged at the top of the loop.
        if (ready->index == x_slot) continue;
        buses_.take_in();
        return platform::WaitEnd::announced;
    }
}

ScreenLock LinuxDesktop::screen_lock() {
    // What the next gate reads goes out before the lock's answers are
    // awaited, so that the two are awaited together: the X server's answers
    // about the active window, or the compositor's round trip, ask no
    // application. Nothing is asked of the accessibility bus or of an
    // application until the lock gate has opened.
    if (!wayland_) workspace_.ask_active_window();
    else if (compositor_) compositor_->ask();
    const auto locked = buses_.screen_locked();
    if (!locked) return ScreenLock::unknown;
    return *locked ? ScreenLock::locked : ScreenLock::unlocked;
}

// On Wayland the frame in front is AT-SPI's active frame. XWayland's active
// window speaks only for itself: when it is that same window (the same
// process and title), it goes by its X11 facts and id.
std::optional<ActiveWindow> LinuxDesktop::wayland_window() {
    // Where the compositor can be asked, it alone names the window in front;
    // when it does not answer in time, nothing is in front.
    if (compositor_) {
        if (const auto answer = compositor_->front()) {
            if (!answer->answered || !answer->window) return std::nullopt;
            return compositor_named(*answer->window);
        }
    }
    const auto front = accessibility_.front_frame();
    if (!front || front->shell || front->pid <= 0) return std::nullopt;
    if (auto x_window = workspace_.active_window();
        x_window && x_window->pid == front->pid && x_window->title == front->title)
        return x_window;
    ActiveWindow window;
    window.pid = front->pid;
    window.title = front->title;
    window.claims.application_id = application_id_of_path(front->frame.path);
    window.claims.instance_name = front->app_name;
    window.claims.class_name = front->app_name;
    return window;
}

// The compositor's application id is what a window's class is on X11; the
// accessibility bus is not asked for the identity at all.
ActiveWindow LinuxDesktop::compositor_named(const CompositorWindow& shown) {
    compositor_window_ = shown;
    accessibility_.set_compositor_window({shown.pid, shown.id, shown.title});
    ActiveWindow window;
    window.pid = shown.pid;
    window.title = shown.title;
    const std::string& named = shown.app_id.empty() ? shown.wm_class : shown.app_id;
    if (!shown.app_id.empty()) window.claims.application_id = shown.app_id;
    if (!named.empty()) window.claims.instance_name = named;
    if (!named.empty()) window.claims.class_name = shown.wm_class.empty() ? named : shown.wm_class;
    return window;
}

std::unique_ptr<RunningApplication> LinuxDesktop::frontmost_application() {
    const auto window = wayland_ ? wayland_window() : workspace_.active_window();
    if (!window || !window->pid) return nullptr;
    if (window->id != XCB_WINDOW_NONE) accessibility_.set_active_window({window->id, *window->pid, window->title});
    // An X11 window's claims come before its process's unit and launcher;
    // Wayland's accessible names after them.
    const auto order = window->id != XCB_WINDOW_NONE ? ClaimsOrder::window_first : ClaimsOrder::process_first;
    // On Wayland the names the process owns on the session bus come before
    // its accessible names; only those that name an entry are asked about.
    std::vector<std::string> bus_names;
    if (order == ClaimsOrder::process_first) {
        applications_.refresh();
        const std::int32_t pid = *window->pid;
        std::vector<std::string> ids;
        for (const ApplicationRecord* record : applications_.records()) ids.push_back(record->id);
        bus_names = buses_.session_names_of(
            pid,
            [&](const std::string& name) {
                const auto id = desktop_id_of_bus_name(name, pid);
                return id && applications_.by_id(*id);
            },
            ids);
    }
    front_ = describe_front_application(applications_, *window->pid, window->claims, front_sources_, order, bus_names);
    return running_application(*front_);
}

bool LinuxDesktop::process_trusted() { return accessibility_.trusted(); }

Ref LinuxDesktop::create_application_element(std::int32_t pid) { return accessibility_.application(pid); }

Error LinuxDesktop::set_messaging_timeout(const Object& element, float seconds) {
    return accessibility_.set_timeout(element, seconds);
}

AttributeResult LinuxDesktop::copy_attribute(const Object& element, Attribute attribute) {
    return accessibility_.attribute(element, attribute);
}

AttributeResult LinuxDesktop::copy_parameterized_attribute(const Object& element, ParameterizedAttribute attribute,
                                                           const Object& parameter) {
    if (attribute != ParameterizedAttribute::string_for_range) return {Error::attribute_unsupported, nullptr};
    auto text = accessibility_.string_for_range(element, parameter);
    // Text read while the compositor moved the focus to another window may
    // be that window's predecessor's: it is dropped.
    if (text.value && compositor_window_ && !compositor_->still_in_front(*compositor_window_))
        return {Error::failure, nullptr};
    return text;
}

Ref LinuxDesktop::create_range_value(Range range) { return std::make_unique<RangeValue>(range); }

std::uint64_t LinuxDesktop::hash(const Object& element) { return accessibility_.hash(element); }

bool LinuxDesktop::equal(const Object& value, const Object& element) { return accessibility_.equal(value, element); }

}  // namespace foveal::platform::linux_desktop

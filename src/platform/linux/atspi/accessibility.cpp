#include "platform/linux/atspi/accessibility.h"

#include <algorithm>
#include <cmath>

#include "common/stable_hash.h"
#include "platform/linux/atspi/attributes.h"

namespace foveal::platform::linux_desktop {

Accessibility::~Accessibility() { shut_down(); }

void Accessibility::shut_down() {
    texts_.clear();
    focus_search_.reset();
    runtime_.stop();
    applications_.clear();
    front_frames_.clear();
    registry_.clear();
    readings_.forget();
    windows_.clear();
}

void Accessibility::request_begins() {
    texts_.clear();
    readings_.clear();
    trusted_.reset();
}

void Accessibility::request_ended() {
    request_begins();
    compositor_window_.reset();
    windows_.request_ended();
}

void Accessibility::start() {
    trusted();
    trusted_.reset();
    if (wayland_) {
        // The compositor's process, and on Wayland the accessibility bus
        // even with the switch off: the frame in front comes from it.
        if (const auto socket = wayland_socket_path(session_environment())) compositor_pid_ = socket_peer_pid(*socket);
        if (buses_.connected()) runtime_ready();
    }
}

std::optional<FrontFrame> Accessibility::front_frame() {
    if (!buses_.connected() || !runtime_ready()) return std::nullopt;
    if (!compositor_pid_) {
        if (const auto socket = wayland_socket_path(session_environment())) compositor_pid_ = socket_peer_pid(*socket);
    }
    // Two rounds may each take a call's whole bound (an application that
    // never answers, asked its name when it is new and its frame's state):
    // the application in front is still read in the second.
    const auto deadline = runtime_.bus().within(2 * accessibility_timeout_limit_ms);
    auto front = front_frames_.front(runtime_.bus().connection, compositor_pid_, deadline);
    if (front && !front->shell) {
        windows_.set_front_frame(front->frame, front->title);
        applications_.found(front->pid, front->frame.bus_name);
    }
    return front;
}

void Accessibility::take_events() {
    if (!runtime_.started()) return;
    runtime_.take_events();
    if (!runtime_.connected()) {
        shut_down();
        return;
    }
    focus_search_.events_taken();
}

bool Accessibility::runtime_ready() {
    if (runtime_.started()) {
        if (runtime_.connected()) return true;
        shut_down();
    }
    if (!runtime_.start()) return false;
    // The registry's applications and their processes are read now, once,
    // so that no later request waits for them; within the request's clock
    // (or the start's) like every other wait.
    registry_.warm_up(runtime_.bus().connection, runtime_.bus().within(accessibility_timeout_limit_ms));
    return true;
}

bool Accessibility::trusted() {
    if (trusted_) return *trusted_;
    trusted_ = buses_.connected() && buses_.accessibility_enabled().value_or(false) && runtime_ready();
    return *trusted_;
}

Ref Accessibility::application(std::int32_t pid) {
    if (pid <= 0 || !trusted()) return std::make_unique<Element>(std::nullopt, pid);
    return std::make_unique<Element>(applications_.find(pid), pid);
}

Error Accessibility::set_timeout(const Object& element, float seconds) {
    if (!as_element(element)) return Error::illegal_argument;
    if (!std::isfinite(seconds) || seconds < 0) return Error::illegal_argument;
    if (!runtime_.started()) return Error::none;
    const double milliseconds = std::ceil(static_cast<double>(seconds) * 1000.0);
    const int bounded = milliseconds <= 0
                            ? accessibility_timeout_limit_ms
                            : static_cast<int>(std::min<double>(milliseconds, accessibility_timeout_limit_ms));
    runtime_.set_call_timeout(bounded);
    return Error::none;
}

// The window the compositor names: the frame of its process that is that
// window (by its title), else a window the accessibility bus does not show,
// or one that cannot be told from the process's others (no object: nothing
// inside it is read).
AttributeResult Accessibility::compositor_window() {
    const auto deadline = runtime_.bus().within(accessibility_timeout_limit_ms);
    std::optional<ObjectPath> frame;
    if (const auto front = front_frames_.front_of(runtime_.bus().connection, compositor_window_->pid,
                                                  compositor_window_->title, deadline)) {
        windows_.set_front_frame(front->frame, front->title);
        applications_.found(front->pid, front->frame.bus_name);
        frame = front->frame;
    }
    auto window = std::make_unique<Element>(std::move(frame), std::nullopt);
    window->set_server_window({compositor_window_->id, compositor_window_->title});
    return {Error::none, std::move(window)};
}

AttributeResult Accessibility::attribute(const Object& object, Attribute attribute) {
    const Element* element = as_element(object);
    if (!element) return failure(Error::illegal_argument);
    if (!runtime_.started()) return failure(Error::failure);
    // A window the display server names has its title from the server, and
    // its window even when no frame of the application is matched to it.
    if (const auto& window = element->server_window()) {
        if (attribute == Attribute::title)
            return window->title ? string_result(*window->title) : failure(Error::no_value);
    }
    if (element->is_application() && attribute == Attribute::focused_window) {
        if (compositor_window_ && element->application_pid() == compositor_window_->pid) return compositor_window();
        return windows_.focused_window(*element);
    }
    if (!element->object()) return failure(Error::failure);

    if (element->is_application()) {
        switch (attribute) {
            case Attribute::focused_element: return focus_search_.focused_element(*element);
            case Attribute::title: return title_of(*element, readings_);
            default: return failure(Error::attribute_unsupported);
        }
    }
    switch (attribute) {
        case Attribute::title: return title_of(*element, readings_);
        case Attribute::document: return windows_.document(*element);
        case Attribute::window: return windows_.enclosing_window(*element);
        case Attribute::selected_range: return texts_.selected_range(*element);
        case Attribute::number_of_characters: return texts_.character_count(*element);
        default: return failure(Error::attribute_unsupported);
    }
}

Role Accessibility::role(const Object& object) {
    const Element* element = as_element(object);
    if (!element || !runtime_.started() || element->is_application()) return Role::other;
    return role_of(*element, readings_);
}

AttributeResult Accessibility::string_for_range(const Object& object, const Object& parameter) {
    const Element* element = as_element(object);
    if (!element) return failure(Error::illegal_argument);
    const auto range = parameter.kind() == Kind::range ? parameter.range_value() : std::nullopt;
    if (!range) return failure(Error::illegal_argument);
    if (!element->object() || !runtime_.started() || element->is_application())
        return failure(Error::attribute_unsupported);
    return texts_.string_for_range(*element, *range);
}

std::uint64_t Accessibility::hash(const Object& object) const {
    const Element* element = as_element(object);
    if (!element) return 0;
    if (const auto& window = element->server_window()) return window->id;
    if (const auto identity = element->identity()) return common::stable_hash(*identity);
    return common::stable_hash("pid\n" + std::to_string(element->application_pid().value_or(0)));
}

bool Accessibility::equal(const Object& value, const Object& object) const {
    const Element* a = as_element(value);
    const Element* b = as_element(object);
    if (!a || !b) return false;
    const auto first = a->identity();
    return first && first == b->identity();
}

}  // namespace foveal::platform::linux_desktop

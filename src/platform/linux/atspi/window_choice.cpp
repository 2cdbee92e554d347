#include "platform/linux/atspi/window_choice.h"

#include <vector>

#include <atspi/atspi-constants.h>

#include "common/stable_hash.h"
#include "platform/linux/atspi/attributes.h"
#include "platform/linux/atspi/frame_match.h"
#include "platform/linux/atspi/object_tree.h"

namespace foveal::platform::linux_desktop {

// The X window is the truth wherever the window manager names one for the
// process: its id and title are what the user sees. Of the process's frames,
// only the one matched to it may be read.
AttributeResult WindowChoice::focused_window(const Element& application) {
    const bool x_window =
        active_window_ && active_window_->id != 0 && application.application_pid() == active_window_->pid;
    const auto as_x_window = [this](std::optional<ObjectPath> frame) -> AttributeResult {
        auto element = std::make_unique<Element>(std::move(frame), std::nullopt);
        element->set_server_window({active_window_->id, active_window_->title});
        return {Error::none, std::move(element)};
    };
    if (!application.object()) {
        // An application the accessibility bus does not know: its window,
        // but nothing inside it.
        if (x_window) return as_x_window(std::nullopt);
        return failure(Error::failure);
    }
    const ObjectPath& root = *application.object();
    if (front_frame_ && front_frame_->bus_name == root.bus_name) {
        // Its name was read with its states a moment ago: not asked again.
        // (An empty one may be a name that could not be read: asked.)
        const auto key = object_key(*front_frame_);
        if (!key || front_title_.empty()) return element_result(*front_frame_);
        auto element = std::make_unique<Element>(*front_frame_, std::nullopt);
        element->set_server_window({common::stable_hash(*key), front_title_});
        return {Error::none, std::move(element)};
    }
    if (x_window)
        if (auto kept = kept_frame(application)) return as_x_window(std::move(*kept));
    auto windows = children_of(readings_.bus(), root);
    if (!windows) {
        // Gone, or no longer on the bus under that connection: the
        // application is looked up afresh next time.
        if (const auto pid = application.application_pid()) applications_.forget(*pid);
        if (x_window) return as_x_window(std::nullopt);
        return failure(Error::failure);
    }
    // The windows' states and names in one round: every one is weighed by
    // its states and its name. What is not yet known of their interfaces
    // and the application's comes in the same round: the search for the
    // window's document and the one for the application's focus go by them.
    std::vector<Readings::Want> wants;
    for (const ObjectPath& window : *windows)
        wants.push_back({window, Readings::states_fact | Readings::name_fact | Readings::interfaces_fact});
    wants.push_back({root, Readings::interfaces_fact});
    readings_.read(wants);
    std::vector<FrameFacts> frames;
    std::vector<std::size_t> frame_windows;
    for (std::size_t i = 0; i < windows->size(); ++i) {
        const auto& window_states = readings_.states((*windows)[i]);
        if (has_state(window_states, ATSPI_STATE_DEFUNCT)) continue;
        frames.push_back({has_state(window_states, ATSPI_STATE_ACTIVE), has_state(window_states, ATSPI_STATE_SHOWING),
                          readings_.name((*windows)[i])});
        frame_windows.push_back(i);
    }
    if (x_window) {
        const auto frame = frame_of_window(frames, active_window_->title);
        if (!frame) return as_x_window(std::nullopt);
        // Kept only when its name shows it is the window: a frame matched for
        // being the one active may be the window the toolkit has not yet
        // reported leaving.
        if (frames[*frame].name && frames[*frame].name == active_window_->title)
            frame_ = KeptFrame{active_window_->id, (*windows)[frame_windows[*frame]]};
        else frame_.reset();
        return as_x_window(std::move((*windows)[frame_windows[*frame]]));
    }
    // No window of the display server's for this process: its own active
    // frame, the first of several.
    for (std::size_t k = 0; k < frames.size(); ++k)
        if (frames[k].active) return element_result(std::move((*windows)[frame_windows[k]]));
    return failure(Error::no_value);
}

std::optional<ObjectPath> WindowChoice::kept_frame(const Element& application) {
    if (!frame_ || !active_window_ || active_window_->id == 0 || active_window_->id != frame_->x_window) return {};
    if (application.application_pid() != active_window_->pid || !application.object() ||
        application.object()->bus_name != frame_->frame.bus_name)
        return {};
    // Its title is the X window's: only its states are asked.
    const auto& states = readings_.states(frame_->frame);
    if (!states || has_state(states, ATSPI_STATE_DEFUNCT)) {
        frame_.reset();
        return {};
    }
    return frame_->frame;
}

// Only what this request has read counts: no call is made for it.
bool WindowChoice::holds_focus(const ObjectPath& object) const {
    const auto* states = readings_.known_states(object);
    return states && has_state(*states, ATSPI_STATE_FOCUSED) && !has_state(*states, ATSPI_STATE_DEFUNCT);
}

AttributeResult WindowChoice::enclosing_window(const Element& element) {
    if (!element.object()) return failure(Error::failure);
    const ObjectPath& object = *element.object();
    if (object.path == root_path) return failure(Error::no_value);
    // The focused object's window, found when it took the focus: it holds
    // while the object holds the focus, which its states, read in this
    // request before anything about its window, have just shown. Toolkits
    // move a widget to another window only by taking it out of its tree,
    // which ends its focus, and any focus event lets the kept window go.
    if (const auto kept = focus_.kept_window(object); kept && holds_focus(object)) return element_result(*kept);
    const BusAccess& bus = readings_.bus();
    ObjectPath current;
    int depth = 1;
    if (climb_ && climb_->object == object && climb_->focus_events == focus_.taken()) {
        current = climb_->reached;
        depth = climb_->depth;
    } else {
        auto first_parent = parent_of(bus, object);
        if (!first_parent) return climb_cut_short(object, object, 0);
        if (first_parent->path.empty()) return failure(Error::no_value);
        if (first_parent->path == root_path) return element_result(object);
        current = std::move(*first_parent);
    }
    climb_.reset();
    // Capped by depth as well as by the request's deadline: a tree that
    // never reaches its application is not climbed for ever.
    for (; depth < ancestor_limit; ++depth) {
        auto parent = parent_of(bus, current);
        if (!parent) return climb_cut_short(object, current, depth);
        if (parent->path.empty()) return failure(Error::no_value);
        // The window is the ancestor whose parent is the application itself.
        if (parent->path == root_path) {
            focus_.keep_window(object, current);
            return element_result(std::move(current));
        }
        current = std::move(*parent);
    }
    return failure(Error::no_value);
}

AttributeResult WindowChoice::climb_cut_short(const ObjectPath& object, const ObjectPath& reached, int depth) {
    // Only the deadline is worth waiting out; a read that failed otherwise
    // starts the climb afresh next time.
    if (readings_.bus().out_of_time()) climb_ = Climb{object, reached, depth, focus_.taken()};
    return failure(Error::failure);
}

AttributeResult WindowChoice::document(const Element& window) {
    if (!window.object() || !object_key(*window.object())) return failure(Error::attribute_unsupported);
    const ObjectPath& object = *window.object();
    const bool kept =
        document_ && document_->window == object && (document_->focus_events == focus_.taken() || document_->timed_out);
    if (!kept) {
        auto holder = document_holder_of(object, readings_);
        document_ = KeptDocument{object, focus_.taken(), holder.value.value_or(ObjectPath{}), holder.ran_out};
    }
    if (document_->holder.path.empty()) return failure(Error::attribute_unsupported);
    return document_location_of(document_->holder, readings_);
}

}  // namespace foveal::platform::linux_desktop

#include "platform/linux/atspi/window_choice.h"

#include <vector>

#include <atspi/atspi-constants.h>

#include "platform/linux/atspi/attributes.h"
#include "platform/linux/atspi/object_tree.h"

namespace glance::platform::linux_desktop {

AttributeResult WindowChoice::focused_window(const Element& application) {
    if (!application.object()) return failure(error_failure);
    const ObjectPath& root = *application.object();
    if (front_frame_ && front_frame_->bus_name == root.bus_name) return element_result(*front_frame_);
    auto windows = children_of(readings_.bus(), root);
    if (!windows) {
        // Gone, or no longer on the bus under that connection: the
        // application is looked up afresh next time.
        if (const auto pid = application.application_pid()) applications_.forget(*pid);
        return failure(error_failure);
    }
    const std::optional<std::string>* x_title =
        active_window_ && active_window_->title ? &active_window_->title : nullptr;
    const auto named_as_x_window = [this, x_title](const ObjectPath& window) {
        if (!x_title) return false;
        const auto& read = readings_.name(window);
        return read && **x_title == *read;
    };
    // The windows' states and names in one round: every one is weighed by
    // its states, and the one chosen (or matched to the X window) by its name.
    readings_.read(*windows, Readings::states_fact | Readings::name_fact);
    // The active frame; of two, the one that carries the X window's title.
    std::vector<std::size_t> active;
    std::vector<std::size_t> showing;
    for (std::size_t i = 0; i < windows->size(); ++i) {
        const auto& window_states = readings_.states((*windows)[i]);
        if (has_state(window_states, ATSPI_STATE_DEFUNCT)) continue;
        if (has_state(window_states, ATSPI_STATE_ACTIVE)) active.push_back(i);
        else if (has_state(window_states, ATSPI_STATE_SHOWING)) showing.push_back(i);
    }
    std::optional<std::size_t> chosen;
    bool is_x_window = false;
    // A frame goes by the X window's id only once its name shows it is that
    // window: the two report a switch between windows at different moments.
    for (std::size_t k = 0; !chosen && k < active.size(); ++k) {
        const std::size_t i = active[k];
        if (!named_as_x_window((*windows)[i])) continue;
        chosen = i;
        is_x_window = true;
        break;
    }
    if (!chosen && !active.empty()) chosen = active.front();
    // Some toolkits never mark a window active; the one that carries the
    // title the window manager shows for the active window stands in.
    for (std::size_t k = 0; !chosen && k < showing.size(); ++k) {
        if (!named_as_x_window((*windows)[showing[k]])) continue;
        chosen = showing[k];
        is_x_window = true;
    }
    if (!chosen) return failure(error_no_value);
    auto element = std::make_unique<Element>(std::move((*windows)[*chosen]), std::nullopt);
    // The frame is the active X window when it belongs to that window's
    // process: the window then goes by the X window's own id.
    if (is_x_window && active_window_ && active_window_->id != 0 &&
        application.application_pid() == active_window_->pid)
        element->set_x_window(active_window_->id);
    return {0, std::move(element)};
}

AttributeResult WindowChoice::enclosing_window(const Element& element) {
    if (!element.object()) return failure(error_failure);
    const ObjectPath& object = *element.object();
    if (object.path == root_path) return failure(error_no_value);
    const BusAccess& bus = readings_.bus();
    auto first_parent = parent_of(bus, object);
    if (!first_parent) return failure(error_failure);
    if (first_parent->path.empty()) return failure(error_no_value);
    if (first_parent->path == root_path) return element_result(object);
    // The focused object's window, found when it took the focus: it holds
    // while the object still hangs under the same parent. Toolkits move a
    // widget to another window only by taking it out of its tree, which ends
    // its focus, and any focus event lets the kept window go.
    if (const auto kept = focus_.kept_window(object); kept && kept->parent == *first_parent)
        return element_result(kept->window);
    ObjectPath current = *first_parent;
    for (int depth = 1; depth < ancestor_limit; ++depth) {
        auto parent = parent_of(bus, current);
        if (!parent) return failure(error_failure);
        if (parent->path.empty()) return failure(error_no_value);
        // The window is the ancestor whose parent is the application itself.
        if (parent->path == root_path) {
            focus_.keep_window(object, current, *first_parent);
            return element_result(std::move(current));
        }
        current = std::move(*parent);
    }
    return failure(error_no_value);
}

AttributeResult WindowChoice::document(const Element& window) {
    if (!window.object() || !object_key(*window.object())) return failure(error_attribute_unsupported);
    const ObjectPath& object = *window.object();
    const bool kept =
        document_ && document_->window == object && (document_->focus_events == focus_.taken() || document_->timed_out);
    if (!kept) {
        bool timed_out = false;
        auto holder = document_holder_of(object, readings_, timed_out);
        document_ = KeptDocument{object, focus_.taken(), std::move(holder), timed_out};
    }
    if (document_->holder.path.empty()) return failure(error_attribute_unsupported);
    return document_location_of(document_->holder, readings_);
}

}  // namespace glance::platform::linux_desktop

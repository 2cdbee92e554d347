#include "platform/linux/window_choice.h"

#include <vector>

#include "platform/linux/attributes.h"
#include "platform/linux/object_tree.h"

namespace glance::platform::linux_desktop {

AttributeResult WindowChoice::focused_window(const Element& application) {
    if (const char* connection = application_of(application.accessible());
        front_frame_ && connection && front_frame_->bus_name == connection) {
        if (auto frame = accessible_for(*front_frame_)) return element_result(std::move(frame));
    }
    auto windows = children_of(application.accessible());
    if (!windows) {
        // Gone, or no longer on the bus under that connection: the
        // application is looked up afresh next time.
        if (const auto pid = application.application_pid()) applications_.forget(*pid);
        return failure(error_failure);
    }
    const std::optional<std::string>* x_title =
        active_window_ && active_window_->title ? &active_window_->title : nullptr;
    const auto named_as_x_window = [this, x_title](AtspiAccessible* window) {
        if (!x_title) return false;
        const auto& read = readings_.name(window);
        return read && **x_title == *read;
    };
    // The active frame; of two, the one that carries the X window's title.
    std::vector<std::size_t> active;
    std::vector<std::size_t> showing;
    for (std::size_t i = 0; i < windows->size(); ++i) {
        AtspiStateSet* window_states = readings_.states((*windows)[i].get());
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
        if (!named_as_x_window((*windows)[i].get())) continue;
        chosen = i;
        is_x_window = true;
        break;
    }
    if (!chosen && !active.empty()) chosen = active.front();
    // Some toolkits never mark a window active; the one that carries the
    // title the window manager shows for the active window stands in.
    for (std::size_t k = 0; !chosen && k < showing.size(); ++k) {
        if (!named_as_x_window((*windows)[showing[k]].get())) continue;
        chosen = showing[k];
        is_x_window = true;
    }
    if (!chosen) return failure(error_no_value);
    auto element = std::make_unique<Element>(std::move((*windows)[*chosen]), std::nullopt);
    // The frame is the active X window when it belongs to that window's
    // process: the window then goes by the X window's own id.
    if (is_x_window && active_window_ && active_window_->id != 0 && application.application_pid() == active_window_->pid)
        element->set_x_window(active_window_->id);
    return {0, std::move(element)};
}

AttributeResult WindowChoice::enclosing_window(const Element& element) {
    AtspiAccessible* accessible = element.accessible();
    if (path_of(accessible) == root_path) return failure(error_no_value);
    ErrorSlot error;
    GObjectHandle<AtspiAccessible> first_parent = adopt(atspi_accessible_get_parent(accessible, error.out()));
    if (error.failed()) return failure(error_failure);
    if (!first_parent) return failure(error_no_value);
    if (path_of(first_parent.get()) == root_path) return element_result(share(accessible));
    // The focused object's window, found when it took the focus: it holds
    // while the object still hangs under the same parent. Toolkits move a
    // widget to another window only by taking it out of its tree, which ends
    // its focus, and any focus event lets the kept window go.
    const char* application = application_of(accessible);
    if (const auto kept = application ? focus_.kept_window(application, accessible) : std::nullopt;
        kept && same_object(kept->parent, first_parent.get()))
        return element_result(share(kept->window));
    GObjectHandle<AtspiAccessible> current = share(first_parent.get());
    for (int depth = 1; depth < ancestor_limit; ++depth) {
        ErrorSlot parent_error;
        GObjectHandle<AtspiAccessible> parent = adopt(atspi_accessible_get_parent(current.get(), parent_error.out()));
        if (parent_error.failed()) return failure(error_failure);
        if (!parent) return failure(error_no_value);
        // The window is the ancestor whose parent is the application itself.
        if (path_of(parent.get()) == root_path) {
            if (application) focus_.keep_window(application, accessible, share(current.get()), std::move(first_parent));
            return element_result(std::move(current));
        }
        current = std::move(parent);
    }
    return failure(error_no_value);
}

AttributeResult WindowChoice::document(const Element& window) {
    const auto key = object_key(window.accessible());
    if (!key) return failure(error_attribute_unsupported);
    if (!document_ || document_->window != *key || document_->focus_events != focus_.taken())
        document_ = KeptDocument{*key, focus_.taken(), document_holder_of(window.accessible())};
    if (!document_->holder) return failure(error_attribute_unsupported);
    return document_location_of(document_->holder.get());
}

}  // namespace glance::platform::linux_desktop

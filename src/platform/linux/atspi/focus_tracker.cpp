#include "platform/linux/atspi/focus_tracker.h"

#include <iterator>

namespace foveal::platform::linux_desktop {

void FocusTracker::arrived(ObjectPath source, bool gained) {
    if (source.bus_name.empty() || source.path.empty()) return;
    arrivals_.add({std::move(source), gained});
}

void FocusTracker::take_events() {
    const std::vector<Arrival> arrivals = arrivals_.take();
    // Losses and repeated gains count too, even when they leave the map as it was.
    taken_ += arrivals.size();
    for (const Arrival& arrival : arrivals) {
        if (arrival.gained) {
            remember(arrival.source);
            continue;
        }
        // Losing the focus says nothing about an object the application
        // focused since.
        const auto known = focused_.find(std::string_view(arrival.source.bus_name));
        // Gained A, gained B, lost A leaves B known; gained A, lost A leaves nothing.
        if (known != focused_.end() && known->second.element == arrival.source) focused_.erase(known);
    }
}

// The pointer leads into the map: remember overwrites the object behind it, and erasing the entry
// leaves it dangling.
const ObjectPath* FocusTracker::focused_in(std::string_view application) const {
    const auto known = focused_.find(application);
    return known == focused_.end() ? nullptr : &known->second.element;
}

void FocusTracker::remember(const ObjectPath& element) {
    if (element.bus_name.empty() || element.path.empty()) return;
    auto known = focused_.find(std::string_view(element.bus_name));
    if (known != focused_.end()) {
        known->second = Known{element, std::nullopt};
        return;
    }
    // The map is sorted by bus name, so a full one gives up its lowest name, not its oldest entry.
    if (focused_.size() >= focus_applications_limit) focused_.erase(focused_.begin());
    focused_.emplace(element.bus_name, Known{element, std::nullopt});
}

void FocusTracker::keep_window(const ObjectPath& element, ObjectPath window) {
    const auto known = focused_.find(std::string_view(element.bus_name));
    // A window found for an object that has since lost its place is dropped here.
    if (known == focused_.end() || window.path.empty() || known->second.element != element) return;
    known->second.window = std::move(window);
}

std::optional<ObjectPath> FocusTracker::kept_window(const ObjectPath& element) const {
    const auto known = focused_.find(std::string_view(element.bus_name));
    if (known == focused_.end() || !known->second.window || known->second.element != element) return std::nullopt;
    // An event not yet taken in may be the one that moved the focus.
    for (const auto& arrival : arrivals_.waiting())
        if (arrival.source.bus_name == element.bus_name) return std::nullopt;
    return known->second.window;
}

void FocusTracker::forget(std::string_view application) {
    const auto known = focused_.find(application);
    if (known != focused_.end()) focused_.erase(known);
}

// The count in taken_ stays, so counts noted before a clear are not reached a second time.
void FocusTracker::clear() {
    arrivals_.clear();
    focused_.clear();
}

}  // namespace foveal::platform::linux_desktop

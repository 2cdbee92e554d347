#include "platform/linux/focus_tracker.h"

#include <iterator>
#include <memory>

#include "platform/linux/objects.h"

namespace glance::platform::linux_desktop {
namespace {

constexpr const char* focus_event = "object:state-changed:focused";

struct EventRelease {
    void operator()(AtspiEvent* event) const { g_boxed_free(ATSPI_TYPE_EVENT, event); }
};

}  // namespace

bool FocusTracker::start() {
    if (listener_) return true;
    GObjectHandle<AtspiEventListener> listener = adopt(atspi_event_listener_new(on_event, this, nullptr));
    if (!listener) return false;
    ErrorSlot error;
    if (!atspi_event_listener_register(listener.get(), focus_event, error.out()) || error.failed()) return false;
    listener_ = std::move(listener);
    return true;
}

void FocusTracker::stop() {
    if (listener_) {
        ErrorSlot error;
        atspi_event_listener_deregister(listener_.get(), focus_event, error.out());
        listener_.reset();
    }
    arrivals_.clear();
    focused_.clear();
}

void FocusTracker::on_event(AtspiEvent* event, void* tracker) {
    const std::unique_ptr<AtspiEvent, EventRelease> owned(event);
    if (!event || !event->source || !ATSPI_IS_ACCESSIBLE(event->source)) return;
    static_cast<FocusTracker*>(tracker)->arrived(share(event->source), event->detail1 != 0);
}

void FocusTracker::arrived(GObjectHandle<AtspiAccessible> source, bool gained) {
    if (!source) return;
    // Only the latest events matter: a flood drops the oldest.
    if (arrivals_.size() >= focus_arrivals_limit) arrivals_.erase(arrivals_.begin());
    arrivals_.push_back({std::move(source), gained});
}

void FocusTracker::take_events() {
    std::vector<Arrival> arrivals = std::move(arrivals_);
    arrivals_.clear();
    taken_ += arrivals.size();
    for (auto& arrival : arrivals) {
        const char* application = application_of(arrival.source.get());
        if (!application) continue;
        if (arrival.gained) {
            remember(application, std::move(arrival.source));
            continue;
        }
        // Losing the focus says nothing about an object the application
        // focused since.
        const auto known = focused_.find(std::string_view(application));
        if (known != focused_.end() && known->second.element.get() == arrival.source.get()) focused_.erase(known);
    }
}

AtspiAccessible* FocusTracker::focused_in(std::string_view application) const {
    const auto known = focused_.find(application);
    return known == focused_.end() ? nullptr : known->second.element.get();
}

void FocusTracker::remember(const std::string& application, GObjectHandle<AtspiAccessible> element) {
    if (!element) return;
    auto known = focused_.find(application);
    if (known != focused_.end()) {
        known->second = Known{std::move(element), nullptr, nullptr};
        return;
    }
    if (focused_.size() >= focus_applications_limit) focused_.erase(focused_.begin());
    focused_.emplace(application, Known{std::move(element), nullptr, nullptr});
}

void FocusTracker::keep_window(std::string_view application, AtspiAccessible* element,
                               GObjectHandle<AtspiAccessible> window, GObjectHandle<AtspiAccessible> parent) {
    const auto known = focused_.find(application);
    if (known == focused_.end() || !window || !parent || !same_object(known->second.element.get(), element)) return;
    known->second.window = std::move(window);
    known->second.parent = std::move(parent);
}

std::optional<FocusTracker::KeptWindow> FocusTracker::kept_window(std::string_view application,
                                                                  AtspiAccessible* element) const {
    const auto known = focused_.find(application);
    if (known == focused_.end() || !known->second.window || !same_object(known->second.element.get(), element))
        return std::nullopt;
    // An event not yet taken in may be the one that moved the focus.
    for (const auto& arrival : arrivals_) {
        const char* from = application_of(arrival.source.get());
        if (from && application == from) return std::nullopt;
    }
    return KeptWindow{known->second.window.get(), known->second.parent.get()};
}

bool same_object(AtspiAccessible* a, AtspiAccessible* b) {
    if (!a || !b) return false;
    if (a == b) return true;
    const auto first = object_key(a);
    return first && first == object_key(b);
}

void FocusTracker::forget(std::string_view application) {
    const auto known = focused_.find(application);
    if (known != focused_.end()) focused_.erase(known);
}

}  // namespace glance::platform::linux_desktop

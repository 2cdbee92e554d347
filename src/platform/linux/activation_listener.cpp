#include "platform/linux/activation_listener.h"

#include <cstring>
#include <memory>

#include "platform/linux/objects.h"

namespace glance::platform::linux_desktop {
namespace {

constexpr const char* activation_events[] = {"window:activate", "window:deactivate", "object:state-changed:active"};

struct EventRelease {
    void operator()(AtspiEvent* event) const { g_boxed_free(ATSPI_TYPE_EVENT, event); }
};

}  // namespace

bool ActivationListener::start() {
    if (listener_ || !follow_) return true;
    GObjectHandle<AtspiEventListener> listener = adopt(atspi_event_listener_new(on_event, this, nullptr));
    if (!listener) return false;
    bool registered = true;
    for (const char* type : activation_events) {
        ErrorSlot error;
        registered = atspi_event_listener_register(listener.get(), type, error.out()) && !error.failed() && registered;
    }
    listener_ = std::move(listener);
    return registered;
}

void ActivationListener::stop() {
    if (listener_) {
        for (const char* type : activation_events) {
            ErrorSlot error;
            atspi_event_listener_deregister(listener_.get(), type, error.out());
        }
        listener_.reset();
    }
    frames_.clear();
}

void ActivationListener::on_event(AtspiEvent* event, void* listener) {
    const std::unique_ptr<AtspiEvent, EventRelease> owned(event);
    if (!event || !event->type || !event->source || !ATSPI_IS_ACCESSIBLE(event->source)) return;
    const char* application = application_of(event->source);
    const char* path = ATSPI_OBJECT(event->source)->path;
    if (!application || !path) return;
    bool activated = false;
    if (std::strcmp(event->type, "window:activate") == 0) activated = true;
    else if (std::strcmp(event->type, "window:deactivate") == 0) activated = false;
    else if (std::strncmp(event->type, "object:state-changed:active", 27) == 0) activated = event->detail1 != 0;
    else return;
    static_cast<ActivationListener*>(listener)->frames_.arrived(
        ObjectPath{application, path}, activated ? ActiveFrames::Change::activated : ActiveFrames::Change::deactivated);
}

}  // namespace glance::platform::linux_desktop

#include "platform/linux/session/accessibility_switch.h"

#include <algorithm>
#include <cstring>

namespace foveal::platform::linux_desktop {
namespace {

constexpr const char* a11y_service = "org.a11y.Bus";
constexpr const char* a11y_path = "/org/a11y/bus";
constexpr const char* status_interface = "org.a11y.Status";

}  // namespace

void AccessibilitySwitch::connected(BusLink& link) {
    owner_.forget();
    is_enabled_.reset();
    screen_reader_.reset();
    // note() takes only orders above these stamps, so one left from the old connection could hold
    // back the new one's values.
    is_enabled_at_ = screen_reader_at_ = 0;
    owner_.follow(link);
    link.add_match(std::string("type='signal',sender='") + a11y_service + "',path='" + a11y_path + "',interface='" +
                   DBUS_INTERFACE_PROPERTIES + "',member='PropertiesChanged',arg0='" + status_interface + "'");
}

// Each flag has its own stamp: with IsEnabled at 12 and ScreenReaderEnabled at 8, an answer of
// order 10 changes only the second. An empty value is stored too and makes the flag unknown again.
void AccessibilitySwitch::note(const std::string& name, std::optional<bool> value, std::uint64_t order) {
    std::optional<bool>* known = nullptr;
    std::uint64_t* known_at = nullptr;
    if (name == "IsEnabled") {
        known = &is_enabled_;
        known_at = &is_enabled_at_;
    } else if (name == "ScreenReaderEnabled") {
        known = &screen_reader_;
        known_at = &screen_reader_at_;
    } else {
        return;
    }
    // A signal taken in after an answer is newer than it.
    if (order <= *known_at) return;
    *known = value;
    *known_at = order;
}

void AccessibilitySwitch::signal(DBusMessage* message, std::uint64_t order) {
    if (owner_.changed(message, order)) {
        // Another launcher, or none: asked again.
        is_enabled_.reset();
        screen_reader_.reset();
        is_enabled_at_ = screen_reader_at_ = order;
        return;
    }
    if (!owner_.sent_by_owner(message) || !is_signal(message, DBUS_INTERFACE_PROPERTIES, "PropertiesChanged")) return;
    const char* path = dbus_message_get_path(message);
    if (!path || std::strcmp(path, a11y_path) != 0 || string_in(message) != status_interface) return;
    read_boolean_properties(message,
                            [&](const std::string& name, std::optional<bool> value) { note(name, value, order); });
}

void AccessibilitySwitch::ask(CallBatch& batch, BusLink& link, int timeout_ms) {
    if (asked_ || owner_.running() == false || (is_enabled_ && screen_reader_)) return;
    asked_ = true;
    call_ = link.call(batch, {a11y_service, a11y_path, DBUS_INTERFACE_PROPERTIES, "GetAll", {status_interface}},
                      timeout_ms);
}

void AccessibilitySwitch::answered(CallBatch& batch) {
    if (!call_) return;
    const Outcome& outcome = batch.outcome(*call_);
    // The index is valid in this batch only; the next round brings a new one.
    call_.reset();
    owner_.answered(outcome);
    if (!outcome.reply) return;
    read_boolean_properties(outcome.reply.get(), [&](const std::string& name, std::optional<bool> value) {
        note(name, value, outcome.order);
    });
    // A launcher without the screen reader's switch has it off.
    if (!screen_reader_ && is_enabled_) note("ScreenReaderEnabled", false, outcome.order);
}

std::optional<bool> AccessibilitySwitch::enabled() const {
    // Without IsEnabled there is no verdict, even when the screen reader's flag is known.
    if (owner_.running() == false || !is_enabled_) return std::nullopt;
    if (*is_enabled_) return true;
    return screen_reader_.value_or(false);
}

std::optional<std::string> accessibility_bus_address(BusLink& session, int timeout_ms) {
    const int timeout = std::min(timeout_ms, session_call_timeout_ms);
    if (!session.connected(timeout)) return std::nullopt;
    CallBatch batch;
    const std::size_t call = session.call(batch, {a11y_service, a11y_path, a11y_service, "GetAddress"}, timeout);
    batch.wait();
    // An empty address is none.
    auto address = string_in(batch.outcome(call).reply.get());
    if (!address || address->empty()) return std::nullopt;
    return address;
}

}  // namespace foveal::platform::linux_desktop

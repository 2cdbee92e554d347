#include "platform/linux/accessibility_switch.h"

#include <algorithm>

namespace glance::platform::linux_desktop {
namespace {

constexpr const char* a11y_service = "org.a11y.Bus";
constexpr const char* a11y_path = "/org/a11y/bus";

}  // namespace

BusLink::Call AccessibilitySwitch::is_enabled_call() {
    return {a11y_service, a11y_path, "org.freedesktop.DBus.Properties", "Get", G_VARIANT_TYPE("(v)"),
            "org.a11y.Status", "IsEnabled"};
}

void AccessibilitySwitch::note_is_enabled(const BusLink::Outcome& outcome) {
    if (outcome.timed_out) {
        is_enabled_.reset();
        return;
    }
    is_enabled_ = boxed_boolean(outcome.reply);
}

std::optional<bool> AccessibilitySwitch::status_property(const char* name) {
    return boxed_boolean(session_.call(a11y_service, a11y_path, "org.freedesktop.DBus.Properties", "Get",
                                       g_variant_new("(ss)", "org.a11y.Status", name), G_VARIANT_TYPE("(v)")));
}

std::optional<bool> AccessibilitySwitch::enabled() {
    const auto enabled = is_enabled_ ? *is_enabled_ : status_property("IsEnabled");
    if (!enabled) return std::nullopt;
    if (*enabled) return true;
    return status_property("ScreenReaderEnabled").value_or(false);
}

std::optional<std::string> AccessibilitySwitch::bus_address(int timeout_ms) {
    const auto reply = session_.call(a11y_service, a11y_path, a11y_service, "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                     std::min(timeout_ms, session_call_timeout_ms));
    if (!reply) return std::nullopt;
    const gchar* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    if (!address || !*address) return std::nullopt;
    return std::string(address);
}

}  // namespace glance::platform::linux_desktop

// The desktop's accessibility switch (org.a11y.Status on the bus launcher,
// org.a11y.Bus on the session bus): asked once, then followed from the
// launcher's PropertiesChanged signals; and the accessibility bus's address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/dbus/bus_link.h"
#include "platform/linux/dbus/owner_watch.h"

namespace foveal::platform::linux_desktop {

class AccessibilitySwitch final : public BusListener {
public:
    void connected(BusLink& link) override;
    void signal(DBusMessage* message, std::uint64_t order) override;

    // Sends, within `timeout_ms`, the call for what is not known yet and not
    // yet asked in this request.
    void ask(CallBatch& batch, BusLink& link, int timeout_ms);
    void answered(CallBatch& batch);
    void forget_request() { asked_ = false; }

    // Whether accessibility is turned on (IsEnabled or ScreenReaderEnabled);
    // nothing when the launcher does not run or has not answered.
    std::optional<bool> enabled() const;

private:
    void note(const std::string& name, std::optional<bool> value, std::uint64_t order);

    NameOwner owner_{"org.a11y.Bus"};
    std::optional<bool> is_enabled_;
    std::optional<bool> screen_reader_;
    std::uint64_t is_enabled_at_ = 0;
    std::uint64_t screen_reader_at_ = 0;
    bool asked_ = false;
    std::optional<std::size_t> call_;
};

// The accessibility bus's address from its launcher, when the launcher runs
// and answers within `timeout_ms`.
std::optional<std::string> accessibility_bus_address(BusLink& session, int timeout_ms);

}  // namespace foveal::platform::linux_desktop

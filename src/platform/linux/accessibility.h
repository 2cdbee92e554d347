// The accessibility bus (AT-SPI): applications by process id, their focused
// windows and focused text, read through libatspi with short timeouts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <atspi/atspi.h>

#include "platform/linux/objects.h"
#include "platform/linux/session.h"
#include "platform/platform.h"

namespace glance::platform::linux_desktop {

// No call on the accessibility bus waits longer than this.
inline constexpr int accessibility_timeout_limit_ms = 250;
// Texts longer than this many characters are not read.
inline constexpr std::int64_t text_length_limit = 4 << 20;

class Accessibility {
public:
    explicit Accessibility(SessionBus& session) : session_(session) {}
    ~Accessibility();
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

    // What is remembered for one request only is dropped at both ends of it.
    void request_begins();
    void request_ended();

    // Accessibility is turned on and its bus answers.
    bool trusted();

    // The title the window manager gives the active window, which picks the
    // focused window when no window of the application reports itself active.
    void set_active_window_title(std::optional<std::string> title) { active_title_ = std::move(title); }

    Ref application(std::int32_t pid);
    std::int32_t set_timeout(const Object& element, float seconds);
    AttributeResult attribute(const Object& element, std::string_view name);
    AttributeResult string_for_range(const Object& element, const Object& parameter);
    std::uint64_t hash(const Object& element) const;
    bool equal(const Object& value, const Object& element) const;

private:
    struct Text {
        std::int32_t error = 0;
        const std::u16string* text = nullptr;
    };

    bool runtime_ready();
    void shut_down();

    AttributeResult focused_window(const Element& application);
    AttributeResult focused_element(const Element& application);
    AttributeResult enclosing_window(const Element& element);
    AttributeResult document(const Element& window);
    AttributeResult role(const Element& element, bool subrole);
    AttributeResult title(const Element& element);
    AttributeResult selected_range(const Element& element);
    Text text_of(const Element& element);

    SessionBus& session_;
    bool initialized_ = false;
    DBusConnection* session_connection_ = nullptr;  // held so that it never exits the process
    DBusConnection* bus_ = nullptr;                 // libatspi's own
    std::optional<bool> trusted_;                   // for the current request
    std::optional<std::string> active_title_;
    std::map<std::string, std::u16string, std::less<>> texts_;  // for the current request
    std::map<std::string, std::int32_t, std::less<>> pids_;     // by connection name
};

}  // namespace glance::platform::linux_desktop

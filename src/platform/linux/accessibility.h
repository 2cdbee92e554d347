// The accessibility bus (AT-SPI): applications by process id, their focused
// windows and focused text, read through libatspi with short timeouts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <atspi/atspi.h>

#include "platform/linux/focus_tracker.h"
#include "platform/linux/objects.h"
#include "platform/linux/session.h"
#include "platform/platform.h"

namespace glance::platform::linux_desktop {

// No call on the accessibility bus waits longer than this, and finding the
// bus takes no longer either.
inline constexpr int accessibility_timeout_limit_ms = 250;
// A walk over an application's objects in search of the focused one visits
// at most this many objects in all, and each request lets it go on for at
// most this long.
inline constexpr int focus_search_node_limit = 1024;
inline constexpr int focus_search_time_limit_ms = 100;
// Texts longer than this many characters are not read.
inline constexpr std::int64_t text_length_limit = 4 << 20;

class Accessibility {
public:
    explicit Accessibility(DesktopBuses& buses) : buses_(buses) {}
    ~Accessibility();
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

    // What is remembered for one request only is dropped at both ends of it.
    void request_begins();
    void request_ended();

    // Starts the accessibility runtime when the desktop has it on, so that
    // focus events are followed from the first; nothing happens otherwise
    // until a request needs it.
    void start();

    // Takes in the accessibility events that arrived (the run-loop slice).
    void take_events();

    // Accessibility is turned on and its bus answers.
    bool trusted();

    // The window the window manager reports active, its process and its
    // title. The title picks the focused window when the application marks
    // none of its windows active; the id names the window that is it.
    struct ActiveWindowFacts {
        std::uint32_t id = 0;
        std::int32_t pid = 0;
        std::optional<std::string> title;
    };
    void set_active_window(ActiveWindowFacts facts) { active_window_ = std::move(facts); }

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
    GObjectHandle<AtspiAccessible> search_focused(AtspiAccessible* root, const char* bus_name);
    // An object's states, name and role, each read once per request.
    AtspiStateSet* states(AtspiAccessible* accessible);
    const std::optional<std::string>& name(AtspiAccessible* accessible);
    std::optional<int> role_of(AtspiAccessible* accessible);

    // A walk for the focused object that ran out of time, to go on with.
    struct FocusSearch {
        std::string application;
        std::vector<GObjectHandle<AtspiAccessible>> queue;
        std::size_t next = 0;
    };

    DesktopBuses& buses_;
    bool initialized_ = false;
    DBusConnection* session_connection_ = nullptr;  // held so that it never exits the process
    DBusConnection* bus_ = nullptr;                 // libatspi's own
    std::optional<bool> trusted_;                   // for the current request
    std::optional<ActiveWindowFacts> active_window_;  // for the current request
    FocusTracker focus_;
    std::optional<FocusSearch> search_;
    std::map<std::string, std::u16string, std::less<>> texts_;  // for the current request
    std::map<std::string, std::int32_t, std::less<>> pids_;     // by connection name
    // Read once per request, by object (connection name and path).
    std::map<std::string, GObjectHandle<AtspiStateSet>, std::less<>> states_;
    std::map<std::string, std::optional<std::string>, std::less<>> names_;
    std::map<std::string, std::optional<int>, std::less<>> roles_;
    // The application objects found by process id, kept until one of them
    // stops answering: the registry lists every application, and asking it
    // on each request would cost a call per application.
    std::map<std::int32_t, GObjectHandle<AtspiAccessible>> applications_;
};

}  // namespace glance::platform::linux_desktop

#include "platform/linux/atspi/focus_tracker.h"

#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

ObjectPath object(const char* application, const char* path) { return ObjectPath{application, path}; }

// The tracker's answer as a value, for comparing.
std::optional<ObjectPath> focused(const FocusTracker& tracker, const char* application) {
    const ObjectPath* known = tracker.focused_in(application);
    return known ? std::optional<ObjectPath>(*known) : std::nullopt;
}

TEST(FocusTracker, FollowsEachApplicationsFocusOnlyOnceEventsAreTakenIn) {
    const auto view = object(":1.5", "/view");
    const auto search = object(":1.5", "/search");
    const auto other = object(":1.9", "/entry");
    FocusTracker tracker;

    tracker.arrived(view, true);
    tracker.arrived(other, true);
    // Nothing is known before the slice takes the events in.
    EXPECT_EQ(focused(tracker, ":1.5"), std::nullopt);
    tracker.take_events();
    EXPECT_EQ(focused(tracker, ":1.5"), view);
    EXPECT_EQ(focused(tracker, ":1.9"), other);

    // Focus moves within an application: the old object's loss, arriving
    // after the new one's gain, does not undo it.
    tracker.arrived(search, true);
    tracker.arrived(view, false);
    tracker.take_events();
    EXPECT_EQ(focused(tracker, ":1.5"), search);
    // The focused object itself losing the focus leaves nothing known.
    tracker.arrived(search, false);
    tracker.take_events();
    EXPECT_EQ(focused(tracker, ":1.5"), std::nullopt);
    EXPECT_EQ(focused(tracker, ":1.9"), other);

    tracker.remember(view);
    EXPECT_EQ(focused(tracker, ":1.5"), view);
    tracker.forget(":1.5");
    EXPECT_EQ(focused(tracker, ":1.5"), std::nullopt);
}

// The window kept beside a focused object stands only while that object is
// still the application's focus and nothing about its focus waits to be taken
// in: any doubt sends the caller back to the walk up its ancestors.
TEST(FocusTracker, KeepsTheFocusedObjectsWindowOnlyUntilItsFocusMoves) {
    const auto view = object(":1.5", "/view");
    const auto twin = object(":1.5", "/view");  // the same object, named again
    const auto search = object(":1.5", "/search");
    const auto window = object(":1.5", "/window");
    const auto other = object(":1.9", "/entry");

    struct Case {
        const char* what;
        void (*after)(FocusTracker&, const ObjectPath& view, const ObjectPath& search, const ObjectPath& other);
        bool kept;
    };
    const Case cases[] = {
        {"nothing happened", [](FocusTracker&, const ObjectPath&, const ObjectPath&, const ObjectPath&) {}, true},
        {"another application's focus moved",
         [](FocusTracker& t, const ObjectPath&, const ObjectPath&, const ObjectPath& o) {
             t.arrived(o, true);
             t.take_events();
         },
         true},
        {"another application's event still waits",
         [](FocusTracker& t, const ObjectPath&, const ObjectPath&, const ObjectPath& o) { t.arrived(o, true); }, true},
        {"the focus moved within the application",
         [](FocusTracker& t, const ObjectPath&, const ObjectPath& s, const ObjectPath&) {
             t.arrived(s, true);
             t.take_events();
         },
         false},
        {"the object took the focus again",
         [](FocusTracker& t, const ObjectPath& v, const ObjectPath&, const ObjectPath&) {
             t.arrived(v, true);
             t.take_events();
         },
         false},
        {"the object lost the focus",
         [](FocusTracker& t, const ObjectPath& v, const ObjectPath&, const ObjectPath&) {
             t.arrived(v, false);
             t.take_events();
         },
         false},
        {"an event of the application waits to be taken in",
         [](FocusTracker& t, const ObjectPath&, const ObjectPath& s, const ObjectPath&) { t.arrived(s, false); },
         false},
        {"a search found the focus elsewhere",
         [](FocusTracker& t, const ObjectPath&, const ObjectPath& s, const ObjectPath&) { t.remember(s); }, false},
    };
    for (const auto& c : cases) {
        FocusTracker tracker;
        tracker.arrived(view, true);
        tracker.take_events();
        tracker.keep_window(view, window);
        c.after(tracker, view, search, other);
        const auto kept = tracker.kept_window(twin);
        EXPECT_EQ(kept.has_value(), c.kept) << c.what;
        if (kept) {
            EXPECT_EQ(*kept, window) << c.what;
        }
        // Never for another object, focused or not: none was kept for it.
        EXPECT_FALSE(tracker.kept_window(search)) << c.what;
    }

    // A window is kept only for the object the tracker holds as focused.
    FocusTracker tracker;
    tracker.keep_window(view, window);
    EXPECT_FALSE(tracker.kept_window(view));
    tracker.remember(view);
    tracker.keep_window(search, window);
    EXPECT_FALSE(tracker.kept_window(view));
    EXPECT_FALSE(tracker.kept_window(search));
}

TEST(FocusTracker, HoldsABoundedAmountAndDropsApplicationsThatLeft) {
    FocusTracker tracker;
    // A flood of events keeps the latest ones.
    const auto first = object(":1.2", "/first");
    const auto last = object(":1.2", "/last");
    tracker.arrived(first, true);
    for (std::size_t i = 0; i < focus_arrivals_limit; ++i) tracker.arrived(first, false);
    tracker.arrived(last, true);
    tracker.take_events();
    EXPECT_EQ(focused(tracker, ":1.2"), last);

    std::set<std::string> running;
    for (std::size_t i = 0; i < focus_applications_limit + 10; ++i) {
        const std::string name = ":2." + std::to_string(i);
        tracker.remember(object(name.c_str(), "/x"));
        running.insert(name);
    }
    std::size_t known = 0;
    for (const auto& name : running) known += tracker.focused_in(name) != nullptr;
    EXPECT_LE(known, focus_applications_limit);
    // The most recent one is always kept.
    EXPECT_NE(tracker.focused_in(":2." + std::to_string(focus_applications_limit + 9)), nullptr);

    tracker.remember(last);
    tracker.keep_only(std::set<std::string>{":1.2"});
    EXPECT_EQ(focused(tracker, ":1.2"), last);
    for (const auto& name : running) EXPECT_EQ(tracker.focused_in(name), nullptr) << name;
}

}  // namespace
}  // namespace foveal::platform::linux_desktop

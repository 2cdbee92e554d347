#include "platform/linux/focus_tracker.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace glance::platform::linux_desktop {
namespace {

// Objects as libatspi makes them for an application's connection, without a
// bus: only their application's name and their path are filled in.
class Objects {
public:
    GObjectHandle<AtspiAccessible> make(const char* application, const char* path) {
        auto* accessible = static_cast<AtspiAccessible*>(g_object_new(ATSPI_TYPE_ACCESSIBLE, nullptr));
        auto* app = static_cast<AtspiApplication*>(g_object_new(ATSPI_TYPE_APPLICATION, nullptr));
        app->bus_name = g_strdup(application);
        ATSPI_OBJECT(accessible)->app = app;
        ATSPI_OBJECT(accessible)->path = g_strdup(path);
        return GObjectHandle<AtspiAccessible>(accessible);
    }
};

TEST(FocusTracker, FollowsEachApplicationsFocusOnlyOnceEventsAreTakenIn) {
    Objects objects;
    const auto view = objects.make(":1.5", "/view");
    const auto search = objects.make(":1.5", "/search");
    const auto other = objects.make(":1.9", "/entry");
    FocusTracker tracker;

    tracker.arrived(share(view.get()), true);
    tracker.arrived(share(other.get()), true);
    // Nothing is known before the slice takes the events in.
    EXPECT_EQ(tracker.focused_in(":1.5"), nullptr);
    tracker.take_events();
    EXPECT_EQ(tracker.focused_in(":1.5"), view.get());
    EXPECT_EQ(tracker.focused_in(":1.9"), other.get());

    // Focus moves within an application: the old object's loss, arriving
    // after the new one's gain, does not undo it.
    tracker.arrived(share(search.get()), true);
    tracker.arrived(share(view.get()), false);
    tracker.take_events();
    EXPECT_EQ(tracker.focused_in(":1.5"), search.get());
    // The focused object itself losing the focus leaves nothing known.
    tracker.arrived(share(search.get()), false);
    tracker.take_events();
    EXPECT_EQ(tracker.focused_in(":1.5"), nullptr);
    EXPECT_EQ(tracker.focused_in(":1.9"), other.get());

    tracker.remember(":1.5", share(view.get()));
    EXPECT_EQ(tracker.focused_in(":1.5"), view.get());
    tracker.forget(":1.5");
    EXPECT_EQ(tracker.focused_in(":1.5"), nullptr);
}

// The window kept beside a focused object stands only while that object is
// still the application's focus and nothing about its focus waits to be taken
// in: any doubt sends the caller back to the walk up its ancestors.
TEST(FocusTracker, KeepsTheFocusedObjectsWindowOnlyUntilItsFocusMoves) {
    Objects objects;
    const auto view = objects.make(":1.5", "/view");
    const auto twin = objects.make(":1.5", "/view");  // the same object, another proxy
    const auto search = objects.make(":1.5", "/search");
    const auto window = objects.make(":1.5", "/window");
    const auto parent = objects.make(":1.5", "/scroller");
    const auto other = objects.make(":1.9", "/entry");

    struct Case {
        const char* what;
        void (*after)(FocusTracker&, AtspiAccessible* view, AtspiAccessible* search, AtspiAccessible* other);
        bool kept;
    };
    const Case cases[] = {
        {"nothing happened", [](FocusTracker&, AtspiAccessible*, AtspiAccessible*, AtspiAccessible*) {}, true},
        {"another application's focus moved",
         [](FocusTracker& t, AtspiAccessible*, AtspiAccessible*, AtspiAccessible* o) {
             t.arrived(share(o), true);
             t.take_events();
         },
         true},
        {"another application's event still waits",
         [](FocusTracker& t, AtspiAccessible*, AtspiAccessible*, AtspiAccessible* o) { t.arrived(share(o), true); },
         true},
        {"the focus moved within the application",
         [](FocusTracker& t, AtspiAccessible*, AtspiAccessible* s, AtspiAccessible*) {
             t.arrived(share(s), true);
             t.take_events();
         },
         false},
        {"the object took the focus again",
         [](FocusTracker& t, AtspiAccessible* v, AtspiAccessible*, AtspiAccessible*) {
             t.arrived(share(v), true);
             t.take_events();
         },
         false},
        {"the object lost the focus",
         [](FocusTracker& t, AtspiAccessible* v, AtspiAccessible*, AtspiAccessible*) {
             t.arrived(share(v), false);
             t.take_events();
         },
         false},
        {"an event of the application waits to be taken in",
         [](FocusTracker& t, AtspiAccessible*, AtspiAccessible* s, AtspiAccessible*) { t.arrived(share(s), false); },
         false},
        {"a search found the focus elsewhere",
         [](FocusTracker& t, AtspiAccessible*, AtspiAccessible* s, AtspiAccessible*) {
             t.remember(":1.5", share(s));
         },
         false},
    };
    for (const auto& c : cases) {
        FocusTracker tracker;
        tracker.arrived(share(view.get()), true);
        tracker.take_events();
        tracker.keep_window(":1.5", view.get(), share(window.get()), share(parent.get()));
        c.after(tracker, view.get(), search.get(), other.get());
        const auto kept = tracker.kept_window(":1.5", twin.get());
        EXPECT_EQ(kept.has_value(), c.kept) << c.what;
        if (kept) {
            EXPECT_EQ(kept->window, window.get()) << c.what;
            EXPECT_EQ(kept->parent, parent.get()) << c.what;
        }
        // Never for another object, focused or not: none was kept for it.
        EXPECT_FALSE(tracker.kept_window(":1.5", search.get())) << c.what;
    }

    // A window is kept only for the object the tracker holds as focused.
    FocusTracker tracker;
    tracker.keep_window(":1.5", view.get(), share(window.get()), share(parent.get()));
    EXPECT_FALSE(tracker.kept_window(":1.5", view.get()));
    tracker.remember(":1.5", share(view.get()));
    tracker.keep_window(":1.5", search.get(), share(window.get()), share(parent.get()));
    EXPECT_FALSE(tracker.kept_window(":1.5", view.get()));
    EXPECT_FALSE(tracker.kept_window(":1.5", search.get()));
}

TEST(FocusTracker, HoldsABoundedAmountAndDropsApplicationsThatLeft) {
    Objects objects;
    FocusTracker tracker;
    // A flood of events keeps the latest ones.
    const auto first = objects.make(":1.2", "/first");
    const auto last = objects.make(":1.2", "/last");
    tracker.arrived(share(first.get()), true);
    for (std::size_t i = 0; i < focus_arrivals_limit; ++i) tracker.arrived(share(first.get()), false);
    tracker.arrived(share(last.get()), true);
    tracker.take_events();
    EXPECT_EQ(tracker.focused_in(":1.2"), last.get());

    std::set<std::string> running;
    for (std::size_t i = 0; i < focus_applications_limit + 10; ++i) {
        const std::string name = ":2." + std::to_string(i);
        tracker.remember(name, objects.make(name.c_str(), "/x"));
        running.insert(name);
    }
    std::size_t known = 0;
    for (const auto& name : running) known += tracker.focused_in(name) != nullptr;
    EXPECT_LE(known, focus_applications_limit);
    // The most recent one is always kept.
    EXPECT_NE(tracker.focused_in(":2." + std::to_string(focus_applications_limit + 9)), nullptr);

    tracker.remember(":1.2", share(last.get()));
    tracker.keep_only(std::set<std::string>{":1.2"});
    EXPECT_EQ(tracker.focused_in(":1.2"), last.get());
    for (const auto& name : running) EXPECT_EQ(tracker.focused_in(name), nullptr) << name;
}

}  // namespace
}  // namespace glance::platform::linux_desktop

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

#include "platform/linux/atspi/focus_walk.h"

#include <map>
#include <set>
#include <string>

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

constexpr std::uint64_t bit(int state) { return std::uint64_t{1} << state; }
constexpr std::uint64_t shown = bit(ATSPI_STATE_SHOWING) | bit(ATSPI_STATE_VISIBLE);
constexpr std::uint64_t focused = shown | bit(ATSPI_STATE_FOCUSED);

ObjectPath at(const std::string& path) { return {":1.4", path}; }

// An application's tree as a reader sees it, counting the rounds of calls;
// objects can be made to fail, or to be cut short by the request's time a
// number of times before they answer.
class FakeTree final : public WalkReader {
public:
    std::map<std::string, std::vector<std::string>> children_of;
    std::map<std::string, std::uint64_t> states_of;
    std::set<std::string> failing;
    std::map<std::string, int> late;  // times an object is cut short first
    int rounds_left = 1000;           // rounds that fit in the request
    int rounds = 0;
    std::size_t calls = 0;

    std::vector<ChildrenReading> children(const std::vector<ObjectPath>& parents) override {
        ++rounds;
        --rounds_left;
        std::vector<ChildrenReading> readings;
        for (const ObjectPath& parent : parents) {
            ++calls;
            ChildrenReading reading;
            reading.reading = reading_of(parent.path);
            if (reading.reading == Reading::read)
                for (const auto& child : children_of[parent.path]) reading.children.push_back(at(child));
            readings.push_back(reading);
        }
        return readings;
    }
    std::vector<StatesReading> states(const std::vector<ObjectPath>& objects) override {
        ++rounds;
        --rounds_left;
        std::vector<StatesReading> readings;
        for (const ObjectPath& object : objects) {
            ++calls;
            StatesReading reading;
            reading.reading = reading_of(object.path);
            reading.states = states_of.count(object.path) ? states_of[object.path] : shown;
            readings.push_back(reading);
        }
        return readings;
    }
    bool out_of_time() const override { return rounds_left <= 0; }

private:
    Reading reading_of(const std::string& path) {
        if (failing.count(path)) return Reading::failed;
        if (auto it = late.find(path); it != late.end() && it->second > 0) {
            --it->second;
            return Reading::unfinished;
        }
        return Reading::read;
    }
};

// A window with a header bar and a deep text view, GTK 4's shape.
FakeTree editor_tree() {
    FakeTree tree;
    tree.children_of["/root"] = {"/frame"};
    tree.children_of["/frame"] = {"/header", "/box"};
    tree.children_of["/header"] = {"/title", "/menu"};
    tree.children_of["/box"] = {"/tabs", "/scroll"};
    tree.children_of["/scroll"] = {"/view"};
    tree.states_of["/view"] = focused;
    return tree;
}

TEST(FocusWalk, FindsTheFocusOneLevelPerTwoRounds) {
    FakeTree tree = editor_tree();
    FocusWalk walk(at("/root"));
    ASSERT_EQ(walk.go_on(tree), FocusWalk::Result::found);
    EXPECT_EQ(walk.found(), at("/view"));
    EXPECT_EQ(walk.ancestry(), (std::vector<ObjectPath>{at("/scroll"), at("/box"), at("/frame"), at("/root")}));
    // Four levels below the application: each asks all its children in one
    // round and all their states in another.
    EXPECT_EQ(tree.rounds, 8);
}

TEST(FocusWalk, GoesDownOnlyThroughLiveObjectsOnScreen) {
    struct Case {
        const char* name;
        std::uint64_t box_states;
        bool found;
    };
    const Case cases[] = {
        {"showing", bit(ATSPI_STATE_SHOWING), true},
        {"visible only (GTK 4.8)", bit(ATSPI_STATE_VISIBLE), true},
        {"hidden", 0, false},
        {"defunct", shown | bit(ATSPI_STATE_DEFUNCT), false},
        {"manages its descendants", shown | bit(ATSPI_STATE_MANAGES_DESCENDANTS), false},
    };
    for (const Case& c : cases) {
        FakeTree tree = editor_tree();
        tree.states_of["/box"] = c.box_states;
        FocusWalk walk(at("/root"));
        EXPECT_EQ(walk.go_on(tree), c.found ? FocusWalk::Result::found : FocusWalk::Result::not_found) << c.name;
    }
    // A defunct object never counts as the focus.
    FakeTree tree = editor_tree();
    tree.states_of["/view"] = focused | bit(ATSPI_STATE_DEFUNCT);
    FocusWalk walk(at("/root"));
    EXPECT_EQ(walk.go_on(tree), FocusWalk::Result::not_found);
}

TEST(FocusWalk, FailedReadsAreSkippedNotRetried) {
    FakeTree tree = editor_tree();
    tree.failing = {"/header"};
    FocusWalk walk(at("/root"));
    EXPECT_EQ(walk.go_on(tree), FocusWalk::Result::found);
    tree = editor_tree();
    tree.failing = {"/scroll"};
    FocusWalk failed(at("/root"));
    EXPECT_EQ(failed.go_on(tree), FocusWalk::Result::not_found);
}

// A walk cut short by the request's time goes on where it stopped: nothing
// is asked twice, and what was cut short is asked again.
TEST(FocusWalk, ACutShortWalkGoesOnWhereItStopped) {
    FakeTree whole = editor_tree();
    FocusWalk reference(at("/root"));
    ASSERT_EQ(reference.go_on(whole), FocusWalk::Result::found);

    for (int per_request = 1; per_request <= 3; ++per_request) {
        FakeTree tree = editor_tree();
        FocusWalk walk(at("/root"));
        FocusWalk::Result result = FocusWalk::Result::cut_short;
        int requests = 0;
        while (result == FocusWalk::Result::cut_short && requests < 20) {
            tree.rounds_left = per_request;
            result = walk.go_on(tree);
            ++requests;
        }
        EXPECT_EQ(result, FocusWalk::Result::found) << per_request;
        EXPECT_EQ(walk.found(), at("/view")) << per_request;
        EXPECT_EQ(tree.calls, whole.calls) << per_request;
        EXPECT_EQ(requests, (8 + per_request - 1) / per_request) << per_request;
    }

    FakeTree tree = editor_tree();
    tree.late = {{"/box", 2}, {"/scroll", 1}};
    FocusWalk walk(at("/root"));
    EXPECT_EQ(walk.go_on(tree), FocusWalk::Result::cut_short);
    EXPECT_EQ(walk.go_on(tree), FocusWalk::Result::cut_short);
    EXPECT_EQ(walk.go_on(tree), FocusWalk::Result::cut_short);
    EXPECT_EQ(walk.go_on(tree), FocusWalk::Result::found);
    EXPECT_EQ(walk.found(), at("/view"));
}

TEST(FocusWalk, BoundedInObjects) {
    // A wide, deep tree with the focus out of reach: the walk stops after
    // its object limit, and a tree that loops back to its root ends too.
    FakeTree tree;
    for (int level = 0; level < 40; ++level) {
        std::vector<std::string> row;
        for (int i = 0; i < 100; ++i) row.push_back("/n" + std::to_string(level) + "_" + std::to_string(i));
        tree.children_of[level == 0 ? "/root" : "/n" + std::to_string(level - 1) + "_0"] = row;
    }
    tree.states_of["/n39_0"] = focused;
    FocusWalk walk(at("/root"));
    EXPECT_EQ(walk.go_on(tree), FocusWalk::Result::not_found);
    EXPECT_EQ(walk.taken(), focus_walk_object_limit);
    EXPECT_LE(tree.calls, 2 * focus_walk_object_limit + 1);

    FakeTree loop;
    loop.children_of["/root"] = {"/a"};
    loop.children_of["/a"] = {"/root", "/a"};
    FocusWalk circle(at("/root"));
    EXPECT_EQ(circle.go_on(loop), FocusWalk::Result::not_found);
    EXPECT_EQ(circle.taken(), 1u);

    FakeTree wide;
    for (std::size_t i = 0; i < child_limit * 2; ++i) wide.children_of["/root"].push_back("/c" + std::to_string(i));
    wide.states_of["/c" + std::to_string(child_limit + 1)] = focused;
    FocusWalk bounded(at("/root"));
    EXPECT_EQ(bounded.go_on(wide), FocusWalk::Result::not_found);
    EXPECT_EQ(bounded.taken(), child_limit);
}

}  // namespace
}  // namespace foveal::platform::linux_desktop

namespace foveal::platform::linux_desktop {
namespace {

CacheItem item(const std::string& path, const std::string& parent, std::uint64_t states) {
    return {at(path), at(parent), 61, states};
}

// What GTK 4's cache holds before anyone walked its tree: the focused text
// view and the chain of its ancestors up to the application.
TEST(FocusAmongItems, TheFocusedObjectAndItsAncestorsFromOneCache) {
    const ObjectPath root = at("/root");
    struct Case {
        const char* name;
        std::vector<CacheItem> items;
        std::optional<std::string> found;
        std::vector<std::string> ancestors;
    };
    const std::vector<CacheItem> chain = {item("/root", "/null", 0), item("/frame", "/root", shown),
                                          item("/box", "/frame", shown), item("/view", "/box", focused)};
    auto with = [&](std::vector<CacheItem> items, const CacheItem& extra) {
        items.push_back(extra);
        return items;
    };
    const Case cases[] = {
        {"GTK 4's chain", chain, "/view", {"/box", "/frame", "/root"}},
        {"nothing focused", {item("/frame", "/root", shown), item("/view", "/frame", shown)}, std::nullopt, {}},
        {"a defunct focus",
         {item("/frame", "/root", shown), item("/view", "/frame", focused | bit(ATSPI_STATE_DEFUNCT))},
         std::nullopt,
         {}},
        {"a defunct ancestor",
         {item("/frame", "/root", shown | bit(ATSPI_STATE_DEFUNCT)), item("/view", "/frame", focused)},
         std::nullopt,
         {}},
        {"a chain that breaks off", {item("/view", "/box", focused)}, std::nullopt, {}},
        {"a chain that loops", {item("/a", "/b", shown), item("/b", "/a", focused)}, std::nullopt, {}},
        // A focused object outside the window's chain is passed over for one
        // that reaches the application.
        {"the first that reaches the application",
         with(chain, item("/stray", "/gone", focused)),
         "/view",
         {"/box", "/frame", "/root"}},
        {"a focused window", {item("/frame", "/root", focused)}, "/frame", {"/root"}},
        {"the root itself is no focus", {CacheItem{root, at("/null"), 75, focused}}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto focus = focus_among(c.items, root);
        ASSERT_EQ(focus.has_value(), c.found.has_value()) << c.name;
        if (!focus) continue;
        EXPECT_EQ(focus->found, at(*c.found)) << c.name;
        std::vector<ObjectPath> expected;
        for (const auto& path : c.ancestors) expected.push_back(at(path));
        EXPECT_EQ(focus->ancestors, expected) << c.name;
    }
}

}  // namespace
}  // namespace foveal::platform::linux_desktop

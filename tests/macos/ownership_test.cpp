// Ownership in the macOS backend, request by request: every object a Create
// or Copy call hands out is released exactly once before the request's pool
// is drained, on every path through the gates, whatever type or error the
// platform answers with.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "standin_fixture.h"

namespace foveal::macos::testing {
namespace {

namespace trace = e2e::trace;
using e2e::textedit_with;

const std::string content_request = e2e::textedit_content_request;

// An object that a case is about: the call that hands it out, and what it is.
struct Expected {
    std::string call;
    std::string what;
};

// Every object handed out was released exactly once, and those the case is
// about were among them.
void expect_all_released_once(const standin::World& world, const std::vector<Expected>& expected) {
    const auto handouts = world.handouts();
    for (const auto& handout : handouts) {
        EXPECT_EQ(handout.releases, 1) << handout.what << " from " << handout.call;
        EXPECT_FALSE(handout.owned) << handout.what << " from " << handout.call;
    }
    for (const Expected& object : expected) {
        bool found = false;
        for (const auto& handout : handouts)
            found = found || (handout.call == object.call && handout.what == object.what);
        EXPECT_TRUE(found) << object.what << " was never handed out by " << object.call;
    }
}

struct OwnershipCase {
    std::string name;
    Json patch;  // laid over the TextEdit desktop
    std::string request;
    std::vector<Expected> objects;
    friend void PrintTo(const OwnershipCase& c, std::ostream* os) { *os << c.name; }
};

class Ownership : public ::testing::TestWithParam<OwnershipCase> {};

TEST_P(Ownership, EveryObjectIsReleasedOnceBeforeTheRequestEnds) {
    const OwnershipCase& c = GetParam();
    StandIn standin(textedit_with(c.patch));
    const auto replies = standin.serve({c.request});
    ASSERT_EQ(replies.size(), 1u);
    // The application element, on every path that makes one.
    std::vector<Expected> objects = c.objects;
    objects.push_back({trace::create_application(412), "AXUIElement app"});
    expect_all_released_once(standin.world(), objects);
    EXPECT_EQ(standin.world().live(), 0);
}

Json app_attribute(const char* name, const Json& answer) {
    return {{"elements", {{"app", {{"attributes", {{name, answer}}}}}}}};
}
Json win_attribute(const char* name, const Json& answer) {
    return {{"elements", {{"win", {{"attributes", {{name, answer}}}}}}}};
}
Json body_attribute(const char* name, const Json& answer) {
    return {{"elements", {{"body", {{"attributes", {{name, answer}}}}}}}};
}

const std::string focused_window = trace::attribute("app", "AXFocusedWindow");
const std::string focused_element = trace::attribute("app", "AXFocusedUIElement");
const std::string role = trace::attribute("body", "AXRole");
const std::string window_of_body = trace::attribute("body", "AXWindow");
const std::string count = trace::attribute("body", "AXNumberOfCharacters");
const std::string selected = trace::attribute("body", "AXSelectedTextRange");

INSTANTIATE_TEST_SUITE_P(
    MacOS, Ownership,
    ::testing::Values(
        // The application element, released on every exit after it is made.
        OwnershipCase{"NoFocusedWindow", app_attribute("AXFocusedWindow", {{"error", -25212}}), "{}", {}},
        OwnershipCase{"FocusedWindowWithoutValue", app_attribute("AXFocusedWindow", nullptr), "{}", {}},
        OwnershipCase{
            "WindowReadWithoutContent",
            Json::object(),
            "{}",
            {{focused_window, "AXUIElement win"}, {trace::attribute("win", "AXTitle"), "CFString \"Notes.txt\""}}},
        OwnershipCase{"Captured",
                      Json::object(),
                      content_request,
                      // A range value is made for each read and released.
                      {{trace::range_value(0, 12), "AXValue range [0,12]"},
                       {trace::string_for_range("body", 0, 12), "CFString \"Hello, world\""},
                       {selected, "AXValue range [7,5]"},
                       {trace::range_value(7, 5), "AXValue range [7,5]"},
                       {trace::string_for_range("body", 7, 5), "CFString \"world\""},
                       // The text area's window, compared with the focused one.
                       {window_of_body, "AXUIElement win"},
                       {count, "CFNumber 12"}}},
        // Values of a type the reader does not expect.
        OwnershipCase{"FocusedWindowIsAString",
                      app_attribute("AXFocusedWindow", {{"string", "win"}}),
                      "{}",
                      {{focused_window, "CFString \"win\""}}},
        OwnershipCase{"TitleIsANumber",
                      win_attribute("AXTitle", {{"number", 3}}),
                      "{}",
                      {{trace::attribute("win", "AXTitle"), "CFNumber 3"}}},
        OwnershipCase{"DocumentIsAnElement",
                      win_attribute("AXDocument", {{"element", "body"}}),
                      "{}",
                      {{trace::attribute("win", "AXDocument"), "AXUIElement body"}}},
        OwnershipCase{"FocusedElementIsARange",
                      app_attribute("AXFocusedUIElement", {{"range", {0, 1}}}),
                      content_request,
                      {{focused_element, "AXValue range [0,1]"}}},
        OwnershipCase{"RoleIsABoolean",
                      body_attribute("AXRole", {{"boolean", true}}),
                      content_request,
                      {{role, "CFBoolean true"}}},
        OwnershipCase{"RoleIsAnotherRole",
                      body_attribute("AXRole", {{"string", "AXButton"}}),
                      content_request,
                      {{role, "CFString \"AXButton\""}}},
        OwnershipCase{"SecureField",
                      body_attribute("AXSubrole", {{"string", "AXSecureTextField"}}),
                      content_request,
                      {{trace::attribute("body", "AXSubrole"), "CFString \"AXSecureTextField\""}}},
        // The text area's window: compared, unequal or of another type, released.
        OwnershipCase{
            "WindowIsAnotherWindow",
            {{"elements",
              {{"panel", {{"hash", 5}}}, {"body", {{"attributes", {{"AXWindow", {{"element", "panel"}}}}}}}}}},
            content_request,
            {{window_of_body, "AXUIElement panel"}}},
        OwnershipCase{"WindowIsAString",
                      body_attribute("AXWindow", {{"string", "win"}}),
                      content_request,
                      {{window_of_body, "CFString \"win\""}}},
        OwnershipCase{"CountIsNotIntegral",
                      body_attribute("AXNumberOfCharacters", {{"number", 1.5}}),
                      content_request,
                      {{count, "CFNumber (not integral)"}}},
        OwnershipCase{"BodyReadIsANumber",
                      {{"elements", {{"body", {{"parameterized", {{"AXStringForRange", {{"number", 1}}}}}}}}}},
                      content_request,
                      {{trace::range_value(0, 12), "AXValue range [0,12]"},
                       {trace::string_for_range("body", 0, 12), "CFNumber 1"}}},
        OwnershipCase{"SelectionIsAPoint",
                      body_attribute("AXSelectedTextRange", {{"point", {1, 2}}}),
                      content_request,
                      {{selected, "AXValue of type 1"}}},
        OwnershipCase{"SelectionOutsideTheText",
                      body_attribute("AXSelectedTextRange", {{"range", {10, 5}}}),
                      content_request,
                      {{selected, "AXValue range [10,5]"}}}),
    e2e::CaseName{});

// Failed reads that hand a value back all the same: the value is released,
// and the reply is what the same failure without a value gives.
class FailedRead : public ::testing::TestWithParam<OwnershipCase> {};

TEST_P(FailedRead, ReleasesTheValueItHandsBack) {
    const OwnershipCase& c = GetParam();
    const Json desktop = textedit_with(c.patch);
    std::vector<std::string> plain;
    {
        StandIn standin(desktop);
        plain = standin.serve({c.request});
    }
    StandIn standin(desktop);
    standin.world().failed_reads_return_values = true;
    EXPECT_EQ(standin.serve({c.request}), plain);
    std::vector<Expected> objects = c.objects;
    objects.push_back({trace::create_application(412), "AXUIElement app"});
    expect_all_released_once(standin.world(), objects);
}

const Json failed = {{"error", -25204}};
const std::string failed_value = "CFString \"value of a failed read\"";

INSTANTIATE_TEST_SUITE_P(
    MacOS, FailedRead,
    ::testing::Values(
        OwnershipCase{
            "FocusedWindow", app_attribute("AXFocusedWindow", failed), "{}", {{focused_window, failed_value}}},
        OwnershipCase{
            "Title", win_attribute("AXTitle", failed), "{}", {{trace::attribute("win", "AXTitle"), failed_value}}},
        OwnershipCase{"Document",
                      win_attribute("AXDocument", failed),
                      "{}",
                      {{trace::attribute("win", "AXDocument"), failed_value}}},
        OwnershipCase{"FocusedElement",
                      app_attribute("AXFocusedUIElement", failed),
                      content_request,
                      {{focused_element, failed_value}}},
        OwnershipCase{"Role", body_attribute("AXRole", failed), content_request, {{role, failed_value}}},
        // A subrole that cannot be read lets the capture go on.
        OwnershipCase{"Subrole",
                      body_attribute("AXSubrole", failed),
                      content_request,
                      {{trace::attribute("body", "AXSubrole"), failed_value},
                       {trace::string_for_range("body", 7, 5), "CFString \"world\""}}},
        OwnershipCase{"Window", body_attribute("AXWindow", failed), content_request, {{window_of_body, failed_value}}},
        OwnershipCase{
            "Count", body_attribute("AXNumberOfCharacters", failed), content_request, {{count, failed_value}}},
        OwnershipCase{"BodyText",
                      {{"elements", {{"body", {{"parameterized", {{"AXStringForRange", failed}}}}}}}},
                      content_request,
                      {{trace::string_for_range("body", 0, 12), failed_value}}},
        OwnershipCase{"SelectedRange",
                      body_attribute("AXSelectedTextRange", failed),
                      content_request,
                      {{selected, failed_value}}}),
    e2e::CaseName{});

TEST(OwnershipAcrossRequests, NothingIsAliveWhenAnyRequestEnds) {
    // Every exit in turn, in one run: what one request leaves would show in
    // the next one's count.
    const Json desktop = {
        {"sequence",
         {textedit_with(Json::object()), textedit_with(app_attribute("AXFocusedWindow", failed)),
          textedit_with(body_attribute("AXRole", {{"string", "AXButton"}})), textedit_with({{"trusted", false}}),
          textedit_with({{"session", {{"CGSSessionScreenIsLocked", true}}}}), textedit_with({{"frontmost", nullptr}}),
          textedit_with(Json::object())}}};
    StandIn standin(desktop);
    const std::vector<std::string> requests = {
        content_request, "{}", content_request, content_request, "{}", "{}", "[]", R"({"identityOnly":true})"};
    EXPECT_EQ(standin.serve(requests).size(), requests.size());
    std::vector<std::string> ends;
    for (const auto& call : standin.world().calls())
        if (call.starts_with("{\"end\"")) ends.push_back(call);
    ASSERT_EQ(ends.size(), requests.size());
    for (std::size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(ends[i], "{\"end\":" + std::to_string(i) + ",\"live\":0}");
    expect_all_released_once(
        standin.world(), {{trace::session(), "CFDictionary of 1"}, {trace::frontmost(), "NSRunningApplication 412"}});
}

// The loop around each line: a pool of its own, holding the run-loop slice
// of 0.01 seconds first and then every platform call of the line.
TEST(PooledLoop, RunsEachLineInItsOwnPoolAfterItsSlice) {
    StandIn standin(textedit_with(Json::object()));
    EXPECT_EQ(standin.serve({"{}", "not json", R"({"identityOnly":true})"}).size(), 3u);
    const std::string push = R"({"call":"autoreleasepool.push"})";
    const std::string slice = R"({"call":"runUntilDate","seconds":0.01})";
    const std::string pop = R"({"call":"autoreleasepool.pop"})";
    std::vector<std::vector<std::string>> lines;
    for (const std::string& call : standin.world().calls()) {
        if (call == push) lines.emplace_back();
        ASSERT_FALSE(lines.empty()) << "a call outside every pool: " << call;
        lines.back().push_back(call);
    }
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& calls = lines[i];
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[1], slice);
        EXPECT_EQ(calls[calls.size() - 2], pop);
        EXPECT_EQ(calls.back(), "{\"end\":" + std::to_string(i) + ",\"live\":0}");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), slice), 1);
    }
    // The refused line calls nothing of the platform's.
    EXPECT_EQ(lines[1].size(), 4u);
}

// The trace of the example desktop, line for line as foveal-sim writes it.
TEST(StandInTrace, IsTheTraceFovealSimWrites) {
    e2e::TempDir dir;
    const std::string trace_path = dir.path("trace.jsonl");
    {
        StandIn standin(e2e::textedit_desktop(), trace_path);
        standin.serve({content_request});
    }
    EXPECT_EQ(e2e::read_lines(trace_path), e2e::read_lines(e2e::source_path("tests/desktops/textedit.trace.jsonl")));
}

}  // namespace
}  // namespace foveal::macos::testing

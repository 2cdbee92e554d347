// The stand-in's own promises: it catches the ownership faults a Mac would
// crash or leak on, and it answers the calls as the desktop file's contract
// says. Without these, the backend's runs over it would prove nothing.
#include <ApplicationServices/ApplicationServices.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/macos/workspace.h"
#include "standin_fixture.h"

namespace foveal::macos::testing {
namespace {

// Shared by the tests below, which depend on its details: the session holds two entries, hence
// "CFDictionary of 2" in the leak message, and the window has hash 99 and a text of five units.
// The attributes of "win" cover one kind of answer each, including a scripted error and a null.
const Json desktop = Json::parse(R"({
  "session": {"CGSSessionScreenIsLocked": true, "list": [1, "two"]},
  "frontmost": {"bundleIdentifier": "org.example.Editor", "processIdentifier": 7},
  "trusted": true,
  "elements": {
    "app": {"attributes": {"AXFocusedWindow": {"element": "win"}}},
    "win": {"hash": 99, "text": "Hello",
            "attributes": {"AXTitle": {"string": "Notes"}, "AXRole": {"error": -25204},
                           "AXSubrole": null, "AXNumberOfCharacters": {"number": 1.5},
                           "AXSelectedTextRange": {"range": [1, 2]}, "AXPosition": {"point": [0, 0]},
                           "AXFocused": {"boolean": true}}}
  }
})");

// Follows the Copy rule: the caller owns the result and must release it once.
CFDictionaryRef session() { return CGSessionCopyCurrentDictionary(); }

// Follows the Get rule: the value is borrowed from the dictionary and must not be released, nor
// used after the dictionary is gone, unless the caller retains it first.
CFTypeRef locked_value(CFDictionaryRef dictionary) {
    return CFDictionaryGetValue(dictionary, CFSTR("CGSSessionScreenIsLocked"));
}

// Returns a window the caller must release. The application element is needed only for the read,
// so it is released here, and a fault or leak seen in a test then concerns the window alone.
// Without a value from the read the result stays null.
CFTypeRef focused_window() {
    AXUIElementRef app = AXUIElementCreateApplication(7);
    CFTypeRef window = nullptr;
    AXUIElementCopyAttributeValue(app, kAXFocusedWindowAttribute, &window);
    CFRelease(app);
    return window;
}

struct FaultCase {
    std::string name;
    std::function<void()> calls;
    std::string fault;  // the start of the one fault expected; "" for none
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, AreCaughtAsTheyHappen) {
    const FaultCase& c = GetParam();
    StandIn standin(desktop);
    c.calls();
    // Leaks are noticed only when a request ends, so this must come before the faults are taken.
    // Misuse such as a second release is reported by the call itself.
    standin.world().end_request();
    // Taking the faults also empties the fixture's list; otherwise its destructor would fail the
    // test for the very fault the case expects.
    const std::vector<std::string> faults = standin.take_faults();
    if (c.fault.empty()) {
        EXPECT_EQ(faults, std::vector<std::string>{});
    } else {
        // Asserting the count stops the test before an empty list is indexed, and also rejects a
        // case whose one mistake sets off further reports.
        ASSERT_EQ(faults.size(), 1u) << ::testing::PrintToString(faults);
        // Compares just the expected prefix, so a case may leave out the end of a message, as the
        // leak cases do when they stop after naming the object or its source.
        EXPECT_EQ(faults[0].substr(0, c.fault.size()), c.fault) << faults[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    StandIn, Faults,
    ::testing::Values(FaultCase{"CopiedDictionaryReleasedOnce", [] { CFRelease(session()); }, ""},
                      FaultCase{"CopiedDictionaryNeverReleased", [] { session(); },
                                "leak: request 0 ended still owning CFDictionary of 2 from "
                                "{\"call\":\"CGSessionCopyCurrentDictionary\"}"},
                      FaultCase{"RangeValueReleasedTwice",
                                [] {
                                    const CFRange range = CFRangeMake(0, 1);
                                    AXValueRef value = AXValueCreate(kAXValueTypeCFRange, &range);
                                    CFRelease(value);
                                    CFRelease(value);
                                },
                                "CFRelease: released too many times: AXValue range [0,1]"},
                      FaultCase{"ElementUsedAfterRelease",
                                [] {
                                    CFTypeRef window = focused_window();
                                    CFRelease(window);
                                    CFHash(window);
                                },
                                "CFHash: used after release: AXUIElement win"},
                      FaultCase{"BorrowedValueReleased",
                                [] {
                                    CFDictionaryRef dictionary = session();
                                    // The dictionary is still alive here, so the fault is about
                                    // ownership and not about use after release. Releasing the
                                    // dictionary next keeps a leak from adding a second fault.
                                    CFRelease(locked_value(dictionary));
                                    CFRelease(dictionary);
                                },
                                "CFRelease: released a borrowed value: CFBoolean true"},
                      FaultCase{"BorrowedValueRetainedThenReleased",
                                [] {
                                    CFDictionaryRef dictionary = session();
                                    // The retain turns a borrowed value into an owned one, which
                                    // must be balanced by the release at the end of this case.
                                    CFTypeRef value = CFRetain(locked_value(dictionary));
                                    CFRelease(dictionary);
                                    // The retain keeps it alive past its dictionary.
                                    EXPECT_EQ(CFGetTypeID(value), CFBooleanGetTypeID());
                                    CFRelease(value);
                                },
                                ""},
                      FaultCase{"BorrowedValueUsedAfterItsDictionary",
                                [] {
                                    CFDictionaryRef dictionary = session();
                                    CFTypeRef value = locked_value(dictionary);
                                    // Nothing retained the value, so its life ends together with
                                    // the dictionary's, and the read that follows is reported even
                                    // though the value itself was never released directly.
                                    CFRelease(dictionary);
                                    CFBooleanGetValue(static_cast<CFBooleanRef>(value));
                                },
                                "CFBooleanGetValue: used after release: CFBoolean true"},
                      FaultCase{"ConstantStringReleased", [] { CFRelease(kAXTitleAttribute); },
                                "CFRelease: released a constant string nobody owns"},
                      FaultCase{"NullReleased", [] { CFRelease(nullptr); }, "CFRelease: NULL passed"},
                      FaultCase{"PointerNeverHandedOut",
                                [] {
                                    int local = 0;
                                    CFGetTypeID(&local);
                                },
                                "CFGetTypeID: not an object the stand-in handed out"},
                      FaultCase{"ElementReadAsString",
                                [] {
                                    CFTypeRef window = focused_window();
                                    CFStringGetLength(static_cast<CFStringRef>(window));
                                    CFRelease(window);
                                },
                                "CFStringGetLength: wrong type of object: AXUIElement win"},
                      FaultCase{"RunningApplicationNeverReleased", [] { workspace::copy_frontmost_application(); },
                                "leak: request 0 ended still owning NSRunningApplication 7"},
                      FaultCase{"PropertyOfAReleasedApplication",
                                [] {
                                    CFTypeRef application = workspace::copy_frontmost_application();
                                    CFRelease(application);
                                    workspace::process_identifier(application);
                                },
                                "processIdentifier: used after release: NSRunningApplication 7"}),
    [](const auto& info) { return info.param.name; });

// Ending a request does three things checked here: it records how many objects are still live,
// reports those as leaks, and moves on to the next desktop of the sequence.
TEST(StandInRequests, EndWithTheLiveCountAndMoveToTheNextDesktop) {
    // The inner braces make an array of two desktops, since their first item is not a string,
    // while the outer ones make an object with the key "sequence". Request 0 sees the full desktop
    // and request 1 the empty one.
    const Json sequence = {{"sequence", {desktop, Json::object()}}};
    StandIn standin(sequence);
    standin::World& world = standin.world();
    CFTypeRef application = workspace::copy_frontmost_application();
    EXPECT_NE(application, nullptr);
    // Ends request 0 while the application is still owned, which is what gives the live count of 1
    // and the leak.
    world.end_request();
    EXPECT_EQ(world.live(), 1);
    // An object that was reported as leaked is still valid and can be released later: the count
    // drops from 1 to 0, and no further fault is added.
    CFRelease(application);
    EXPECT_EQ(world.live(), 0);
    // The second desktop has no frontmost application.
    EXPECT_EQ(workspace::copy_frontmost_application(), nullptr);
    world.end_request();
    const auto& calls = world.calls();
    const std::vector<std::string> ends = {R"({"end":0,"live":1})", R"({"end":1,"live":0})"};
    std::vector<std::string> found;
    // The call log mixes API calls with end lines, so the end lines are picked out by their prefix
    // before their order and counts are compared.
    for (const auto& call : calls)
        if (call.starts_with("{\"end\"")) found.push_back(call);
    EXPECT_EQ(found, ends);
    ASSERT_EQ(standin.take_faults().size(), 1u);  // the leak of request 0
}

// What an attribute read answers, as the desktop file's contract says.
struct AnswerCase {
    std::string name;
    CFStringRef attribute;
    AXError error;
    std::string what;  // the value handed back, "" for none
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, FollowTheDesktopFile) {
    const AnswerCase& c = GetParam();
    StandIn standin(desktop);
    CFTypeRef window = focused_window();
    CFTypeRef value = nullptr;
    EXPECT_EQ(AXUIElementCopyAttributeValue(static_cast<AXUIElementRef>(window), c.attribute, &value), c.error);
    // A null value is described as "(unknown)", so an empty expectation in the table means that
    // nothing was handed back.
    EXPECT_EQ(standin.world().describe(value), c.what.empty() ? "(unknown)" : c.what);
    // Passing null to CFRelease is itself a fault here and would fail the test when the fixture
    // ends, hence the check.
    if (value) CFRelease(value);
    CFRelease(window);
}

INSTANTIATE_TEST_SUITE_P(
    StandIn, Answers,
    ::testing::Values(AnswerCase{"String", kAXTitleAttribute, kAXErrorSuccess, "CFString \"Notes\""},
                      AnswerCase{"Error", kAXRoleAttribute, kAXErrorCannotComplete, ""},
                      AnswerCase{"NoValue", kAXSubroleAttribute, kAXErrorSuccess, ""},
                      AnswerCase{"NumberWithFraction", kAXNumberOfCharactersAttribute, kAXErrorSuccess,
                                 "CFNumber (not integral)"},
                      AnswerCase{"Range", kAXSelectedTextRangeAttribute, kAXErrorSuccess, "AXValue range [1,2]"},
                      AnswerCase{"Point", CFSTR("AXPosition"), kAXErrorSuccess, "AXValue of type 1"},
                      AnswerCase{"Boolean", CFSTR("AXFocused"), kAXErrorSuccess, "CFBoolean true"},
                      AnswerCase{"Unlisted", kAXDocumentAttribute, kAXErrorAttributeUnsupported, ""}),
    [](const auto& info) { return info.param.name; });

// An error code does not prove that the out parameter is empty. With the switch on, the failed
// read also hands back an owned value, so callers have to release it whatever the code says.
TEST(StandInAnswers, FailedReadsHandBackAValueOnlyWhenAsked) {
    StandIn standin(desktop);
    CFTypeRef window = focused_window();
    for (const bool with_value : {false, true}) {
        standin.world().failed_reads_return_values = with_value;
        // Reset on each pass, so the null check cannot see a pointer left from the pass before.
        CFTypeRef value = nullptr;
        EXPECT_EQ(AXUIElementCopyAttributeValue(static_cast<AXUIElementRef>(window), kAXRoleAttribute, &value),
                  kAXErrorCannotComplete);
        EXPECT_EQ(value != nullptr, with_value);
        if (value) CFRelease(value);
    }
    CFRelease(window);
}

// A range given as start and length, with the answer expected for it; an empty text means no
// value, while an empty string is spelled out as CFString "".
struct RangeCase {
    std::string name;
    CFRange range;
    AXError error;
    std::string what;
    friend void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }
};

class StringForRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(StringForRange, GivesTheUnitsOfTheTextCutAtItsEnd) {
    const RangeCase& c = GetParam();
    StandIn standin(desktop);
    CFTypeRef window = focused_window();
    // The parameter has to be wrapped in an AXValue, which this test owns and releases separately
    // from the text it gets back.
    AXValueRef range = AXValueCreate(kAXValueTypeCFRange, &c.range);
    CFTypeRef text = nullptr;
    EXPECT_EQ(AXUIElementCopyParameterizedAttributeValue(static_cast<AXUIElementRef>(window),
                                                         kAXStringForRangeParameterizedAttribute, range, &text),
              c.error);
    EXPECT_EQ(standin.world().describe(text), c.what.empty() ? "(unknown)" : c.what);
    if (text) CFRelease(text);
    CFRelease(range);
    CFRelease(window);
}

// "Hello" has 5 units. Start 3 with length 10 leaves 5 - 3 = 2 units, so "lo" comes back. Start 5
// is still allowed and gives an empty string, but start 6 lies beyond the end and is an illegal
// argument.
INSTANTIATE_TEST_SUITE_P(
    StandIn, StringForRange,
    ::testing::Values(RangeCase{"Whole", CFRangeMake(0, 5), kAXErrorSuccess, "CFString \"Hello\""},
                      RangeCase{"PastTheEnd", CFRangeMake(3, 10), kAXErrorSuccess, "CFString \"lo\""},
                      RangeCase{"EmptyAtTheEnd", CFRangeMake(5, 0), kAXErrorSuccess, "CFString \"\""},
                      RangeCase{"StartingPastTheEnd", CFRangeMake(6, 1), kAXErrorIllegalArgument, ""}),
    [](const auto& info) { return info.param.name; });

// Identity comes from the element named in the desktop file, not from the pointer, so code that
// compares elements must use CFEqual.
TEST(StandInAnswers, ElementsAreEqualWhenTheyNameTheSameElement) {
    StandIn standin(desktop);
    CFTypeRef first = focused_window();
    CFTypeRef second = focused_window();
    AXUIElementRef app = AXUIElementCreateApplication(7);
    // Two reads of the same attribute hand out two objects, and each carries its own ownership.
    EXPECT_NE(first, second);
    EXPECT_TRUE(CFEqual(first, second));
    EXPECT_FALSE(CFEqual(app, first));
    EXPECT_EQ(CFHash(first), 99u);
    // All three were obtained by create or copy calls, so each needs its own release, including
    // the two that compare equal.
    for (CFTypeRef object : {first, second, static_cast<CFTypeRef>(app)}) CFRelease(object);
}

}  // namespace
}  // namespace foveal::macos::testing

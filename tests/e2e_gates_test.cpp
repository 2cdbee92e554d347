// Gates and identity, end to end: screen lock, frontmost application, login
// window, exclusion list and own process, and how the application id and name
// are derived, as foveal-sim answers them from a desktop file.
#include <optional>
#include <string>
#include <vector>

#include "e2e_runner.h"

namespace foveal::e2e {
namespace {

// The calls of a request that ends at a gate after the workspace was asked.
const Calls gate_calls = {trace::session(), trace::frontmost()};

// No Accessibility permission in these desktops: a request that passes every
// gate ends with the identity record and reason "permission". Each has a
// bundle, so that a trace shows whether it was opened.
const std::string editor =
    R"({"frontmost":{"bundleIdentifier":"org.example.NoteTaker","localizedName":"Zettel Notes",
        "processIdentifier":123,"bundleURL":"file:///Applications/NoteTaker.app/","bundle":{}}})";
// The whole trace of a request that passes every gate on `editor`.
const Calls editor_calls = {trace::session(), trace::frontmost(),
                            trace::open_bundle("file:///Applications/NoteTaker.app/"), trace::info("CFBundleURLTypes"),
                            trace::trusted()};
constexpr const char* editor_passes =
    R"({"appId":"org.example.NoteTaker","appName":"Zettel Notes","browser":false,"pid":123,"reason":"permission"})";

std::string locked_editor() {
    return R"({"session":{"CGSSessionScreenIsLocked":true},)" + std::string(editor).substr(1);
}
std::string editor_with_session(const std::string& session) {
    return R"({"session":)" + session + "," + std::string(editor).substr(1);
}

constexpr const char* login_by_id =
    R"({"frontmost":{"bundleIdentifier":"com.apple.loginwindow","localizedName":"loginwindow",
        "processIdentifier":99,"bundleURL":"file:///System/Library/CoreServices/loginwindow.app/","bundle":{}}})";
constexpr const char* login_by_executable =
    R"({"frontmost":{"executableURL":"file:///System/Library/CoreServices/loginwindow.app/Contents/MacOS/com.apple.loginwindow",
        "processIdentifier":99,"bundleURL":"file:///System/Library/CoreServices/loginwindow.app/","bundle":{}}})";

const std::vector<Case> gates_screen_lock_and_frontmost =
    table("GatesScreenLockAndFrontmost",
          {// The lock comes first: the request is not looked at and the workspace
           // is not asked.
           Case{"LockedEmptyRequest", locked_editor(), "{}", R"({"reason":"locked"})", Calls{trace::session()}},
           Case{"LockedExcludingRequest", locked_editor(), R"({"excludedApps":["org.example.notetaker"]})",
                R"({"reason":"locked"})", Calls{trace::session()}},
           Case{"LockedOwnProcessIdentityOnly", locked_editor(), R"({"ownPid":123,"identityOnly":true})",
                R"({"reason":"locked"})", Calls{trace::session()}},
           Case{"LockedWithoutFrontmost", R"({"session":{"CGSSessionScreenIsLocked":true}})", "{}",
                R"({"reason":"locked"})", Calls{trace::session()}},
           Case{"NoSession", editor, "{}", editor_passes, editor_calls},
           Case{"SessionWithoutLockKey", editor_with_session("{}"), "{}", editor_passes, std::nullopt},
           Case{"SessionWithOtherKeysOnly", editor_with_session(R"({"kCGSSessionOnConsoleKey":true})"), "{}",
                editor_passes, std::nullopt},
           Case{"LockValueNumberOne", editor_with_session(R"({"CGSSessionScreenIsLocked":1})"), "{}", editor_passes,
                std::nullopt},
           Case{"LockValueStringTrue", editor_with_session(R"({"CGSSessionScreenIsLocked":"true"})"), "{}",
                editor_passes, std::nullopt},
           Case{"LockValueList", editor_with_session(R"({"CGSSessionScreenIsLocked":[true]})"), "{}", editor_passes,
                std::nullopt},
           Case{"LockValueFalse", editor_with_session(R"({"CGSSessionScreenIsLocked":false})"), "{}", editor_passes,
                std::nullopt},
           Case{"NoFrontmost", R"({"session":{"CGSSessionScreenIsLocked":false},"trusted":true})", "{}",
                R"({"reason":"no-window"})", gate_calls},
           Case{"NoFrontmostIdentityOnly", "{}", R"({"identityOnly":true})", R"({"reason":"no-window"})", gate_calls}});
INSTANTIATE_TEST_SUITE_P(GatesScreenLockAndFrontmost, EndToEnd, ::testing::ValuesIn(gates_screen_lock_and_frontmost),
                         CaseName{});

const std::vector<Case> gates_login_window = table(
    "GatesLoginWindow",
    {Case{"ByBundleId", login_by_id, "{}", R"({"reason":"locked"})", gate_calls},
     Case{"ByBundleIdEvenWhenExcluded", login_by_id, R"({"excludedApps":["com.apple.loginwindow","loginwindow"]})",
          R"({"reason":"locked"})", gate_calls},
     Case{"ByBundleIdEvenForOwnProcess", login_by_id, R"({"ownPid":99})", R"({"reason":"locked"})", gate_calls},
     Case{"ByExecutableFileName", login_by_executable, "{}", R"({"reason":"locked"})", gate_calls},
     Case{"ByExecutableFileNameEvenWhenExcluded", login_by_executable, R"({"excludedApps":["com.apple.loginwindow"]})",
          R"({"reason":"locked"})", gate_calls},
     // The test is exact: an id that differs in case is another application.
     Case{
         "IdInOtherCaseIsNoLoginWindow",
         R"({"frontmost":{"bundleIdentifier":"com.apple.LoginWindow","processIdentifier":99}})", "{}",
         R"({"appId":"com.apple.LoginWindow","appName":"com.apple.LoginWindow","browser":false,"pid":99,"reason":"permission"})",
         std::nullopt},
     // The executable's name counts only when there is no bundle id.
     Case{
         "ExecutableNameBehindABundleId",
         R"({"frontmost":{"bundleIdentifier":"com.example.Shell","processIdentifier":99,
                 "executableURL":"/System/Library/CoreServices/com.apple.loginwindow"}})",
         "{}",
         R"({"appId":"com.example.Shell","appName":"com.example.Shell","browser":false,"pid":99,"reason":"permission"})",
         std::nullopt}});
INSTANTIATE_TEST_SUITE_P(GatesLoginWindow, EndToEnd, ::testing::ValuesIn(gates_login_window), CaseName{});

// Both exclusion gates come before the browser classification: an excluded
// application's bundle is never opened (the trace shows only the session and
// the workspace).
const std::vector<Case> gates_exclusion = table(
    "GatesExclusion",
    {Case{"ByLowerCasedId", editor, R"({"excludedApps":["org.example.notetaker"]})", R"({"reason":"excluded"})",
          gate_calls},
     Case{"NeverByAnEntryWithCapitals", editor, R"({"excludedApps":["org.example.NoteTaker"]})", editor_passes,
          std::nullopt},
     Case{"ByLowerCasedNameWhenTheIdIsNotListed", editor, R"({"excludedApps":["com.other.app","zettel notes"]})",
          R"({"reason":"excluded"})", gate_calls},
     Case{"NeverByTheNameWithCapitals", editor, R"({"excludedApps":["Zettel Notes"]})", editor_passes, std::nullopt},
     Case{"EntriesAreNotTrimmed", editor, R"({"excludedApps":[" org.example.notetaker"]})", editor_passes,
          std::nullopt},
     Case{"EntriesMatchWholeIdsOnly", editor, R"({"excludedApps":["notetaker","zettel"]})", editor_passes,
          std::nullopt},
     Case{"AListWithANumberExcludesNothing", editor, R"({"excludedApps":["org.example.notetaker",1]})", editor_passes,
          std::nullopt},
     Case{"AStringInsteadOfAListExcludesNothing", editor, R"({"excludedApps":"org.example.notetaker"})", editor_passes,
          std::nullopt},
     Case{"NonAsciiNameLowerCased",
          R"({"frontmost":{"bundleIdentifier":"org.example.Writer","localizedName":"ÉCRIRE","processIdentifier":5,
                 "bundleURL":"/Applications/Writer.app","bundle":{}}})",
          R"({"excludedApps":["écrire"]})", R"({"reason":"excluded"})", gate_calls},
     // The executable's file name is the id when there is no bundle id.
     Case{"ByTheExecutableFileName",
          R"({"frontmost":{"executableURL":"file:///usr/local/bin/Ledger","processIdentifier":5,
                 "bundleURL":"file:///usr/local/bin/","bundle":{}}})",
          R"({"excludedApps":["ledger"]})", R"({"reason":"excluded"})", gate_calls},
     Case{"OwnProcessByInteger", editor, R"({"ownPid":123})", R"({"reason":"excluded"})", gate_calls},
     Case{"OwnProcessByIntegralNumber", editor, R"({"ownPid":123.0})", R"({"reason":"excluded"})", gate_calls},
     Case{"OwnProcessGivenAsTextIsIgnored", editor, R"({"ownPid":"123"})", editor_passes, std::nullopt},
     Case{"OwnProcessWithAFractionIsIgnored", editor, R"({"ownPid":123.5})", editor_passes, std::nullopt},
     Case{"AnotherProcessIsNotExcluded", editor, R"({"ownPid":124})", editor_passes, editor_calls},
     Case{"AnOwnPidBeyond32BitsIsIgnored", editor, R"({"ownPid":4294967419})", editor_passes, std::nullopt}});
INSTANTIATE_TEST_SUITE_P(GatesExclusion, EndToEnd, ::testing::ValuesIn(gates_exclusion), CaseName{});

// The identity record: appId from the bundle id, else the executable's file
// name, else "unknown"; appName from the localized name, else the appId. Only
// a missing value falls back: an empty text is taken as it is.
struct IdentityCase {
    std::string name;
    std::string frontmost;
    std::string reply;
    friend void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }
};

class Identity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, IsDerivedFromTheRunningApplication) {
    const IdentityCase& c = GetParam();
    // Trusted, with a readable window: identityOnly must still stop at the
    // identity record.
    const std::string desktop = R"({"trusted":true,"frontmost":)" + c.frontmost +
                                R"(,"elements":{"app":{"attributes":{"AXFocusedWindow":{"element":"win"}}},"win":{}}})";
    const Outcome out = run_desktop(desktop, {R"({"identityOnly":true})"});
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(out.replies[0], c.reply);
}

INSTANTIATE_TEST_SUITE_P(
    Fallbacks, Identity,
    ::testing::Values(
        IdentityCase{"BundleIdAndLocalizedName",
                     R"({"bundleIdentifier":"com.example.Mail","localizedName":"Mail","processIdentifier":7,
                         "executableURL":"file:///Applications/Mail.app/Contents/MacOS/Mail"})",
                     R"({"appId":"com.example.Mail","appName":"Mail","browser":false,"pid":7})"},
        IdentityCase{"ExecutableFileNameWithoutBundleId",
                     R"({"localizedName":"Tool Deluxe","processIdentifier":7,
                         "executableURL":"file:///Applications/Tool.app/Contents/MacOS/Tool"})",
                     R"({"appId":"Tool","appName":"Tool Deluxe","browser":false,"pid":7})"},
        IdentityCase{
            "PercentEscapesDecodedAndNameFallsBackToId",
            R"({"processIdentifier":7,"executableURL":"file:///Applications/My%20Tool.app/Contents/MacOS/My%20Tool"})",
            R"({"appId":"My Tool","appName":"My Tool","browser":false,"pid":7})"},
        IdentityCase{"PercentEscapedNonAsciiIsWrittenRaw",
                     R"({"processIdentifier":7,"executableURL":"file:///opt/%C3%A9diteur"})",
                     R"({"appId":"éditeur","appName":"éditeur","browser":false,"pid":7})"},
        IdentityCase{"PlainPathWithTrailingSlashes",
                     R"({"processIdentifier":7,"executableURL":"/opt/tools/sample-tool//"})",
                     R"({"appId":"sample-tool","appName":"sample-tool","browser":false,"pid":7})"},
        IdentityCase{"NeitherBundleIdNorExecutable", R"({"processIdentifier":7})",
                     R"({"appId":"unknown","appName":"unknown","browser":false,"pid":7})"},
        IdentityCase{"UnknownKeepsItsLocalizedName", R"({"localizedName":"Helper"})",
                     R"({"appId":"unknown","appName":"Helper","browser":false,"pid":0})"},
        IdentityCase{"EmptyBundleIdIsTakenUnchanged",
                     R"({"bundleIdentifier":"","localizedName":"Editor","processIdentifier":7,
                         "executableURL":"file:///Applications/Editor.app/Contents/MacOS/Editor"})",
                     R"({"appId":"","appName":"Editor","browser":false,"pid":7})"},
        IdentityCase{"EmptyBundleIdIsAlsoTheName", R"({"bundleIdentifier":"","processIdentifier":7})",
                     R"({"appId":"","appName":"","browser":false,"pid":7})"},
        IdentityCase{"EmptyLocalizedNameIsTakenUnchanged",
                     R"({"bundleIdentifier":"com.example.Mail","localizedName":"","processIdentifier":7})",
                     R"({"appId":"com.example.Mail","appName":"","browser":false,"pid":7})"},
        IdentityCase{"CaseAndNonAsciiKept",
                     R"({"bundleIdentifier":"org.Example.ÉDIT","localizedName":"Écrire ✎","processIdentifier":-3})",
                     R"({"appId":"org.Example.ÉDIT","appName":"Écrire ✎","browser":false,"pid":-3})"}),
    CaseName{});

// Exactly one reply line per request line, in order, whatever the lines hold;
// a refused line makes no platform call at all.
TEST(RequestLines, AreAnsweredOnceEachAndRefusedOnesCallNothing) {
    struct Line {
        std::string request;
        std::string reply;
    };
    const std::string unavailable = R"({"reason":"unavailable"})";
    const std::vector<Line> lines = {
        {"{}", editor_passes},
        {"[]", unavailable},
        {"", unavailable},
        {R"({"identityOnly":true})",
         R"({"appId":"org.example.NoteTaker","appName":"Zettel Notes","browser":false,"pid":123})"},
        {"not json", unavailable},
        {"{} {}", unavailable},
        {R"("org.example.notetaker")", unavailable},
        {R"({"excludedApps":["zettel notes"]})", R"({"reason":"excluded"})"},
        {"null", unavailable},
        {"   ", unavailable},
        // One byte over the size limit, though it is a valid object.
        {R"({"pad":")" + std::string(65536 - 10, 'x') + R"("})", unavailable},
        {" {}\r", editor_passes},
    };
    std::vector<std::string> requests;
    for (const Line& line : lines) requests.push_back(line.request);
    ASSERT_EQ(requests[10].size(), 65536u);

    const Outcome out = run_desktop(editor, requests);
    ASSERT_EQ(out.replies.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(out.replies[i], lines[i].reply) << "line " << i;
        if (lines[i].reply == unavailable) EXPECT_EQ(out.calls.at(i), Calls{}) << "line " << i;
        else EXPECT_FALSE(out.calls.at(i).empty()) << "line " << i;
    }
}

}  // namespace
}  // namespace foveal::e2e

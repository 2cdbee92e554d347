// Window details, end to end: identityOnly, the permission, the focused
// window, its id, title and document, and the caps on title and document.
#include <optional>
#include <string>
#include <vector>

#include "e2e_runner.h"

namespace foveal::e2e {
namespace {

// Constants in one source file are initialised from top to bottom, so these strings and the call
// lists must stay above the tables that copy them.
const std::string identity = R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412})";
const std::string no_window =
    R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412,"reason":"no-window"})";
const std::string permission =
    R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412,"reason":"permission"})";

// The reply for a window read with these keys after the identity.
std::string window_reply(std::optional<std::string> title, std::optional<std::string> url,
                         const std::string& window_id = "140737488355328") {
    // An absent title or url drops its key, while an empty string writes "title":"". The texts are
    // inserted without escaping, so they must hold no quotes, backslashes or control characters.
    std::string reply = R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412)";
    if (title) reply += R"(,"title":")" + *title + "\"";
    if (url) reply += R"(,"url":")" + *url + "\"";
    return reply + R"(,"windowId":")" + window_id + "\"}";
}
const std::string notes = "Notes.txt";
const std::string notes_url = "file:///Users/me/Notes.txt";

// Takes a prefix of the full call list, which has eleven entries; a larger count would run past
// its end.
Calls first(std::size_t count) {
    const Calls all = textedit_window_calls();
    return Calls(all.begin(), all.begin() + static_cast<long>(count));
}
const Calls identity_calls = first(4);  // up to the bundle's URL types
const Calls trust_calls = first(5);     // and the trust check
// The eighth call is the read of AXFocusedWindow, so the window's hash, title and document are not
// among these.
const Calls focused_window_calls = first(8);

// The doubled braces matter: a list of key and value pairs becomes a JSON object, while a single
// pair of braces would give an array. window_attribute("AXTitle", nullptr) yields
// {"elements":{"win":{"attributes":{"AXTitle":null}}}}.
Json window_attribute(const char* name, const Json& answer) {
    return {{"elements", {{"win", {{"attributes", {{name, answer}}}}}}}};
}
// Takes the answer in the same form, but puts it on the application element. A nullptr argument
// becomes JSON null, and {{"error", -25205}} becomes an object with one key.
Json focused_window(const Json& answer) {
    return {{"elements", {{"app", {{"attributes", {{"AXFocusedWindow", answer}}}}}}}};
}

// textedit_desktop() runs here during static initialisation, so the desktop file is read before
// any test starts. The identity cases expect four calls with and without permission, so a trust
// check made too early would show as a fifth. The text "true" does not count as the boolean: that
// request goes on to read the window.
const std::vector<Case> window_identity_and_permission = table(
    "WindowIdentityAndPermission",
    laid_over(textedit_desktop(),
              {// identityOnly stops before the trust check, with or without permission.
               Case{"IdentityOnlyWithoutPermission", untrusted, R"({"identityOnly":true})", identity, identity_calls},
               Case{"IdentityOnlyWithPermission", Json::object(), R"({"identityOnly":true})", identity, identity_calls},
               Case{"IdentityOnlyAsTextGoesOn", Json::object(), R"({"identityOnly":"true"})",
                    window_reply(notes, notes_url), textedit_window_calls()},
               Case{"IdentityOnlyFalseGoesOn", untrusted, R"({"identityOnly":false})", permission, trust_calls},
               Case{"PermissionMissing", untrusted, "{}", permission, trust_calls},
               Case{"WindowRead", Json::object(), "{}", window_reply(notes, notes_url), textedit_window_calls()}}));
// CaseName turns the name of a case into part of the test's name, so names must be unique within a
// suite and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(WindowIdentityAndPermission, EndToEnd, ::testing::ValuesIn(window_identity_and_permission),
                         CaseName{});

// The messaging timeout is set once, on the application element, before its
// first attribute is read; no window is reported unless AXFocusedWindow gives
// an element.
const std::vector<Case> window_focused_window =
    table("WindowFocusedWindow",
          laid_over(textedit_desktop(),
                    {Case{"Unsupported", focused_window({{"error", -25205}}), "{}", no_window, focused_window_calls},
                     Case{"CannotComplete", focused_window({{"error", -25204}}), "{}", no_window, focused_window_calls},
                     Case{"NoValue", focused_window(nullptr), "{}", no_window, focused_window_calls},
                     Case{"AString", focused_window({{"string", "win"}}), "{}", no_window, focused_window_calls},
                     Case{"APoint", focused_window({{"point", {0, 0}}}), "{}", no_window, focused_window_calls},
                     Case{"ARange", focused_window({{"range", {0, 1}}}), "{}", no_window, focused_window_calls},
                     Case{"NoApplicationElementEntry", {{"elements", nullptr}}, "{}", no_window, focused_window_calls},
                     // The gate for text never runs without a window.
                     Case{"NoWindowEvenWhenTextIsAllowed", focused_window(nullptr), textedit_content_request, no_window,
                          focused_window_calls}}));
// Each row above expects the read of AXFocusedWindow to be the last call, so no hash, title or
// document may be asked for after an unusable answer. A string or a point counts as unusable just
// like an error, and a desktop whose elements are null must give the same calls.
INSTANTIATE_TEST_SUITE_P(WindowFocusedWindow, EndToEnd, ::testing::ValuesIn(window_focused_window), CaseName{});

std::string repeat(std::string_view unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
}

// Title and document are independent: losing one must leave the other in the reply, and an error
// for the title must not stop the read of the document, so NoTitle expects the full call list.
// Null, an error and a value of another type all drop the key; only an empty string is kept as an
// empty title.
const std::vector<Case> window_title_and_document = table(
    "WindowTitleAndDocument",
    laid_over(textedit_desktop(),
              {Case{"NoTitle", window_attribute("AXTitle", {{"error", -25205}}), "{}",
                    window_reply(std::nullopt, notes_url), textedit_window_calls()},
               Case{"TitleWithoutValue", window_attribute("AXTitle", nullptr), "{}",
                    window_reply(std::nullopt, notes_url), std::nullopt},
               Case{"TitleNotAString", window_attribute("AXTitle", {{"number", 3}}), "{}",
                    window_reply(std::nullopt, notes_url), std::nullopt},
               Case{"TitleAnElement", window_attribute("AXTitle", {{"element", "body"}}), "{}",
                    window_reply(std::nullopt, notes_url), std::nullopt},
               Case{"EmptyTitleIsKept", window_attribute("AXTitle", {{"string", ""}}), "{}",
                    window_reply("", notes_url), std::nullopt},
               Case{"TitleWrittenRawWithSlashes", window_attribute("AXTitle", {{"string", "Drafts/2024 – été ✎"}}),
                    "{}", window_reply("Drafts/2024 – été ✎", notes_url), std::nullopt},
               Case{"NoDocument", window_attribute("AXDocument", {{"error", -25205}}), "{}",
                    window_reply(notes, std::nullopt), textedit_window_calls()},
               Case{"DocumentNotAString", window_attribute("AXDocument", {{"boolean", true}}), "{}",
                    window_reply(notes, std::nullopt), std::nullopt},
               Case{"DocumentIsNotCheckedAsAUrl", window_attribute("AXDocument", {{"string", "not a url"}}), "{}",
                    window_reply(notes, "not a url"), std::nullopt},
               Case{"NeitherTitleNorDocument",
                    {{"elements", {{"win", {{"attributes", {{"AXTitle", nullptr}, {"AXDocument", nullptr}}}}}}}},
                    "{}",
                    window_reply(std::nullopt, std::nullopt),
                    textedit_window_calls()}}));
// The title with slashes and non-ASCII characters is expected back unchanged. window_reply can
// build that line because none of those characters has to be escaped in JSON, though a writer may
// choose to escape them.
INSTANTIATE_TEST_SUITE_P(WindowTitleAndDocument, EndToEnd, ::testing::ValuesIn(window_title_and_document), CaseName{});

// Title and document are cut to 4096 characters, each an extended grapheme
// cluster however many code points it holds.
const std::vector<Case> window_caps = table(
    "WindowCaps",
    laid_over(
        textedit_desktop(),
        {Case{"TitleOf4096CharactersIsWhole", window_attribute("AXTitle", {{"string", repeat("t", 4096)}}), "{}",
              window_reply(repeat("t", 4096), notes_url), std::nullopt},
         Case{"TitleOf4097CharactersLosesItsLast", window_attribute("AXTitle", {{"string", repeat("t", 4096) + "Z"}}),
              "{}", window_reply(repeat("t", 4096), notes_url), std::nullopt},
         Case{"FlagsAreNeverSplit", window_attribute("AXTitle", {{"string", repeat("t", 4095) + "🇫🇷🇩🇪"}}), "{}",
              window_reply(repeat("t", 4095) + "🇫🇷", notes_url), std::nullopt},
         Case{"CombiningMarksStayWithTheirBase",
              window_attribute("AXTitle", {{"string", repeat("t", 4095) + "e\u0301x"}}), "{}",
              window_reply(repeat("t", 4095) + "e\u0301", notes_url), std::nullopt},
         Case{"ManyCodePointsInFewCharacters", window_attribute("AXTitle", {{"string", repeat("e\u0301", 4096)}}), "{}",
              window_reply(repeat("e\u0301", 4096), notes_url), std::nullopt},
         Case{"EmojiSequencesCountOnceEach", window_attribute("AXTitle", {{"string", repeat("👩‍💻", 4097)}}),
              "{}", window_reply(repeat("👩‍💻", 4096), notes_url), std::nullopt},
         Case{"DocumentIsCutToo", window_attribute("AXDocument", {{"string", "file:///" + repeat("d", 5000)}}), "{}",
              window_reply(notes, "file:///" + repeat("d", 4088)), std::nullopt}}));
INSTANTIATE_TEST_SUITE_P(WindowCaps, EndToEnd, ::testing::ValuesIn(window_caps), CaseName{});

// windowId is the window element's hash as unsigned decimal digits.
const std::vector<Case> window_window_id =
    table("WindowWindowId",
          laid_over(textedit_desktop(), {Case{"HashZero",
                                              {{"elements", {{"win", {{"hash", 0}}}}}},
                                              "{}",
                                              window_reply(notes, notes_url, "0"),
                                              std::nullopt},
                                         Case{"NoHashIsZero",
                                              {{"elements", {{"win", {{"hash", nullptr}}}}}},
                                              "{}",
                                              window_reply(notes, notes_url, "0"),
                                              std::nullopt},
                                         Case{"LargestHash",
                                              {{"elements", {{"win", {{"hash", 18446744073709551615ULL}}}}}},
                                              "{}",
                                              window_reply(notes, notes_url, "18446744073709551615"),
                                              std::nullopt},
                                         Case{"HashWithTopBitSet",
                                              {{"elements", {{"win", {{"hash", 9223372036854775808ULL}}}}}},
                                              "{}",
                                              window_reply(notes, notes_url, "9223372036854775808"),
                                              std::nullopt}}));
// The two large values guard the unsigned reading: 18446744073709551615 is the largest 64-bit
// number and would print as -1 if taken as signed, and 9223372036854775808 is the first with the
// top bit set and would turn negative. Their ULL suffix makes them unsigned already in the JSON
// value. A null hash gives the same "0" as a real zero.
INSTANTIATE_TEST_SUITE_P(WindowWindowId, EndToEnd, ::testing::ValuesIn(window_window_id), CaseName{});

// Nothing is kept between requests: the same window gives the same id, and a
// changed desktop is read afresh.
TEST(WindowDetails, AreReadAfreshForEveryRequest) {
    // An independent copy, so the changes below leave the first two desktops of the sequence as
    // they are.
    Json second = textedit_desktop();
    second["elements"]["win"]["hash"] = 7;
    // Replaces the whole attribute result with a new one-key object.
    second["elements"]["win"]["attributes"]["AXTitle"] = {{"string", "Other.txt"}};
    // The three desktops become a JSON array, one for each of the three requests. The first two
    // are equal, to show that the id stays the same; the third differs in hash and title, to show
    // that no earlier value is reused.
    const Json desktop = {{"sequence", {textedit_desktop(), textedit_desktop(), second}}};
    const Outcome out = run_json(desktop, {"{}", "{}", "{}"});
    // ASSERT leaves the test when the count is wrong, so the indexing below cannot run past the
    // end.
    ASSERT_EQ(out.replies.size(), 3u);
    EXPECT_EQ(out.replies[0], window_reply(notes, notes_url));
    EXPECT_EQ(out.replies[1], window_reply(notes, notes_url));
    EXPECT_EQ(out.replies[2], window_reply("Other.txt", notes_url, "7"));
    // All eleven calls are expected for each request, so a bundle lookup or trust check remembered
    // from the first would show as a shorter list. finish has already checked that there is one
    // list per request, so this loop cannot pass unnoticed on an empty result.
    for (const Calls& calls : out.calls) EXPECT_EQ(calls, textedit_window_calls());
}

}  // namespace
}  // namespace foveal::e2e

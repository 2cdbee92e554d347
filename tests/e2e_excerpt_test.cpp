// The focused text excerpt, end to end: which focused elements are read, what
// each refusal costs in platform calls, the range checks, and the byte caps of
// body (12288) and selection (4096).
#include <string>
#include <vector>

#include "e2e_support.h"

namespace foveal::e2e {
namespace {

using Calls = std::vector<std::string>;

// Calls after the application element was asked for its focused element.
namespace after {
const std::string role = trace::attribute("body", "AXRole");
const std::string subrole = trace::attribute("body", "AXSubrole");
const std::string window = trace::attribute("body", "AXWindow");
const std::string same_window = trace::equal("win");
const std::string count = trace::attribute("body", "AXNumberOfCharacters");
const std::string selected = trace::attribute("body", "AXSelectedTextRange");
}  // namespace after

// The checks that come before any text is read.
const Calls checked = {after::role, after::subrole, after::window, after::same_window, after::count};

Calls plus(Calls calls, const Calls& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}
// A text read of (location, length) as the trace shows it.
Calls read(long long location, long long length) {
    return {trace::range_value(location, length), trace::string_for_range("body", location, length)};
}
// The checks, the body read of `body_length` units, the selected range, and
// a selection read unless it is empty.
Calls captured_calls(long long body_length, long long location, long long length) {
    Calls calls = checked;
    if (body_length > 0) calls = plus(calls, read(0, body_length));
    calls.push_back(after::selected);
    if (length > 0) calls = plus(calls, read(location, length));
    return calls;
}

struct ExcerptCase {
    std::string name;
    Json patch;           // laid over the TextEdit desktop
    std::string content;  // the ContentRecord in the reply
    Calls calls;          // after the focused element was asked for
    friend void PrintTo(const ExcerptCase& c, std::ostream* os) { *os << c.name; }
};

class Excerpt : public ::testing::TestWithParam<ExcerptCase> {};

TEST_P(Excerpt, ReadsOnlyWhatItMay) {
    const ExcerptCase& c = GetParam();
    const Outcome out = run_json(textedit_with(c.patch), {textedit_content_request});
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(out.replies[0], textedit_reply(c.content));
    Calls expected = textedit_window_calls();
    expected.push_back(trace::attribute("app", "AXFocusedUIElement"));
    EXPECT_EQ(out.calls.at(0), plus(expected, c.calls));
}

Json focused(const Json& answer) {
    return {{"elements", {{"app", {{"attributes", {{"AXFocusedUIElement", answer}}}}}}}};
}
Json body_attribute(const char* name, const Json& answer) {
    return {{"elements", {{"body", {{"attributes", {{name, answer}}}}}}}};
}
// The text area holding `text`, reporting `count` characters and the selected
// range (location, length).
Json text_area(const std::string& text, long long count, long long location, long long length) {
    return {{"elements",
             {{"body",
               {{"text", text},
                {"attributes",
                 {{"AXNumberOfCharacters", {{"number", count}}},
                  {"AXSelectedTextRange", {{"range", {location, length}}}}}}}}}}};
}

const std::string hello = captured("Hello, world", "world", false);
const Calls hello_calls = captured_calls(12, 7, 5);

INSTANTIATE_TEST_SUITE_P(FocusedElement, Excerpt,
                         ::testing::Values(ExcerptCase{"Unreadable", focused({{"error", -25205}}), unsupported, {}},
                                           ExcerptCase{"NoValue", focused(nullptr), unsupported, {}},
                                           ExcerptCase{"NotAnElement", focused({{"string", "body"}}), unsupported, {}},
                                           ExcerptCase{"TheWindowItselfIsNoTextArea",
                                                       focused({{"element", "win"}}),
                                                       unsupported,
                                                       {trace::attribute("win", "AXRole")}}),
                         CaseName{});

// A rejection at the role costs exactly two attribute calls; a secure field
// is never asked for its window, count or text.
INSTANTIATE_TEST_SUITE_P(
    RoleAndSubrole, Excerpt,
    ::testing::Values(
        ExcerptCase{"RoleTextField", body_attribute("AXRole", {{"string", "AXTextField"}}), unsupported, {after::role}},
        ExcerptCase{
            "RoleInOtherCase", body_attribute("AXRole", {{"string", "axtextarea"}}), unsupported, {after::role}},
        ExcerptCase{"RoleUnreadable", body_attribute("AXRole", {{"error", -25205}}), unsupported, {after::role}},
        ExcerptCase{"RoleWithoutValue", body_attribute("AXRole", nullptr), unsupported, {after::role}},
        ExcerptCase{"RoleNotAString", body_attribute("AXRole", {{"boolean", true}}), unsupported, {after::role}},
        ExcerptCase{"SecureTextField",
                    body_attribute("AXSubrole", {{"string", "AXSecureTextField"}}),
                    unsupported,
                    {after::role, after::subrole}},
        ExcerptCase{"SubroleUnreadable", body_attribute("AXSubrole", {{"error", -25204}}), hello, hello_calls},
        ExcerptCase{"SubroleWithoutValue", body_attribute("AXSubrole", nullptr), hello, hello_calls},
        ExcerptCase{"SubroleNotAString", body_attribute("AXSubrole", {{"number", 1}}), hello, hello_calls},
        ExcerptCase{"SubroleSecureInOtherCase", body_attribute("AXSubrole", {{"string", "axsecuretextfield"}}), hello,
                    hello_calls},
        ExcerptCase{"OtherSubrole", body_attribute("AXSubrole", {{"string", "AXSearchField"}}), hello, hello_calls}),
    CaseName{});

// The text area must belong to the focused window: compared by equality, with
// no type test before.
INSTANTIATE_TEST_SUITE_P(
    WindowOfTheTextArea, Excerpt,
    ::testing::Values(ExcerptCase{"AnotherWindow",
                                  overlay(body_attribute("AXWindow", {{"element", "panel"}}),
                                          {{"elements", {{"panel", {{"hash", 9}}}}}}),
                                  unsupported,
                                  {after::role, after::subrole, after::window, after::same_window}},
                      ExcerptCase{"TheApplication",
                                  body_attribute("AXWindow", {{"element", "app"}}),
                                  unsupported,
                                  {after::role, after::subrole, after::window, after::same_window}},
                      ExcerptCase{"AStringValue",
                                  body_attribute("AXWindow", {{"string", "win"}}),
                                  unsupported,
                                  {after::role, after::subrole, after::window, after::same_window}},
                      ExcerptCase{"Unreadable",
                                  body_attribute("AXWindow", {{"error", -25205}}),
                                  unsupported,
                                  {after::role, after::subrole, after::window}},
                      ExcerptCase{"WithoutValue",
                                  body_attribute("AXWindow", nullptr),
                                  unsupported,
                                  {after::role, after::subrole, after::window}}),
    CaseName{});

INSTANTIATE_TEST_SUITE_P(
    CharacterCount, Excerpt,
    ::testing::Values(
        ExcerptCase{"Unreadable", body_attribute("AXNumberOfCharacters", {{"error", -25205}}), unsupported, checked},
        ExcerptCase{"WithoutValue", body_attribute("AXNumberOfCharacters", nullptr), unsupported, checked},
        ExcerptCase{"Negative", body_attribute("AXNumberOfCharacters", {{"number", -1}}), unsupported, checked},
        ExcerptCase{"NotAnInteger", body_attribute("AXNumberOfCharacters", {{"number", 12.5}}), unsupported, checked},
        ExcerptCase{"AString", body_attribute("AXNumberOfCharacters", {{"string", "12"}}), unsupported, checked},
        ExcerptCase{"IntegralNumber", body_attribute("AXNumberOfCharacters", {{"number", 12.0}}), hello, hello_calls},
        // An empty text costs no text call at all.
        ExcerptCase{"ZeroWithEmptySelection", text_area("", 0, 0, 0), captured("", "", false), captured_calls(0, 0, 0)},
        ExcerptCase{"ZeroWithSelectionOfOne", text_area("", 0, 0, 1), unsupported, plus(checked, {after::selected})}),
    CaseName{});

// The selected range must lie within the reported count: location and length
// at least 0, location at most the count, length at most what is left.
const std::string hundred = [] {
    std::string text;
    for (char c = 'A'; c < 'A' + 10; ++c) text += std::string(9, static_cast<char>(c + 32)) + c;
    return text;
}();
ExcerptCase valid_range(std::string name, long long location, long long length) {
    return {
        std::move(name), text_area(hundred, 100, location, length),
        captured(hundred, hundred.substr(static_cast<std::size_t>(location), static_cast<std::size_t>(length)), false),
        captured_calls(100, location, length)};
}
ExcerptCase invalid_range(std::string name, long long location, long long length) {
    return {std::move(name), text_area(hundred, 100, location, length), unsupported,
            plus(plus(checked, read(0, 100)), {after::selected})};
}

INSTANTIATE_TEST_SUITE_P(SelectedRange, Excerpt,
                         ::testing::Values(valid_range("EmptyAtTheEnd", 100, 0), valid_range("SecondHalf", 50, 50),
                                           valid_range("Whole", 0, 100), valid_range("EmptyAtTheStart", 0, 0),
                                           invalid_range("PastTheEndByOne", 100, 1),
                                           invalid_range("StartsPastTheEnd", 101, 0),
                                           invalid_range("OneTooLong", 50, 51),
                                           invalid_range("NegativeLocation", -1, 1),
                                           invalid_range("NegativeLength", 10, -1),
                                           // A selection that reaches past the text is refused whole,
                                           // not clipped.
                                           invalid_range("HugeLength", 0, 9223372036854775807LL)),
                         CaseName{});

// A failure after the body was read discards the body.
INSTANTIATE_TEST_SUITE_P(
    SelectionValue, Excerpt,
    ::testing::Values(ExcerptCase{"Unreadable", body_attribute("AXSelectedTextRange", {{"error", -25205}}), unsupported,
                                  plus(plus(checked, read(0, 12)), {after::selected})},
                      ExcerptCase{"WithoutValue", body_attribute("AXSelectedTextRange", nullptr), unsupported,
                                  plus(plus(checked, read(0, 12)), {after::selected})},
                      ExcerptCase{"APoint", body_attribute("AXSelectedTextRange", {{"point", {7, 5}}}), unsupported,
                                  plus(plus(checked, read(0, 12)), {after::selected})},
                      ExcerptCase{"ANumber", body_attribute("AXSelectedTextRange", {{"number", 7}}), unsupported,
                                  plus(plus(checked, read(0, 12)), {after::selected})},
                      // The count promises 20 characters, the text holds 12: the selection
                      // (15, 3) passes the range check and its read fails (-25201).
                      ExcerptCase{"SelectionReadFails", text_area("Hello, world", 20, 15, 3), unsupported,
                                  captured_calls(20, 15, 3)}),
    CaseName{});

// A body that cannot be read ends the capture before the selected range is
// asked for.
INSTANTIATE_TEST_SUITE_P(
    BodyRead, Excerpt,
    ::testing::Values(
        ExcerptCase{"Fails",
                    {{"elements", {{"body", {{"parameterized", {{"AXStringForRange", {{"error", -25212}}}}}}}}}},
                    unsupported,
                    plus(checked, read(0, 12))},
        ExcerptCase{"WithoutValue",
                    {{"elements", {{"body", {{"parameterized", {{"AXStringForRange", nullptr}}}}}}}},
                    unsupported,
                    plus(checked, read(0, 12))},
        ExcerptCase{"NotAString",
                    {{"elements", {{"body", {{"parameterized", {{"AXStringForRange", {{"number", 12}}}}}}}}}},
                    unsupported,
                    plus(checked, read(0, 12))},
        ExcerptCase{
            "NoTextAtAll", {{"elements", {{"body", {{"text", nullptr}}}}}}, unsupported, plus(checked, read(0, 12))}),
    CaseName{});

std::string ascii(std::size_t length, char first = 'a') {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(first + i % 26);
    return text;
}

// Body cut to 12288 UTF-8 bytes, selection to 4096; truncated tells that
// either lost something. The selected range is measured in the whole text.
INSTANTIATE_TEST_SUITE_P(
    Caps, Excerpt,
    ::testing::Values(
        ExcerptCase{"LongTextGivesItsFirst12288AndStillItsSelection",
                    text_area(ascii(15000) + "0123456789" + ascii(4990), 20000, 15000, 10),
                    captured(ascii(12288), "0123456789", true), captured_calls(12288, 15000, 10)},
        ExcerptCase{"Exactly12288AsciiIsNotTruncated", text_area(ascii(12288), 12288, 100, 10),
                    captured(ascii(12288), ascii(12288).substr(100, 10), false), captured_calls(12288, 100, 10)},
        ExcerptCase{"OneTwoByteCharacterIn12288IsTruncated", text_area("é" + ascii(12287), 12288, 1, 10),
                    captured("é" + ascii(12286), ascii(10), true), captured_calls(12288, 1, 10)},
        ExcerptCase{"SelectionOf5000GivesItsFirst4096", text_area(ascii(6000), 6000, 0, 5000),
                    captured(ascii(6000), ascii(4096), true), captured_calls(6000, 0, 4096)},
        ExcerptCase{"SelectionOfExactly4096IsNotTruncated", text_area(ascii(6000), 6000, 26, 4096),
                    captured(ascii(6000), ascii(6000).substr(26, 4096), false), captured_calls(6000, 26, 4096)},
        // The element reports more characters than its text holds.
        ExcerptCase{"ShorterTextThanCounted", text_area("Hello, world", 50, 7, 5), hello, captured_calls(50, 7, 5)},
        ExcerptCase{"ShorterTextThanCountedPastTheBodyLimit", text_area("Hello, world", 20000, 7, 5),
                    captured("Hello, world", "world", true), captured_calls(12288, 7, 5)}),
    CaseName{});

// Ranges count UTF-16 code units; an unpaired surrogate reads as U+FFFD.
Json text16(const std::vector<int>& units, long long location, long long length) {
    return {{"elements",
             {{"body",
               {{"text", nullptr},
                {"text16", units},
                {"attributes",
                 {{"AXNumberOfCharacters", {{"number", units.size()}}},
                  {"AXSelectedTextRange", {{"range", {location, length}}}}}}}}}}};
}

INSTANTIATE_TEST_SUITE_P(CodeUnits, Excerpt,
                         ::testing::Values(ExcerptCase{"UnpairedSurrogate", text16({0x48, 0xD800, 0x69}, 1, 2),
                                                       captured("H\uFFFDi", "\uFFFDi", false), captured_calls(3, 1, 2)},
                                           ExcerptCase{"SurrogatePair", text_area("a😀b", 4, 1, 2),
                                                       captured("a😀b", "😀", false), captured_calls(4, 1, 2)},
                                           ExcerptCase{"SelectionSplittingAPair", text_area("a😀b", 4, 1, 1),
                                                       captured("a😀b", "\uFFFD", false), captured_calls(4, 1, 1)}),
                         CaseName{});

}  // namespace
}  // namespace foveal::e2e

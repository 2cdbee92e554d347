// The scripted desktop as a platform: answers, trace, live count, sequence and
// reload, driven directly the way foveal drives a platform.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "platform/sim/scripted_desktop.h"

namespace foveal::sim {
namespace {

using e2e::TempDir;
using platform::Attribute;
using platform::AttributeResult;
using platform::Error;
using platform::Kind;
using platform::ParameterizedAttribute;
using platform::Range;
using platform::Role;
using platform::ScreenLock;

// The desktop of the desktop file format's own example.
const std::string example_desktop = foveal::e2e::read_text(foveal::e2e::source_path("tests/desktops/textedit.json"));

// Gives each test a folder of its own, with a desktop file, a trace and a log of diagnostics, and
// opens scripted desktops on them. A test writes a content, begins a request, asks the platform's
// questions and ends the request; then it compares the answers, the trace lines and the log.
// Objects handed out count as live until they are released, so where they go out of scope matters
// to the trace.
class ScriptedDesktopTest : public ::testing::Test {
protected:
    // Writes the content before the desktop is made, because the constructor reads the file and
    // throws if it is invalid. The trace is appended to, so a second desktop in one test adds to
    // the lines of the first.
    std::unique_ptr<ScriptedDesktop> open(const std::string& content) {
        desktop_path = dir.write("desktop.json", content);
        return std::make_unique<ScriptedDesktop>(desktop_path, trace_path, diagnostics);
    }
    // Replaces the content under the same name. An open desktop takes it up at its next
    // request_begins(), not at once.
    void rewrite(const std::string& content) { dir.write("desktop.json", content); }
    // Reads the trace afresh at each call, so it can be asked in the middle of a request.
    std::vector<std::string> trace() const { return e2e::read_lines(trace_path); }

    TempDir dir;
    std::string desktop_path;
    // Uses `dir`, so it must stay declared after it: members are initialised in the order of their
    // declaration.
    std::string trace_path = dir.path("trace.jsonl");
    // Desktops write to this stream by reference. As a member of the fixture it outlives the
    // desktops that are local to a test.
    std::ostringstream diagnostics;
};

// Gives a marker instead of failing when there is no string, so a comparison shows the marker
// beside the expected text. The text is copied, so the result may be a temporary.
std::u16string string_of(const AttributeResult& result) {
    if (!result.value || !result.value->string_value()) return u"<no string>";
    return std::u16string(*result.value->string_value());
}

TEST_F(ScriptedDesktopTest, ExampleDesktopAnswersAndTracesAsDocumented) {
    auto desktop = open(example_desktop);
    ScriptedDesktop& d = *desktop;
    // A request must begin before anything is asked, since that is when the desktop for the
    // request is chosen.
    d.request_begins();
    {
        EXPECT_EQ(d.screen_lock(), ScreenLock::unlocked);
        const auto app = d.frontmost_application();
        ASSERT_TRUE(app);
        EXPECT_EQ(app->application_id(), "com.apple.TextEdit");
        EXPECT_EQ(app->localized_name(), "TextEdit");
        EXPECT_EQ(app->executable_location(), "file:///System/Applications/TextEdit.app/Contents/MacOS/TextEdit");
        EXPECT_TRUE(app->url_schemes().empty());
        EXPECT_TRUE(d.process_trusted());
        const auto ax = d.create_application_element(app->process_identifier());
        EXPECT_EQ(d.set_messaging_timeout(*ax, 0.25f), Error::none);
        const AttributeResult window = d.copy_attribute(*ax, Attribute::focused_window);
        ASSERT_EQ(window.error, Error::none);
        ASSERT_TRUE(window.value);
        EXPECT_EQ(d.hash(*window.value), 140737488355328u);
        EXPECT_EQ(string_of(d.copy_attribute(*window.value, Attribute::title)), u"Notes.txt");
        EXPECT_EQ(string_of(d.copy_attribute(*window.value, Attribute::document)), u"file:///Users/me/Notes.txt");
        const AttributeResult body = d.copy_attribute(*ax, Attribute::focused_element);
        ASSERT_TRUE(body.value);
        EXPECT_EQ(d.role(*body.value), Role::text_area);
        const AttributeResult owner = d.copy_attribute(*body.value, Attribute::window);
        ASSERT_TRUE(owner.value);
        // The window reached through the text area and the one reached through the application are
        // separate objects for the same element, so they are compared with equal() and not by
        // address.
        EXPECT_TRUE(d.equal(*owner.value, *window.value));
        const AttributeResult count = d.copy_attribute(*body.value, Attribute::number_of_characters);
        ASSERT_TRUE(count.value);
        // "Hello, world" has 12 UTF-16 units, the same count that the range {0, 12} below covers.
        EXPECT_EQ(count.value->integer_value(), 12);
        const auto whole = d.create_range_value({0, 12});
        EXPECT_EQ(
            string_of(d.copy_parameterized_attribute(*body.value, ParameterizedAttribute::string_for_range, *whole)),
            u"Hello, world");
        const AttributeResult selected = d.copy_attribute(*body.value, Attribute::selected_range);
        ASSERT_TRUE(selected.value);
        // Units 7 to 11 of "Hello, world" are "world". The assertion must hold before the range is
        // dereferenced to build the next parameter.
        ASSERT_EQ(selected.value->range_value(), (Range{7, 5}));
        const auto part = d.create_range_value(*selected.value->range_value());
        EXPECT_EQ(
            string_of(d.copy_parameterized_attribute(*body.value, ParameterizedAttribute::string_for_range, *part)),
            u"world");
    }
    // The block above has ended, so the objects handed out in it are released before the end line
    // counts the live ones.
    d.request_ended();

    // The trace that the desktop file format documents for this request.
    const std::vector<std::string> expected =
        foveal::e2e::read_lines(foveal::e2e::source_path("tests/desktops/textedit.trace.jsonl"));
    // Compared line for line, so the order of the calls above is part of the test; one question
    // more or a swap would fail here.
    EXPECT_EQ(trace(), expected);
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(ScriptedDesktopTest, EachAttributeFormAnswersItsKind) {
    // Any attribute may hold any form; the file's keys are the attributes'
    // names. "w" lists only two.
    auto d = open(R"({"elements":{
        "app": {"attributes": {"AXFocusedWindow": {"error": -25212}, "AXTitle": null,
                               "AXDocument": {"string": "é"}, "AXFocusedUIElement": {"number": 12.0},
                               "AXWindow": {"element": "w"}, "AXNumberOfCharacters": {"range": [3, 4]},
                               "AXSelectedTextRange": {"point": [1, 2]}}},
        "w": {"attributes": {"AXTitle": {"number": 12.5}, "AXDocument": {"boolean": true}}}}})");
    d->request_begins();
    // The file has no "frontmost", and pid 0 still gives the "app" element: the element does not
    // depend on the pid passed.
    const auto app = d->create_application_element(0);
    const auto window = d->copy_attribute(*app, Attribute::window).value;
    ASSERT_TRUE(window);
    struct Case {
        const char* form;
        // A reference, so `app` and `window` must stay alive for as long as the table is used.
        const platform::Object& element;
        Attribute attribute;
        Error error;
        std::optional<Kind> kind;
    };
    // An error form is given back as the platform's error, here -25212 as no_value. A null form is
    // a success with no value, and a point is a value of kind `other`.
    const Case cases[] = {
        {"error", *app, Attribute::focused_window, Error::no_value, std::nullopt},
        {"null", *app, Attribute::title, Error::none, std::nullopt},
        {"string", *app, Attribute::document, Error::none, Kind::string},
        {"integral number", *app, Attribute::focused_element, Error::none, Kind::number},
        {"fractional number", *window, Attribute::title, Error::none, Kind::number},
        {"boolean", *window, Attribute::document, Error::none, Kind::boolean},
        {"element", *app, Attribute::window, Error::none, Kind::element},
        {"range", *app, Attribute::number_of_characters, Error::none, Kind::range},
        {"point", *app, Attribute::selected_range, Error::none, Kind::other},
    };
    for (const Case& c : cases) {
        const AttributeResult result = d->copy_attribute(c.element, c.attribute);
        EXPECT_EQ(result.error, c.error) << c.form;
        // Stops at a mismatch, so the kind is read only where both the value and the expected kind
        // exist.
        ASSERT_EQ(result.value != nullptr, c.kind.has_value()) << c.form;
        if (result.value) {
            EXPECT_EQ(result.value->kind(), *c.kind) << c.form;
        }
    }
    // "w" exists but does not list this attribute. That is an error, unlike a listed attribute
    // with a null result, which succeeds.
    const AttributeResult unlisted = d->copy_attribute(*window, Attribute::focused_window);
    EXPECT_EQ(unlisted.error, Error::attribute_unsupported);
    EXPECT_FALSE(unlisted.value);
    EXPECT_EQ(string_of(d->copy_attribute(*app, Attribute::document)), u"é");
    // 12.0 is an exact integer and is given as 12; the 12.5 asked for next is a number too, but
    // has no integer value.
    EXPECT_EQ(d->copy_attribute(*app, Attribute::focused_element).value->integer_value(), 12);
    EXPECT_EQ(d->copy_attribute(*window, Attribute::title).value->integer_value(), std::nullopt);
    EXPECT_EQ(d->copy_attribute(*app, Attribute::number_of_characters).value->range_value(), (Range{3, 4}));
    // Only range values hold a range, only strings a string.
    EXPECT_EQ(d->copy_attribute(*app, Attribute::selected_range).value->range_value(), std::nullopt);
    EXPECT_EQ(d->copy_attribute(*app, Attribute::focused_element).value->string_value(), std::nullopt);
    EXPECT_EQ(d->copy_attribute(*app, Attribute::document).value->integer_value(), std::nullopt);
}

// Without a scripted answer the range is cut from the element's text. The start may lie anywhere
// from 0 up to the end of the text itself, and a length that reaches past the end is shortened.
TEST_F(ScriptedDesktopTest, StringForRangeCutsTheScriptedText) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // Each element is reached as foveal reaches a text: as the application's
    // focused element, on a desktop of its own.
    const std::map<std::string, std::string> elements = {
        {"text", R"({"text": "Hello, world"})"},
        {"units", R"({"text16": [72, 55296, 73]})"},
        {"empty", R"({"text": ""})"},
        {"bare", R"({})"},
        {"scripted", R"({"text": "Hello", "parameterized": {"AXStringForRange": {"string": "other"}}})"},
        {"refuses", R"({"text": "Hello", "parameterized": {"AXStringForRange": {"error": -25204}}})"},
    };
    struct Case {
        const char* element;
        Range range;
        Error error;
        std::u16string text;
    };
    const Error none = Error::none;
    const Error illegal = Error::illegal_argument;
    // For the 12 units of "Hello, world", {12, 0} is the last valid start and gives an empty
    // string, while {13, 0} is illegal. {5, max} must give the 7 units that remain, so the end
    // cannot be found by adding start and length, which would overflow. A scripted answer comes
    // before any check of the range: {-1, 2} still gives "other". An element without text does not
    // support the attribute at all.
    const Case cases[] = {
        {"text", {0, 12}, none, u"Hello, world"},
        {"text", {7, 5}, none, u"world"},
        {"text", {7, 100}, none, u"world"},
        {"text", {5, max}, none, u", world"},
        {"text", {12, 0}, none, u""},
        {"text", {12, 5}, none, u""},
        {"text", {0, 0}, none, u""},
        {"text", {13, 0}, illegal, u""},
        {"text", {max, 1}, illegal, u""},
        {"text", {-1, 2}, illegal, u""},
        {"text", {2, -1}, illegal, u""},
        {"units", {1, 1}, none, std::u16string(1, char16_t(0xD800))},
        {"units", {0, 3}, none, std::u16string{u'H', char16_t(0xD800), u'I'}},
        {"empty", {0, 1}, none, u""},
        {"empty", {1, 0}, illegal, u""},
        {"bare", {0, 1}, Error::attribute_unsupported, u""},
        {"scripted", {0, 2}, none, u"other"},
        {"scripted", {-1, 2}, none, u"other"},
        {"refuses", {0, 2}, Error::failure, u""},
    };
    for (const Case& c : cases) {
        const std::string what =
            std::string(c.element) + " at " + std::to_string(c.range.location) + "," + std::to_string(c.range.length);
        // Puts the chosen body in as the element "e" and points the application's focused element
        // at it.
        auto d = open(R"({"elements":{"app":{"attributes":{"AXFocusedUIElement":{"element":"e"}}},"e":)" +
                      elements.at(c.element) + "}}");
        d->request_begins();
        const auto app = d->create_application_element(0);
        const AttributeResult element = d->copy_attribute(*app, Attribute::focused_element);
        ASSERT_TRUE(element.value) << what;
        const auto range = d->create_range_value(c.range);
        const AttributeResult result =
            d->copy_parameterized_attribute(*element.value, ParameterizedAttribute::string_for_range, *range);
        EXPECT_EQ(result.error, c.error) << what;
        // A value must come with success and with nothing else; an empty text is still a value, as
        // the {0, 0} row shows.
        ASSERT_EQ(result.value != nullptr, c.error == none) << what;
        if (result.value) {
            EXPECT_EQ(string_of(result), c.text) << what;
        }
    }
}

// The element scripts a different parameterized attribute. The range read must ignore that point
// and fall back to the element's text.
TEST_F(ScriptedDesktopTest, OtherParameterizedAttributesNeverStandInForTheRangeRead) {
    auto d = open(R"({"elements":{"app":{"text":"Hello",
        "parameterized":{"AXBoundsForRange":{"point":[1,2]}}}}})");
    d->request_begins();
    const auto app = d->create_application_element(0);
    const auto range = d->create_range_value({0, 1});
    const AttributeResult read =
        d->copy_parameterized_attribute(*app, ParameterizedAttribute::string_for_range, *range);
    ASSERT_TRUE(read.value);
    EXPECT_EQ(read.value->kind(), Kind::string);
    // Range {0, 1} of "Hello" is its first unit.
    EXPECT_EQ(string_of(read), u"H");
    // The range of the trace comes from the parameter value.
    EXPECT_EQ(
        trace().back(),
        R"({"call":"AXUIElementCopyParameterizedAttributeValue","element":"app","attribute":"AXStringForRange","range":[0,1]})");
}

// Equality goes by the element's name. "win" and "twin" share a hash and differ, while two objects
// reached through different attributes are equal because both name "win".
TEST_F(ScriptedDesktopTest, ElementsAreEqualExactlyWhenTheyNameTheSameElement) {
    auto d = open(R"({"elements":{
        "app": {"attributes": {"AXFocusedWindow": {"element": "win"}, "AXWindow": {"element": "win"},
                               "AXFocusedUIElement": {"element": "other"}, "AXDocument": {"element": "twin"},
                               "AXTitle": {"string": "win"}}},
        "win": {"hash": 18446744073709551615},
        "twin": {"hash": 18446744073709551615},
        "other": {"hash": 7}}})");
    d->request_begins();
    const auto app = d->create_application_element(1);
    const auto focused = d->copy_attribute(*app, Attribute::focused_window).value;
    const auto main = d->copy_attribute(*app, Attribute::window).value;
    const auto other = d->copy_attribute(*app, Attribute::focused_element).value;
    const auto twin = d->copy_attribute(*app, Attribute::document).value;
    // A string whose text is the same as an element's name. It must not pass for that element, so
    // equal() has to look at the kind of the value too.
    const auto title = d->copy_attribute(*app, Attribute::title).value;
    ASSERT_TRUE(focused && main && other && twin && title);
    EXPECT_TRUE(d->equal(*main, *focused));
    EXPECT_FALSE(d->equal(*other, *focused));
    // Equal hashes do not make the same element.
    EXPECT_FALSE(d->equal(*twin, *focused));
    EXPECT_FALSE(d->equal(*title, *focused));
    EXPECT_FALSE(d->equal(*app, *focused));
    EXPECT_EQ(d->hash(*focused), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(d->hash(*other), 7u);
    EXPECT_EQ(d->hash(*app), 0u);
    const std::vector<std::string> lines = trace();
    // CFEqual names the element compared with, the second argument.
    EXPECT_EQ(lines.at(lines.size() - 4), R"({"call":"CFEqual","element":"win"})");
    EXPECT_EQ(lines.at(lines.size() - 3), R"({"call":"CFHash","element":"win"})");
}

TEST_F(ScriptedDesktopTest, WithoutAnAppEntryTheApplicationElementSupportsNothing) {
    auto d = open(R"({"elements":{"win":{"hash":3,"text":"x"}}})");
    d->request_begins();
    const auto app = d->create_application_element(412);
    EXPECT_EQ(app->kind(), Kind::element);
    // "win" does have an entry, but the application element takes nothing from it.
    EXPECT_EQ(d->copy_attribute(*app, Attribute::focused_window).error, Error::attribute_unsupported);
    const auto range = d->create_range_value({0, 1});
    EXPECT_EQ(d->copy_parameterized_attribute(*app, ParameterizedAttribute::string_for_range, *range).error,
              Error::attribute_unsupported);
    EXPECT_EQ(d->hash(*app), 0u);
    // The pid in the trace is the one the caller passed; the file holds no pid at all.
    EXPECT_EQ(trace().at(0), R"({"call":"AXUIElementCreateApplication","pid":412})");
}

// The session and the bundle are read as macOS reads them, and traced as
// macOS is asked: a null entry is no entry.
TEST_F(ScriptedDesktopTest, SessionAndBundleAreReadByMacOSRules) {
    auto d = open(R"({"session": {"CGSSessionScreenIsLocked": 1, "Gone": null},
        "frontmost": {"bundleURL": "file:///Apps/Edit.app/",
                      "bundle": {"CFBundleURLTypes": [{"CFBundleURLSchemes": ["edit"]}, {"CFBundleURLSchemes": null}],
                                 "Gone": null}}})");
    d->request_begins();
    // The entry is the number 1, not a boolean, so the lock state is unknown and not locked.
    EXPECT_EQ(d->screen_lock(), ScreenLock::unknown);
    const auto app = d->frontmost_application();
    ASSERT_TRUE(app);
    // The second type has null schemes, which count as no entry; it adds nothing and does not
    // spoil the scheme of the first.
    EXPECT_EQ(app->url_schemes(), std::vector<std::string>{"edit"});
    const std::vector<std::string> expected = {
        R"({"call":"CGSessionCopyCurrentDictionary"})",
        R"({"call":"frontmostApplication"})",
        R"({"call":"NSBundle.initWithURL","url":"file:///Apps/Edit.app/"})",
        R"({"call":"objectForInfoDictionaryKey","key":"CFBundleURLTypes"})",
    };
    EXPECT_EQ(trace(), expected);

    // The request before was not ended. Beginning another is enough to have the new content read.
    rewrite(R"({"session": {"CGSSessionScreenIsLocked": null}})");
    d->request_begins();
    EXPECT_EQ(d->screen_lock(), ScreenLock::unknown);
    rewrite(R"({"session": {"CGSSessionScreenIsLocked": true, "Other": 1}})");
    d->request_begins();
    // A real true gives locked, and the other key in the session makes no difference.
    EXPECT_EQ(d->screen_lock(), ScreenLock::locked);
}

// Without a bundle location no bundle is opened; without a bundle there
// nothing is asked of it.
TEST_F(ScriptedDesktopTest, NoSchemesWithoutBothBundleAndLocation) {
    struct Case {
        const char* frontmost;
        std::vector<std::string> calls;
    };
    // With a location but no bundle, opening is tried and traced and then nothing more is asked.
    // With a bundle but no location there is not even the attempt, so its "http" scheme must not
    // appear.
    const Case cases[] = {
        {R"({"bundleURL": "/Apps/A.app"})", {R"({"call":"NSBundle.initWithURL","url":"/Apps/A.app"})"}},
        {R"({"bundleURL": "/Apps/A.app", "bundle": null})", {R"({"call":"NSBundle.initWithURL","url":"/Apps/A.app"})"}},
        {R"({"bundle": {"CFBundleURLTypes": [{"CFBundleURLSchemes": ["http"]}]}})", {}},
    };
    for (const Case& c : cases) {
        // The trace is appended to, so the lines of the round before have to go. That round's
        // desktop was local to the loop body and no longer exists here.
        std::filesystem::remove(trace_path);
        auto d = open(std::string(R"({"frontmost":)") + c.frontmost + "}");
        d->request_begins();
        const auto app = d->frontmost_application();
        ASSERT_TRUE(app) << c.frontmost;
        EXPECT_TRUE(app->url_schemes().empty()) << c.frontmost;
        auto calls = trace();
        // frontmost_application() is the first call of the request, so its line is the first;
        // taking it off leaves the calls made by url_schemes().
        calls.erase(calls.begin());  // frontmostApplication
        EXPECT_EQ(calls, c.calls) << c.frontmost;
    }
    // An empty object is a valid desktop file, with no application, an unknown lock state and no
    // trust.
    auto none = open("{}");
    none->request_begins();
    EXPECT_FALSE(none->frontmost_application());
    EXPECT_EQ(none->screen_lock(), ScreenLock::unknown);
    EXPECT_FALSE(none->process_trusted());
}

// Each object handed to the caller is counted until its owner lets go of it. The end line reports
// the count, which is how a leaked object would show in a trace.
TEST_F(ScriptedDesktopTest, CountsObjectsHandedOutUntilReleased) {
    auto d = open(example_desktop);
    d->request_begins();
    auto app = d->frontmost_application();
    auto ax = d->create_application_element(412);
    auto window = d->copy_attribute(*ax, Attribute::focused_window).value;
    auto body = d->copy_attribute(*ax, Attribute::focused_element).value;
    auto range = d->create_range_value({0, 5});
    auto text = d->copy_parameterized_attribute(*body, ParameterizedAttribute::string_for_range, *range).value;
    // Answers without a value hand out nothing, and neither do the reads
    // that keep what they read.
    EXPECT_FALSE(d->copy_attribute(*body, Attribute::title).value);
    EXPECT_EQ(d->role(*body), Role::text_area);
    EXPECT_TRUE(app->url_schemes().empty());
    EXPECT_EQ(d->screen_lock(), ScreenLock::unlocked);
    // The six are the application, its element, the window, the body, the range and the text.
    EXPECT_EQ(d->live_objects(), 6);

    app.reset();
    text.reset();
    range.reset();
    body.reset();
    ax.reset();
    // Five of the six have been released, in an order unlike that of their creation; the window is
    // left.
    EXPECT_EQ(d->live_objects(), 1);
    // Ends the request with the window still held, so this end line must say 1. Ending a request
    // does not reset the count: the window is released only afterwards, and the next end line says
    // 0.
    d->request_ended();
    window.reset();
    EXPECT_EQ(d->live_objects(), 0);
    d->request_begins();
    d->request_ended();
    const std::vector<std::string> lines = trace();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], R"({"end":0,"live":1})");
    EXPECT_EQ(lines.back(), R"({"end":1,"live":0})");
}

// The objects are owned by the caller and may be released after the desktop. They have to keep
// alive what they read from and must not reach back into a desktop that is gone.
TEST_F(ScriptedDesktopTest, ObjectsOutliveTheDesktopThatMadeThem) {
    auto d = open(example_desktop);
    d->request_begins();
    auto app = d->frontmost_application();
    auto ax = d->create_application_element(412);
    auto window = d->copy_attribute(*ax, Attribute::focused_window).value;
    // Destroys the desktop while `app`, `ax` and `window` are still held.
    d.reset();
    ASSERT_TRUE(app && window);
    EXPECT_EQ(app->application_id(), "com.apple.TextEdit");
    EXPECT_TRUE(app->url_schemes().empty());
    EXPECT_EQ(window->kind(), Kind::element);
}

TEST_F(ScriptedDesktopTest, RequestNumberPicksTheDesktopOfTheSequence) {
    auto d = open(R"({"sequence":[{"trusted":false,"frontmost":{"processIdentifier":10}},
                                  {"trusted":true,"frontmost":{"processIdentifier":11}},
                                  {"frontmost":{"processIdentifier":12}}]})");
    const std::int32_t pids[] = {10, 11, 12, 12, 12};
    // The third desktop does not mention "trusted", so it is false there. Each desktop stands
    // alone and does not inherit the true of the one before.
    const bool trusted[] = {false, true, false, false, false};
    for (int request = 0; request < 5; ++request) {
        d->request_begins();
        EXPECT_EQ(d->frontmost_application()->process_identifier(), pids[request]) << request;
        EXPECT_EQ(d->process_trusted(), trusted[request]) << request;
        d->request_ended();
    }
    std::vector<std::string> ends;
    for (const std::string& line : trace())
        if (line.rfind(R"({"end":)", 0) == 0) ends.push_back(line);
    // The numbers go on through 3 and 4, though the desktop stays the last one: they count
    // requests, not desktops.
    const std::vector<std::string> expected = {
        R"({"end":0,"live":0})", R"({"end":1,"live":0})", R"({"end":2,"live":0})",
        R"({"end":3,"live":0})", R"({"end":4,"live":0})",
    };
    EXPECT_EQ(ends, expected);
}

TEST_F(ScriptedDesktopTest, RewrittenFileIsReadBeforeTheNextRequest) {
    auto d = open(R"({"frontmost":{"processIdentifier":1},
                      "elements":{"app":{"attributes":{"AXTitle":{"string":"first"},
                                                       "AXFocusedWindow":{"element":"win"}}},
                                  "win":{"hash":5}}})");
    d->request_begins();
    EXPECT_EQ(d->frontmost_application()->process_identifier(), 1);
    // Held across the rewrite on purpose, to see which file it answers from later.
    const auto old_app = d->create_application_element(1);
    d->request_ended();

    // A file of another size, so that the change shows whatever the clock's resolution.
    rewrite(R"({"frontmost":{"processIdentifier":22}, "trusted": true})");
    d->request_begins();
    EXPECT_EQ(d->frontmost_application()->process_identifier(), 22);
    EXPECT_TRUE(d->process_trusted());
    // What was handed out before still answers from the file it came from.
    EXPECT_EQ(string_of(d->copy_attribute(*old_app, Attribute::title)), u"first");
    const auto old_window = d->copy_attribute(*old_app, Attribute::focused_window).value;
    ASSERT_TRUE(old_window);
    // The new file has no elements, so a hash of 5 can only come from the old one. The window was
    // asked for after the rewrite, so what an old object hands out stays with the old file too.
    EXPECT_EQ(d->hash(*old_window), 5u);
    // A fresh application element belongs to the new file, which gives it no title.
    EXPECT_EQ(d->copy_attribute(*d->create_application_element(22), Attribute::title).error,
              Error::attribute_unsupported);
    d->request_ended();

    // Requests are counted since start, not since the file was read.
    rewrite(R"({"sequence":[{"frontmost":{"processIdentifier":100}},{"frontmost":{"processIdentifier":101}},
                            {"frontmost":{"processIdentifier":102}},{"frontmost":{"processIdentifier":103}}]})");
    d->request_begins();
    // This is the third request since the desktop was opened, number 2, so it takes the third
    // entry. Counting again from the rewrite would give 100.
    EXPECT_EQ(d->frontmost_application()->process_identifier(), 102);
    d->request_ended();
    EXPECT_EQ(diagnostics.str(), "");
}

// Once a desktop is running, a bad file does not throw. The desktop answers as if the file were
// empty, says why once, and recovers when the file is valid again.
TEST_F(ScriptedDesktopTest, InvalidRewriteEmptiesTheDesktopAndIsReportedOnce) {
    using namespace std::string_literals;
    struct Case {
        std::string content;
        std::string problem;  // the error line after "foveal-sim: FILE: "
    };
    // The deep session has a head of 16 bytes that opens 2 levels, so level 513 begins at byte 16
    // + 511 = 527.
    const Case cases[] = {
        {R"({"trusted": "yes"})", "trusted: expected true or false"},
        {R"({"frontmost":{"processIdentifier":1e400}})",
         "frontmost.processIdentifier: number overflow parsing '1e400'"},
        {R"({"session":{"x":)" + std::string(20000, '[') + std::string(20000, ']') + "}}",
         "invalid JSON at byte 527: nested deeper than 512 levels"},
        {"{\"trusted\":true}\0garbage"s, "invalid JSON at byte 17: unexpected NUL byte"},
    };
    // Starts from a valid file, because an invalid one at the start is refused by the constructor.
    auto d = open(example_desktop);
    d->request_begins();
    d->request_ended();
    for (const Case& c : cases) {
        // The stream gathers text, so it is emptied to compare the report of this case alone.
        diagnostics.str("");
        rewrite(c.content);
        // Three requests on the same bad file must leave a single line in the log, so the file's
        // state has to be remembered between requests.
        for (int request = 0; request < 3; ++request) {
            d->request_begins();
            EXPECT_EQ(d->screen_lock(), ScreenLock::unknown) << c.problem;
            EXPECT_FALSE(d->frontmost_application()) << c.problem;
            EXPECT_FALSE(d->process_trusted()) << c.problem;
            const auto app = d->create_application_element(412);
            EXPECT_EQ(d->copy_attribute(*app, Attribute::focused_window).error, Error::attribute_unsupported)
                << c.problem;
            d->request_ended();
        }
        EXPECT_EQ(diagnostics.str(), "foveal-sim: " + desktop_path + ": " + c.problem + "\n");

        rewrite(example_desktop);
        d->request_begins();
        // The example desktop is trusted and the emptied one is not, so true shows that the valid
        // content was taken up again.
        EXPECT_TRUE(d->process_trusted()) << c.problem;
        d->request_ended();
    }

    diagnostics.str("");
    // A file that is gone is treated like an invalid one: the desktop is empty, and the second
    // request does not repeat the report.
    std::filesystem::remove(desktop_path);
    d->request_begins();
    EXPECT_FALSE(d->frontmost_application());
    d->request_begins();
    EXPECT_EQ(diagnostics.str(), "foveal-sim: " + desktop_path + ": cannot read: No such file or directory\n");
}

TEST_F(ScriptedDesktopTest, ValuesNestedToTheLimitAreRead) {
    // Arrays down to level 511 in the session and to level 512 in the bundle,
    // the deepest a desktop file may go, beside the values that tell.
    const auto deep = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // The session object is level 2, and 509 arrays below it reach level 511. In the bundle the
    // object inside "CFBundleURLTypes" is level 5, and 507 arrays reach level 512.
    auto d = open(
        R"({"session":{"CGSSessionScreenIsLocked":true,"Deep":)" + deep(509) +
        R"(},"frontmost":{"bundleURL":"/A.app","bundle":{"CFBundleURLTypes":[{"CFBundleURLSchemes":["a"],"Deep":)" +
        deep(507) + "}]}}}");
    // The second request meets an unchanged file, so the deep values must serve more than once.
    for (int request = 0; request < 2; ++request) {
        d->request_begins();
        EXPECT_EQ(d->screen_lock(), ScreenLock::locked);
        EXPECT_EQ(d->frontmost_application()->url_schemes(), std::vector<std::string>{"a"});
        d->request_ended();
    }
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(ScriptedDesktopTest, InvalidFirstFileIsRefusedBeforeAnyTrace) {
    // Does not go through open(), so that the constructor runs inside the try block.
    desktop_path = dir.write("desktop.json", R"({"elements":{"w":{"hash":-1}}})");
    try {
        ScriptedDesktop d(desktop_path, trace_path, diagnostics);
        ADD_FAILURE() << "accepted an invalid desktop file";
    } catch (const DesktopFileError& error) {
        EXPECT_EQ(error.place(), "elements.w.hash");
    }
    // The desktop file has to be read before the trace is opened; the other order would leave an
    // empty trace behind a failed start.
    EXPECT_FALSE(std::filesystem::exists(trace_path));
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(ScriptedDesktopTest, TraceIsAppendedToWhatTheFileHolds) {
    // The stream is a temporary, closed at the end of this statement, so the line is in the file
    // before the desktop opens it to append.
    std::ofstream(trace_path) << "earlier line\n";
    auto d = open("{}");
    d->request_begins();
    d->process_trusted();
    d->request_ended();
    const std::vector<std::string> expected = {"earlier line", R"({"call":"AXIsProcessTrusted"})",
                                               R"({"end":0,"live":0})"};
    EXPECT_EQ(trace(), expected);
}

}  // namespace
}  // namespace foveal::sim

// The desktop file model: what a desktop file may say, and where an invalid
// one is said to be wrong.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/desktop.h"

namespace foveal::sim {
namespace {

// Parses a desktop content under the fixed name "d.json", the name that the expected error lines
// carry. Tests of refusals go through error_of(), which turns a thrown DesktopFileError into a
// value to inspect, while tests of accepted contents keep the returned DesktopFile and look into
// its desktops. Nothing is shared between tests, so a content says all that its result depends on.
DesktopFile read(const std::string& content) { return read_desktop(content, "d.json"); }

// The error a content gives, or nothing when the content is accepted.
std::optional<DesktopFileError> error_of(const std::string& content) {
    // Only DesktopFileError is turned into a value. An exception of another type leaves this
    // function and fails the running test, so a parser exception that slips through untranslated
    // is not mistaken for a proper refusal.
    try {
        read(content);
    } catch (const DesktopFileError& error) {
        // The error is copied into the optional, so its place and problem can still be read after
        // the handler has ended.
        return error;
    }
    return std::nullopt;
}

// The answer returned lies inside `file`, so the caller must keep the file in a variable; a
// temporary would leave the reference dangling. Only the first desktop is looked at, and a name
// that does not exist throws from at() instead of yielding an empty answer.
const AttributeAnswer& attribute(const DesktopFile& file, const std::string& element, const std::string& name) {
    return file.desktops.at(0).elements.at(element).attributes.at(name);
}

// `levels` levels of arrays and objects in all: `head`, which opens
// `head_levels` of them, then arrays down to the last level, then `tail`.
std::string nested(const std::string& head, std::size_t head_levels, std::size_t levels, const std::string& tail) {
    // `levels` must not be below `head_levels`: both are unsigned, so the difference would wrap to
    // a huge count. With a head that opens 2 levels and 512 levels in all, 510 brackets open and
    // 510 close, and the innermost array is empty.
    return head + std::string(levels - head_levels, '[') + std::string(levels - head_levels, ']') + tail;
}

// How many levels of arrays deep a value is, found without recursion.
std::size_t array_depth(const nlohmann::json& value) {
    std::size_t depth = 0;
    const nlohmann::json* level = &value;
    // Walks down the first item of each array through a pointer, so nothing is copied. [[[]]]
    // counts 1, 2, 3 and stops at the empty array; [1,2] counts 1 and stops at the number.
    while (level->is_array()) {
        ++depth;
        // An empty array has no front(), so the walk must end here, after that array has been
        // counted.
        if (level->empty()) break;
        level = &level->front();
    }
    return depth;
}

TEST(DesktopFileErrors, NameThePlaceOfTheFault) {
    // `content` owns its text because many rows are joined from a shared head and a tail; `place`
    // is a plain literal.
    struct Case {
        std::string content;
        const char* place;
    };
    // Opens four objects, so a row that adds one attribute result ends with four more closing
    // braces than the result itself needs.
    const std::string win = R"({"elements":{"win":{"attributes":{"AXTitle":)";
    // Opens two objects, so what follows is the whole value of the element "body" and then two
    // closing braces.
    const std::string body = R"({"elements":{"body":)";
    // The rows fix which part gets the blame. A value of the wrong type or range is named itself,
    // an unknown key by that key, and a list item by its index, as in range.1. A result with no
    // form or with two forms is blamed on the attribute, since neither key alone is wrong, while
    // text beside text16 is blamed on text16. The integer limits are tried one step outside:
    // 2147483648 is 2^31, 9223372036854775808 is 2^63 and 18446744073709551616 is 2^64.
    const Case cases[] = {
        {"[]", "top level"},
        {R"({"colour":1})", "colour"},
        {R"({"session":true})", "session"},
        {R"({"trusted":1})", "trusted"},
        {R"({"frontmost":[]})", "frontmost"},
        {R"({"frontmost":{"pid":1}})", "frontmost.pid"},
        {R"({"frontmost":{"bundleIdentifier":5}})", "frontmost.bundleIdentifier"},
        {R"({"frontmost":{"executableURL":true}})", "frontmost.executableURL"},
        {R"({"frontmost":{"localizedName":[]}})", "frontmost.localizedName"},
        {R"({"frontmost":{"bundleURL":1}})", "frontmost.bundleURL"},
        {R"({"frontmost":{"bundle":[]}})", "frontmost.bundle"},
        {R"({"frontmost":{"processIdentifier":2147483648}})", "frontmost.processIdentifier"},
        {R"({"frontmost":{"processIdentifier":-2147483649}})", "frontmost.processIdentifier"},
        {R"({"frontmost":{"processIdentifier":412.5}})", "frontmost.processIdentifier"},
        {R"({"frontmost":{"processIdentifier":2147483648.0}})", "frontmost.processIdentifier"},
        // Numbers past the range of a double.
        {R"({"frontmost":{"processIdentifier":1e400}})", "frontmost.processIdentifier"},
        {R"({"frontmost":{"processIdentifier":-1e400}})", "frontmost.processIdentifier"},
        {R"({"frontmost":{"processIdentifier":1)" + std::string(400, '0') + "}}", "frontmost.processIdentifier"},
        {R"({"frontmost":{"bundle":{"K":[0,1e400]}}})", "frontmost.bundle.K.1"},
        {R"({"session":{"a":{"b":1e400}}})", "session.a.b"},
        {R"({"session":{"a.b":1e400}})", R"(session["a.b"])"},
        {R"({"sequence":[{},{"session":{"x":1e400}}]})", "sequence.1.session.x"},
        {"1e400", "top level"},
        {R"({"frontmost":{"processIdentifier":"412"}})", "frontmost.processIdentifier"},
        {R"({"elements":[]})", "elements"},
        {R"({"elements":{"win":5}})", "elements.win"},
        {R"({"elements":{"win":{"title":"x"}}})", "elements.win.title"},
        {R"({"elements":{"win":{"hash":-1}}})", "elements.win.hash"},
        {R"({"elements":{"win":{"hash":18446744073709551616}}})", "elements.win.hash"},
        {R"({"elements":{"win":{"hash":1.5}}})", "elements.win.hash"},
        {R"({"elements":{"win":{"hash":-1.0}}})", "elements.win.hash"},
        // 2^64, just past the range.
        {R"({"elements":{"win":{"hash":1.8446744073709552e19}}})", "elements.win.hash"},
        {R"({"elements":{"win":{"attributes":[]}}})", "elements.win.attributes"},
        {(win + R"("Notes"}}}})"), "elements.win.attributes.AXTitle"},
        {(win + R"({}}}}})"), "elements.win.attributes.AXTitle"},
        {(win + R"({"string":"a","number":1}}}}})"), "elements.win.attributes.AXTitle"},
        {(win + R"({"strin":"a"}}}}})"), "elements.win.attributes.AXTitle.strin"},
        {(win + R"({"string":1}}}}})"), "elements.win.attributes.AXTitle.string"},
        {(win + R"({"error":0}}}}})"), "elements.win.attributes.AXTitle.error"},
        {(win + R"({"error":2147483648}}}}})"), "elements.win.attributes.AXTitle.error"},
        {(win + R"({"error":-25205.5}}}}})"), "elements.win.attributes.AXTitle.error"},
        {(win + R"({"error":-0.0}}}}})"), "elements.win.attributes.AXTitle.error"},
        {(win + R"({"number":1e400}}}}})"), "elements.win.attributes.AXTitle.number"},
        {(win + R"({"number":"1"}}}}})"), "elements.win.attributes.AXTitle.number"},
        {(win + R"({"boolean":1}}}}})"), "elements.win.attributes.AXTitle.boolean"},
        {(win + R"({"element":"nowhere"}}}}})"), "elements.win.attributes.AXTitle.element"},
        {(win + R"({"element":7}}}}})"), "elements.win.attributes.AXTitle.element"},
        {(win + R"({"range":[1]}}}}})"), "elements.win.attributes.AXTitle.range"},
        {(win + R"({"range":[1,"a"]}}}}})"), "elements.win.attributes.AXTitle.range.1"},
        {(win + R"({"range":[1.5,2]}}}}})"), "elements.win.attributes.AXTitle.range.0"},
        {(win + R"({"range":[0,9223372036854775808]}}}}})"), "elements.win.attributes.AXTitle.range.1"},
        {(win + R"({"range":[0,9.3e18]}}}}})"), "elements.win.attributes.AXTitle.range.1"},
        {(win + R"({"point":[1,2,3]}}}}})"), "elements.win.attributes.AXTitle.point"},
        {(win + R"({"point":[1,"y"]}}}}})"), "elements.win.attributes.AXTitle.point.1"},
        {(body + R"({"text":5}}})"), "elements.body.text"},
        {(body + R"({"text16":"abc"}}})"), "elements.body.text16"},
        {(body + R"({"text16":[72,65536]}}})"), "elements.body.text16.1"},
        {(body + R"({"text16":[-1]}}})"), "elements.body.text16.0"},
        {(body + R"({"text16":[65536.0]}}})"), "elements.body.text16.0"},
        {(body + R"({"text16":[104,0.5]}}})"), "elements.body.text16.1"},
        {(body + R"({"text":"a","text16":[97]}}})"), "elements.body.text16"},
        {(body + R"({"parameterized":{"AXStringForRange":{"error":0}}}}})"),
         "elements.body.parameterized.AXStringForRange.error"},
        {(body + R"({"parameterized":{"AXBoundsForRange":{"element":"x"}}}}})"),
         "elements.body.parameterized.AXBoundsForRange.element"},
        // A null element is absent, so nothing may refer to it.
        {R"({"elements":{"gone":null,"a":{"attributes":{"X":{"element":"gone"}}}}})",
         "elements.a.attributes.X.element"},
        {R"({"sequence":[]})", "sequence"},
        {R"({"sequence":{}})", "sequence"},
        {R"({"sequence":[{},5]})", "sequence.1"},
        {R"({"sequence":[{}],"trusted":true})", "trusted"},
        {R"({"sequence":[{"sequence":[{}]}]})", "sequence.0.sequence"},
        {R"({"sequence":[{},{"frontmost":{"processIdentifier":"x"}}]})", "sequence.1.frontmost.processIdentifier"},
        // Each desktop of a sequence has elements of its own.
        {R"({"sequence":[{"elements":{"w":{}}},{"elements":{"a":{"attributes":{"X":{"element":"w"}}}}}]})",
         "sequence.1.elements.a.attributes.X.element"},
        // Keys other than plain names are quoted, so that a place is one line
        // and names one part of the file.
        {R"({"elements":{"a\nb":{"bad":1}}})", R"(elements["a\nb"].bad)"},
        {R"({"elements":{"win.1":{"attributes":{"AXTitle":5}}}})", R"(elements["win.1"].attributes.AXTitle)"},
        {R"({"elements":{"":{"bad":1}}})", R"(elements[""].bad)"},
        {R"({"elements":{"a\"b\\c":{"bad":1}}})", R"(elements["a\"b\\c"].bad)"},
        {R"({"elements":{"a[0]":{"bad":1}}})", R"(elements["a[0]"].bad)"},
        {R"({"elements":{"\u0000":{"bad":1}}})", R"(elements["\u0000"].bad)"},
        {R"({"elements":{"é":{"bad":1}}})", R"(elements["é"].bad)"},
        {R"({"elements":{"w":{"attributes":{"AX Title":{"string":1}}}}})",
         R"(elements.w.attributes["AX Title"].string)"},
        {R"({"a b":1})", R"(["a b"])"},
        // Letters, digits, '_' and '-' stay as they are.
        {R"({"elements":{"Win-1_a":{"bad":1}}})", "elements.Win-1_a.bad"},
    };
    for (const Case& c : cases) {
        const auto error = error_of(c.content);
        // A content that was accepted has no error to look into. The row is recorded as a failure
        // and skipped, so the remaining rows still run and one wrong row does not hide others.
        if (!error) {
            ADD_FAILURE() << "accepted: " << c.content;
            continue;
        }
        EXPECT_EQ(error->place(), c.place) << c.content << "\n" << error->what();
        // The wording is left open here; it only has to exist. Exact lines are compared in
        // AreOneLineNamingFilePlaceAndProblem.
        EXPECT_FALSE(error->problem().empty()) << c.content;
    }
}

// Checks the whole of what(): the program's prefix, the file name, the place and the problem,
// joined by ": ". A change to any of these parts shows up here, even where place() stays the same.
TEST(DesktopFileErrors, AreOneLineNamingFilePlaceAndProblem) {
    struct Case {
        std::string content;
        std::string line;
    };
    // An element name taken from the file can turn up in the problem as well as in the place. Both
    // must escape it: the name a, newline, b is shown with a backslash and an n, or the message
    // would break into two lines.
    const Case cases[] = {
        {R"({"elements":{"app":{"attributes":{"AXFocusedWindow":{"element":"win2"}}}}})",
         "foveal-sim: d.json: elements.app.attributes.AXFocusedWindow.element: "
         "no element named \"win2\" in elements"},
        {R"({"frontmost":{"name":"x"}})", "foveal-sim: d.json: frontmost.name: unknown key"},
        {R"({"elements":{"a\nb":{"bad":1}}})", R"(foveal-sim: d.json: elements["a\nb"].bad: unknown key)"},
        {R"({"elements":{"w":{"attributes":{"X":{"element":"a\nb"}}}}})",
         R"(foveal-sim: d.json: elements.w.attributes.X.element: no element named "a\nb" in elements)"},
        // The parser's own words, without its exception prefix.
        {R"({"frontmost":{"processIdentifier":1e400}})",
         "foveal-sim: d.json: frontmost.processIdentifier: number overflow parsing '1e400'"},
    };
    for (const Case& c : cases) {
        const auto error = error_of(c.content);
        if (!error) {
            ADD_FAILURE() << "accepted: " << c.content;
            continue;
        }
        EXPECT_EQ(std::string(error->what()), c.line) << c.content;
    }
}

// Text that is not JSON has no key path to name, so the byte position takes the place's part in
// the line.
TEST(DesktopFileErrors, SyntaxErrorsGiveTheParserPosition) {
    // In turn: a value left out, no text at all, a byte that is not valid UTF-8 inside a string,
    // and a comma with nothing after it.
    const char* contents[] = {R"({"a":})", "", "{\"text\":\"\xff\"}", R"({"a":1,})"};
    for (const char* content : contents) {
        const auto error = error_of(content);
        // Stops the test if a content is accepted, because the next line reads through `error`.
        ASSERT_TRUE(error) << content;
        const std::string line = error->what();
        // rfind() with position 0 can match at the start only, so a result of 0 means that the
        // line begins with this text.
        EXPECT_EQ(line.rfind("foveal-sim: d.json: invalid JSON at byte ", 0), 0u) << line;
        // The JSON library starts its messages with its own exception name and number; none of
        // that may reach the user.
        EXPECT_EQ(line.find("json.exception"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    // Bytes are counted from 1: in {"a":} the closing brace, found where a value should be, is the
    // sixth. The loop has already asserted that this same content is refused, so the result holds
    // an error to read.
    EXPECT_EQ(error_of(R"({"a":})")->place(), "invalid JSON at byte 6");
}

// Two refusals are made in the same "invalid JSON at byte N" form as syntax errors: a NUL byte
// anywhere and nesting past the limit. When a content has more than one fault, the one that comes
// first in the text must be the one reported.
TEST(DesktopFileErrors, NulBytesAndDeepNestingAreInvalidAtTheirFirstFault) {
    using namespace std::string_literals;
    // The contents carry NUL bytes, so they are built with the s suffix, which keeps the literal's
    // full length; a conversion from a plain char pointer would stop at the first NUL and drop the
    // very part under test.
    struct Case {
        std::string content;
        std::string place;
        const char* problem;  // null: the parser's own words
    };
    const char* nul = "unexpected NUL byte";
    const char* deep = "nested deeper than 512 levels";
    // The positions can be worked out from the heads. {"trusted":true} is 16 bytes long, so a NUL
    // after it is byte 17. The head {"session":{"x": is 16 bytes and opens 2 levels, so level 513
    // is opened by the 511th bracket after it, at byte 16 + 511 = 527. The head with "colour" has
    // 10 bytes and 1 level, which gives 10 + 512 = 522.
    const Case cases[] = {
        // A NUL byte is no end of the text.
        {"{\"trusted\":true}\0garbage"s, "invalid JSON at byte 17", nul},
        {"{\"trusted\":true}\0"s, "invalid JSON at byte 17", nul},
        {"\0"s, "invalid JSON at byte 1", nul},
        {"{\"trusted\":tr\0ue}"s, "invalid JSON at byte 14", nul},
        {"{\"a\":\0}"s, "invalid JSON at byte 6", nul},
        {"{\"elements\":{\"a\0b\":{}}}"s, "invalid JSON at byte 16", nul},
        {"{\"a\":} \0"s, "invalid JSON at byte 6", nullptr},
        // The bracket that opens level 513 is where the text goes too deep.
        {nested("", 0, 513, ""), "invalid JSON at byte 513", deep},
        {nested(R"({"session":{"x":)", 2, 20000, "}}"), "invalid JSON at byte 527", deep},
        // Brackets in strings open nothing.
        {nested(R"({"session":{"a":"[{\"[","x":)", 2, 513, "}}"), "invalid JSON at byte 539", deep},
        {nested(R"({"frontmost":{"bundle":{"[{":)", 3, 600, "}}}"), "invalid JSON at byte 539", deep},
        // Depth is checked before what the values mean.
        {nested(R"({"colour":)", 1, 20000, "}"), "invalid JSON at byte 522", deep},
        {nested(R"({"sequence":[{"session":{"x":)", 4, 513, "}}]}"), "invalid JSON at byte 538", deep},
        {nested("[,", 1, 600, ""), "invalid JSON at byte 2", nullptr},
        {nested("", 0, 600, "") + "\0"s, "invalid JSON at byte 513", deep},
    };
    for (const Case& c : cases) {
        // Some contents hold about 40000 brackets, so failure messages show no more than the first
        // 60 bytes.
        const std::string shown = c.content.substr(0, 60);
        const auto error = error_of(c.content);
        if (!error) {
            ADD_FAILURE() << "accepted: " << shown;
            continue;
        }
        EXPECT_EQ(error->place(), c.place) << shown;
        // Where the parser's own words are expected, their exact text is not pinned. It is enough
        // that neither of the two fixed problems is given, which shows that the earlier syntax
        // fault won.
        if (c.problem) {
            EXPECT_EQ(error->problem(), c.problem) << shown;
        } else {
            EXPECT_EQ(error->problem().find(nul), std::string::npos) << shown;
            EXPECT_EQ(error->problem().find(deep), std::string::npos) << shown;
        }
        EXPECT_EQ(std::string(error->what()).find('\n'), std::string::npos) << shown;
    }
}

// The accepting side of the limit: 512 levels are read and kept whole, where 513 are refused. The
// depth is measured again in the result, so a value that was cut short on the way would show.
TEST(DesktopFile, KeepsValuesNestedUpToTheLimit) {
    // The rows below are built for a limit of 512. If the limit moves, the test stops here with a
    // plain reason instead of failing on depths.
    ASSERT_EQ(max_nesting, 512u);
    struct Case {
        std::string content;
        // Finds the nested value inside a desktop. It hands back a reference, so the desktop must
        // outlive the use of the result.
        std::function<const nlohmann::json&(const Desktop&)> value;
        std::size_t array_levels;
    };
    // The return type is spelled out because a lambda would otherwise return a copy. The
    // std::function that returns a reference would then refer to a temporary that is already gone.
    const auto session = [](const Desktop& d) -> const nlohmann::json& { return d.session->at("x"); };
    const auto bundle = [](const Desktop& d) -> const nlohmann::json& { return d.frontmost->bundle->at("x"); };
    // The expected depth is 512 less the levels that the head opens: 2 for the session, 3 for the
    // bundle and 4 for a session within a sequence, which leaves 510, 509 and 508 arrays.
    const Case cases[] = {
        {nested(R"({"session":{"x":)", 2, 512, "}}"), session, 510},
        {nested(R"({"frontmost":{"bundle":{"x":)", 3, 512, "}}}"), bundle, 509},
        {nested(R"({"sequence":[{"session":{"x":)", 4, 512, "}}]}"), session, 508},
    };
    for (const Case& c : cases) {
        const auto error = error_of(c.content);
        // The message is evaluated only when the assertion fails, which is exactly when `error`
        // holds something to print.
        ASSERT_FALSE(error) << error->what();
        // Kept in a variable because the value measured on the next line is a reference into it.
        const DesktopFile file = read(c.content);
        EXPECT_EQ(array_depth(c.value(file.desktops.at(0))), c.array_levels);
    }
}

TEST(DesktopFile, NullMeansAbsentEverywhere) {
    // Null is tried at each depth of the format. A null "sequence" does not count as a sequence
    // beside other keys, and a null form beside a real one does not make two forms.
    const DesktopFile file = read(R"({
        "sequence": null, "session": null, "trusted": null,
        "frontmost": {"bundleIdentifier": null, "processIdentifier": null, "bundle": null},
        "elements": {"gone": null,
                     "w": {"hash": null, "text": null, "text16": [104, 105], "parameterized": null,
                           "attributes": {"A": {"string": "s", "error": null}, "B": null}}}})");
    ASSERT_EQ(file.desktops.size(), 1u);
    const Desktop& desktop = file.desktops[0];
    EXPECT_FALSE(desktop.session);
    EXPECT_FALSE(desktop.trusted);
    // The "frontmost" object itself is not null, so there is an application, though its members
    // fall back to their defaults.
    ASSERT_TRUE(desktop.frontmost);
    EXPECT_FALSE(desktop.frontmost->application_id);
    EXPECT_EQ(desktop.frontmost->process_identifier, 0);
    EXPECT_FALSE(desktop.frontmost->bundle);
    // The null entry "gone" is dropped while reading, not stored as an empty element, so "w" is
    // the only one left.
    EXPECT_EQ(desktop.elements.size(), 1u);
    EXPECT_EQ(desktop.find_element("gone"), nullptr);
    const Element& w = desktop.elements.at("w");
    EXPECT_EQ(w.hash, 0u);
    // The units 104 and 105 are h and i. The null "text" beside them is absent, so it does not
    // clash with "text16".
    EXPECT_EQ(w.text, u"hi");
    EXPECT_EQ(std::get<StringAnswer>(w.attributes.at("A")).text, u"s");
    // A null result is itself a form: success without a value.
    EXPECT_TRUE(std::holds_alternative<NoValue>(w.attributes.at("B")));
}

// Reads one value of each form, at the ends of the integer ranges where there are any, so that a
// detour through a narrower type or a double would change a digit and be noticed.
TEST(DesktopFile, KeepsEveryFormAsWritten) {
    const DesktopFile file = read(R"({
        "session": {"CGSSessionScreenIsLocked": "yes"},
        "frontmost": {"bundleIdentifier": "com.example.Edit", "executableURL": "/Apps/Edit",
                      "localizedName": "Édit", "processIdentifier": -2147483648,
                      "bundleURL": "file:///Apps/Edit.app/", "bundle": {"K": [1, 2]}},
        "trusted": true,
        "elements": {"w": {"hash": 18446744073709551615,
                           "text": "é😀",
                           "attributes": {"E": {"error": -25212}, "S": {"string": "Ñ"},
                                          "B": {"boolean": false}, "L": {"element": "w"},
                                          "R": {"range": [-9223372036854775808, 9223372036854775807]},
                                          "P": {"point": [1.5, -2]}}},
                     "t": {"text16": [55296, 97]}}})");
    const Desktop& desktop = file.desktops.at(0);
    EXPECT_EQ(desktop.session->at("CGSSessionScreenIsLocked"), "yes");
    EXPECT_TRUE(desktop.trusted);
    const Application& app = *desktop.frontmost;
    EXPECT_EQ(app.application_id, "com.example.Edit");
    EXPECT_EQ(app.executable_location, "/Apps/Edit");
    EXPECT_EQ(app.localized_name, "Édit");
    EXPECT_EQ(app.process_identifier, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(app.bundle_location, "file:///Apps/Edit.app/");
    // The bundle is kept as the JSON it was written in, with no meaning given to its keys at this
    // stage.
    EXPECT_EQ(app.bundle->at("K"), nlohmann::json::array({1, 2}));

    const Element& w = desktop.elements.at("w");
    EXPECT_EQ(w.hash, std::numeric_limits<std::uint64_t>::max());
    // The file is UTF-8 and the text is kept in UTF-16 units: é takes one unit and the emoji two,
    // so the text has three.
    EXPECT_EQ(w.text, u"é😀");
    EXPECT_EQ(std::get<ErrorAnswer>(attribute(file, "w", "E")).code, -25212);
    EXPECT_EQ(std::get<StringAnswer>(attribute(file, "w", "S")).text, u"Ñ");
    EXPECT_FALSE(std::get<BooleanAnswer>(attribute(file, "w", "B")).value);
    // An element may name itself: "L" belongs to "w" and refers to "w".
    EXPECT_EQ(std::get<ElementAnswer>(attribute(file, "w", "L")).name, "w");
    const platform::Range range = std::get<RangeAnswer>(attribute(file, "w", "R")).range;
    // The location is -2^63 and the length 2^63 - 1, the two ends of a signed 64-bit integer.
    // Whether such a range makes sense for a text is not judged when the file is read.
    EXPECT_EQ(range,
              (platform::Range{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}));
    const PointAnswer point = std::get<PointAnswer>(attribute(file, "w", "P"));
    EXPECT_EQ(point.x, 1.5);
    EXPECT_EQ(point.y, -2);
    // An unpaired surrogate stays as scripted.
    EXPECT_EQ(desktop.elements.at("t").text, (std::u16string{char16_t(0xD800), u'a'}));
}

// A number is accepted whether or not it is an integer. The integer is given only when the written
// value has exactly that value in 64 signed bits, and is absent otherwise, never rounded or
// clamped.
TEST(DesktopFile, NumbersConvertToIntegersOnlyExactly) {
    struct Case {
        const char* number;
        std::optional<std::int64_t> integer;
    };
    // 2^63 and -2^63 are both exact as doubles, but the signed range takes in only the negative
    // one. An upper check made by comparing with the largest integer turned into a double would go
    // wrong, since that conversion rounds up to 2^63.
    const Case cases[] = {
        {"12", 12},
        {"12.0", 12},
        {"1e2", 100},
        {"-0.0", 0},
        {"12.5", std::nullopt},
        {"1e30", std::nullopt},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        // 2^63 written as a fraction number: just past the range.
        {"9.223372036854775808e18", std::nullopt},
        {"-9.223372036854775808e18", std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) {
        const DesktopFile file =
            read(std::string(R"({"elements":{"e":{"attributes":{"N":{"number":)") + c.number + "}}}}}");
        // std::get also checks the form: 12.5 and 1e30 must still be number answers. Comparing the
        // optionals lets an absent integer match std::nullopt.
        EXPECT_EQ(std::get<NumberAnswer>(attribute(file, "e", "N")).integer, c.integer) << c.number;
    }
}

// Integer fields take any spelling of a whole number, so 412, 412.0 and 4.12e2 mean the same pid.
// The rows go through the fields that hold integers, since each has a range of its own.
TEST(DesktopFile, IntegersMayBeWrittenWithAZeroFraction) {
    using Json = nlohmann::json;
    struct Case {
        std::string content;
        // Returns the field as JSON by value. One table can then hold fields of different C++
        // types, and the result does not depend on the desktop it was read from.
        std::function<Json(const Desktop&)> read;
        Json expected;
    };
    const auto pid = [](const Desktop& d) { return Json(d.frontmost->process_identifier); };
    const auto hash = [](const Desktop& d) { return Json(d.elements.at("e").hash); };
    const auto range = [](const Desktop& d) {
        const platform::Range r = std::get<RangeAnswer>(d.elements.at("e").attributes.at("R")).range;
        return Json::array({r.location, r.length});
    };
    const auto code = [](const Desktop& d) {
        return Json(std::get<ErrorAnswer>(d.elements.at("e").attributes.at("E")).code);
    };
    const auto units = [](const Desktop& d) {
        Json list = Json::array();
        // value() throws if the element has no text, so a lost text fails the test. The cast makes
        // each unit a plain number for the comparison; 65535 still fits.
        for (const char16_t unit : d.elements.at("e").text.value()) list.push_back(static_cast<int>(unit));
        return list;
    };
    const std::string e = R"({"elements":{"e":)";
    // 1e19 lies above 2^63, so it fits the unsigned hash though not a signed integer. Doubles just
    // below 2^64 are 2048 apart, which makes 18446744073709549568 the last one that fits.
    const Case cases[] = {
        {R"({"frontmost":{"processIdentifier":412.0}})", pid, 412},
        {R"({"frontmost":{"processIdentifier":4.12e2}})", pid, 412},
        {R"({"frontmost":{"processIdentifier":-0.0}})", pid, 0},
        {R"({"frontmost":{"processIdentifier":2147483647.0}})", pid, std::numeric_limits<std::int32_t>::max()},
        {R"({"frontmost":{"processIdentifier":-2147483648.0}})", pid, std::numeric_limits<std::int32_t>::min()},
        {e + R"({"hash":1.0}}})", hash, 1},
        {e + R"({"hash":1e19}}})", hash, 10000000000000000000u},
        // The largest double below 2^64.
        {e + R"({"hash":18446744073709549568.0}}})", hash, 18446744073709549568u},
        {e + R"({"attributes":{"R":{"range":[7.0,5]}}}}})", range, Json::array({7, 5})},
        {e + R"({"attributes":{"R":{"range":[-9.223372036854775808e18,5e0]}}}}})", range,
         Json::array({std::numeric_limits<std::int64_t>::min(), 5})},
        {e + R"({"attributes":{"E":{"error":-25205.0}}}}})", code, -25205},
        {e + R"({"text16":[104.0,1.05e2,65535.0,0.0]}}})", units, Json::array({104, 105, 65535, 0})},
    };
    for (const Case& c : cases) {
        const auto error = error_of(c.content);
        if (error) {
            ADD_FAILURE() << error->what();
            continue;
        }
        // The outer read is the row's member and the inner one the parsing function. The parsed
        // file is a temporary that lives until the end of this statement, long enough because the
        // member returns a value.
        EXPECT_EQ(c.read(read(c.content).desktops.at(0)), c.expected) << c.content;
    }
}

TEST(DesktopFile, SequenceServesEachRequestThenKeepsTheLast) {
    const DesktopFile file = read(
        R"({"sequence":[{"frontmost":{"processIdentifier":10}},
                        {"frontmost":{"processIdentifier":11}},
                        {"frontmost":{"processIdentifier":12}}]})");
    // Requests 0, 1 and 2 take the three desktops in order; 3 and 4 stay on the last instead of
    // starting over.
    const std::int32_t expected[] = {10, 11, 12, 12, 12};
    for (std::uint64_t request = 0; request < 5; ++request)
        EXPECT_EQ(file.for_request(request).frontmost->process_identifier, expected[request]) << request;
    // The largest request number must also end at the last desktop, so the choice has to be a
    // clamp that neither adds to the number nor narrows it.
    EXPECT_EQ(file.for_request(std::numeric_limits<std::uint64_t>::max()).frontmost->process_identifier, 12);
}

TEST(DesktopFile, ApplicationElementExistsWithoutAnAppEntry) {
    // An attribute with a null result is still listed, so the count is 1; a null element, by
    // contrast, would have been dropped.
    const DesktopFile with_app = read(R"({"elements":{"app":{"hash":5,"attributes":{"X":null}}}})");
    EXPECT_EQ(with_app.desktops[0].application_element().hash, 5u);
    EXPECT_EQ(with_app.desktops[0].application_element().attributes.size(), 1u);

    const DesktopFile without_app = read(R"({"elements":{"win":{"hash":5}}})");
    // Without an entry the application element is empty but present, under the name "app". Its
    // hash is 0, not the 5 of "win", so it does not borrow from another element.
    const Element& app = without_app.desktops[0].application_element();
    EXPECT_EQ(app.name, "app");
    EXPECT_EQ(app.hash, 0u);
    EXPECT_TRUE(app.attributes.empty());
    EXPECT_FALSE(app.text);
}

}  // namespace
}  // namespace foveal::sim

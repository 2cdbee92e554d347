// The desktop file model: what a desktop file may say, and where an invalid
// one is said to be wrong.
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "platform/sim/desktop.h"

namespace glance::sim {
namespace {

DesktopFile read(const std::string& content) { return read_desktop(content, "d.json"); }

// The error a content gives, or nothing when the content is accepted.
std::optional<DesktopFileError> error_of(const std::string& content) {
    try {
        read(content);
    } catch (const DesktopFileError& error) {
        return error;
    }
    return std::nullopt;
}

const AttributeAnswer& attribute(const DesktopFile& file, const std::string& element,
                                 const std::string& name) {
    return file.desktops.at(0).elements.at(element).attributes.at(name);
}

TEST(DesktopFileErrors, NameThePlaceOfTheFault) {
    struct Case {
        std::string content;
        const char* place;
    };
    const std::string win = R"({"elements":{"win":{"attributes":{"AXTitle":)";
    const std::string body = R"({"elements":{"body":)";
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
        {R"({"frontmost":{"processIdentifier":412.0}})", "frontmost.processIdentifier"},
        {R"({"frontmost":{"processIdentifier":"412"}})", "frontmost.processIdentifier"},
        {R"({"elements":[]})", "elements"},
        {R"({"elements":{"win":5}})", "elements.win"},
        {R"({"elements":{"win":{"title":"x"}}})", "elements.win.title"},
        {R"({"elements":{"win":{"hash":-1}}})", "elements.win.hash"},
        {R"({"elements":{"win":{"hash":18446744073709551616}}})", "elements.win.hash"},
        {R"({"elements":{"win":{"hash":1.5}}})", "elements.win.hash"},
        {R"({"elements":{"win":{"attributes":[]}}})", "elements.win.attributes"},
        {(win + R"("Notes"}}}})"), "elements.win.attributes.AXTitle"},
        {(win + R"({}}}}})"), "elements.win.attributes.AXTitle"},
        {(win + R"({"string":"a","number":1}}}}})"), "elements.win.attributes.AXTitle"},
        {(win + R"({"strin":"a"}}}}})"), "elements.win.attributes.AXTitle.strin"},
        {(win + R"({"string":1}}}}})"), "elements.win.attributes.AXTitle.string"},
        {(win + R"({"error":0}}}}})"), "elements.win.attributes.AXTitle.error"},
        {(win + R"({"error":2147483648}}}}})"), "elements.win.attributes.AXTitle.error"},
        {(win + R"({"error":-25205.5}}}}})"), "elements.win.attributes.AXTitle.error"},
        {(win + R"({"number":"1"}}}}})"), "elements.win.attributes.AXTitle.number"},
        {(win + R"({"boolean":1}}}}})"), "elements.win.attributes.AXTitle.boolean"},
        {(win + R"({"element":"nowhere"}}}}})"), "elements.win.attributes.AXTitle.element"},
        {(win + R"({"element":7}}}}})"), "elements.win.attributes.AXTitle.element"},
        {(win + R"({"range":[1]}}}}})"), "elements.win.attributes.AXTitle.range"},
        {(win + R"({"range":[1,"a"]}}}}})"), "elements.win.attributes.AXTitle.range.1"},
        {(win + R"({"range":[1.5,2]}}}}})"), "elements.win.attributes.AXTitle.range.0"},
        {(win + R"({"range":[0,9223372036854775808]}}}}})"),
         "elements.win.attributes.AXTitle.range.1"},
        {(win + R"({"point":[1,2,3]}}}}})"), "elements.win.attributes.AXTitle.point"},
        {(win + R"({"point":[1,"y"]}}}}})"), "elements.win.attributes.AXTitle.point.1"},
        {(body + R"({"text":5}}})"), "elements.body.text"},
        {(body + R"({"text16":"abc"}}})"), "elements.body.text16"},
        {(body + R"({"text16":[72,65536]}}})"), "elements.body.text16.1"},
        {(body + R"({"text16":[-1]}}})"), "elements.body.text16.0"},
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
        {R"({"sequence":[{},{"frontmost":{"processIdentifier":"x"}}]})",
         "sequence.1.frontmost.processIdentifier"},
        // Each desktop of a sequence has elements of its own.
        {R"({"sequence":[{"elements":{"w":{}}},{"elements":{"a":{"attributes":{"X":{"element":"w"}}}}}]})",
         "sequence.1.elements.a.attributes.X.element"},
    };
    for (const Case& c : cases) {
        const auto error = error_of(c.content);
        if (!error) {
            ADD_FAILURE() << "accepted: " << c.content;
            continue;
        }
        EXPECT_EQ(error->place(), c.place) << c.content << "\n" << error->what();
        EXPECT_FALSE(error->problem().empty()) << c.content;
    }
}

TEST(DesktopFileErrors, AreOneLineNamingFilePlaceAndProblem) {
    const auto missing = error_of(R"({"elements":{"app":{"attributes":{"AXFocusedWindow":{"element":"win2"}}}}})");
    ASSERT_TRUE(missing);
    EXPECT_EQ(std::string(missing->what()),
              "glance-sim: d.json: elements.app.attributes.AXFocusedWindow.element: "
              "no element named \"win2\" in elements");

    const auto unknown = error_of(R"({"frontmost":{"name":"x"}})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(std::string(unknown->what()), "glance-sim: d.json: frontmost.name: unknown key");
}

TEST(DesktopFileErrors, SyntaxErrorsGiveTheParserPosition) {
    const char* contents[] = {R"({"a":})", "", "{\"text\":\"\xff\"}", R"({"a":1,})"};
    for (const char* content : contents) {
        const auto error = error_of(content);
        ASSERT_TRUE(error) << content;
        const std::string line = error->what();
        EXPECT_EQ(line.rfind("glance-sim: d.json: invalid JSON at byte ", 0), 0u) << line;
        EXPECT_EQ(line.find("json.exception"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    EXPECT_EQ(error_of(R"({"a":})")->place(), "invalid JSON at byte 6");
}

TEST(DesktopFile, NullMeansAbsentEverywhere) {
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
    ASSERT_TRUE(desktop.frontmost);
    EXPECT_FALSE(desktop.frontmost->bundle_identifier);
    EXPECT_EQ(desktop.frontmost->process_identifier, 0);
    EXPECT_FALSE(desktop.frontmost->bundle);
    EXPECT_EQ(desktop.elements.size(), 1u);
    EXPECT_EQ(desktop.find_element("gone"), nullptr);
    const Element& w = desktop.elements.at("w");
    EXPECT_EQ(w.hash, 0u);
    EXPECT_EQ(w.text, u"hi");
    EXPECT_EQ(std::get<StringAnswer>(w.attributes.at("A")).text, u"s");
    // A null result is itself a form: success without a value.
    EXPECT_TRUE(std::holds_alternative<NoValue>(w.attributes.at("B")));
}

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
    EXPECT_EQ(app.bundle_identifier, "com.example.Edit");
    EXPECT_EQ(app.executable_location, "/Apps/Edit");
    EXPECT_EQ(app.localized_name, "Édit");
    EXPECT_EQ(app.process_identifier, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(app.bundle_location, "file:///Apps/Edit.app/");
    EXPECT_EQ(app.bundle->at("K"), nlohmann::json::array({1, 2}));

    const Element& w = desktop.elements.at("w");
    EXPECT_EQ(w.hash, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(w.text, u"é😀");
    EXPECT_EQ(std::get<ErrorAnswer>(attribute(file, "w", "E")).code, -25212);
    EXPECT_EQ(std::get<StringAnswer>(attribute(file, "w", "S")).text, u"Ñ");
    EXPECT_FALSE(std::get<BooleanAnswer>(attribute(file, "w", "B")).value);
    EXPECT_EQ(std::get<ElementAnswer>(attribute(file, "w", "L")).name, "w");
    const platform::Range range = std::get<RangeAnswer>(attribute(file, "w", "R")).range;
    EXPECT_EQ(range, (platform::Range{std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max()}));
    const PointAnswer point = std::get<PointAnswer>(attribute(file, "w", "P"));
    EXPECT_EQ(point.x, 1.5);
    EXPECT_EQ(point.y, -2);
    // An unpaired surrogate stays as scripted.
    EXPECT_EQ(desktop.elements.at("t").text, (std::u16string{char16_t(0xD800), u'a'}));
}

TEST(DesktopFile, NumbersConvertToIntegersOnlyExactly) {
    struct Case {
        const char* number;
        std::optional<std::int64_t> integer;
    };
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
        const DesktopFile file = read(std::string(R"({"elements":{"e":{"attributes":{"N":{"number":)") +
                                      c.number + "}}}}}");
        EXPECT_EQ(std::get<NumberAnswer>(attribute(file, "e", "N")).integer, c.integer) << c.number;
    }
}

TEST(DesktopFile, SequenceServesEachRequestThenKeepsTheLast) {
    const DesktopFile file = read(
        R"({"sequence":[{"frontmost":{"processIdentifier":10}},
                        {"frontmost":{"processIdentifier":11}},
                        {"frontmost":{"processIdentifier":12}}]})");
    const std::int32_t expected[] = {10, 11, 12, 12, 12};
    for (std::uint64_t request = 0; request < 5; ++request)
        EXPECT_EQ(file.for_request(request).frontmost->process_identifier, expected[request])
            << request;
    EXPECT_EQ(file.for_request(std::numeric_limits<std::uint64_t>::max()).frontmost->process_identifier,
              12);
}

TEST(DesktopFile, ApplicationElementExistsWithoutAnAppEntry) {
    const DesktopFile with_app = read(R"({"elements":{"app":{"hash":5,"attributes":{"X":null}}}})");
    EXPECT_EQ(with_app.desktops[0].application_element().hash, 5u);
    EXPECT_EQ(with_app.desktops[0].application_element().attributes.size(), 1u);

    const DesktopFile without_app = read(R"({"elements":{"win":{"hash":5}}})");
    const Element& app = without_app.desktops[0].application_element();
    EXPECT_EQ(app.name, "app");
    EXPECT_EQ(app.hash, 0u);
    EXPECT_TRUE(app.attributes.empty());
    EXPECT_FALSE(app.text);
}

}  // namespace
}  // namespace glance::sim

/*
 * Checks the request decoder in two ways. Small tables state the expected process id, flag and
 * lists for given lines. The larger tests state no expected result: they hand each line to
 * decode() and to request_read_by_document(), turn both answers into text with described(), and
 * compare the texts, so that a refusal and all four fields are checked at once. Those lines come
 * from a table of edge cases, from strings with one special byte at shifting places, from very
 * deep nesting, and from a random generator.
 */
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "channel/decode.h"
#include "request_oracle.h"

namespace foveal::channel {
namespace {

using nlohmann::json;

// A request line as foveal reads it; every line of these tables is a JSON object.
Request decoded(std::string_view line) {
    // EXPECT_TRUE does not end the test: a refused line is recorded as a failure, and the empty
    // Request returned in its place lets the remaining rows of the table run.
    auto request = decode(line);
    EXPECT_TRUE(request) << line;
    return request.value_or(Request{});
}

TEST(Request, OwnPidCountsOnlyIntegralNumbersWithin32Bits) {
    // The value decides, not the way it is written: 1e2 is 100 and 123.0 is 123, while 123.5 has
    // no integer value. The limits are tested on both sides, so 2147483647 is kept and 2147483648,
    // one more, counts as absent.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {R"({"ownPid":123})", 123},
        {R"({"ownPid":123.0})", 123},
        {R"({"ownPid":-0.0})", 0},
        {R"({"ownPid":1e2})", 100},
        {R"({"ownPid":-2147483648})", INT32_MIN},
        {R"({"ownPid":2147483647})", INT32_MAX},
        {R"({"ownPid":2147483648})", std::nullopt},
        {R"({"ownPid":-2147483649})", std::nullopt},
        {R"({"ownPid":18446744073709551615})", std::nullopt},
        {R"({"ownPid":123.5})", std::nullopt},
        {R"({"ownPid":1e300})", std::nullopt},
        {R"({"ownPid":"123"})", std::nullopt},
        {R"({"ownPid":true})", std::nullopt},
        {R"({"ownPid":null})", std::nullopt},
        {R"({"ownPid":[123]})", std::nullopt},
        {R"({})", std::nullopt},
    };
    // Since decoded() also expects the line to be accepted, a pid of the wrong type or size must
    // cost only that field and not the entire request.
    for (const auto& [text, expected] : cases) EXPECT_EQ(decoded(text).own_pid(), expected) << text;
}

TEST(Request, IdentityOnlyCountsOnlyTheBooleanTrue) {
    // The number 1 and the string "true" must not be taken for true; they give the same false as a
    // missing key.
    const std::pair<const char*, bool> cases[] = {
        {R"({"identityOnly":true})", true},    {R"({"identityOnly":false})", false}, {R"({"identityOnly":1})", false},
        {R"({"identityOnly":"true"})", false}, {R"({"identityOnly":null})", false},  {R"({})", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(decoded(text).identity_only(), expected) << text;
}

TEST(Request, ListsWithAnyNonStringEntryCountAsAbsent) {
    using List = std::vector<std::string>;
    // One bad entry drops its whole list: ["com.apple.textedit",1] comes out empty, not with the
    // one good name left in it. The last row shows that key names are case sensitive.
    const std::pair<const char*, List> cases[] = {
        {R"({"excludedApps":["com.apple.textedit","Safari"]})", {"com.apple.textedit", "Safari"}},
        {R"({"excludedApps":[]})", {}},
        {R"({"excludedApps":"com.apple.textedit"})", {}},
        {R"({"excludedApps":["com.apple.textedit",1]})", {}},
        {R"({"excludedApps":["a",null]})", {}},
        {R"({"excludedApps":[["a"]]})", {}},
        {R"({"excludedapps":["a"]})", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(decoded(text).excluded_apps(), expected) << text;
    // The bad list comes second here, so dropping it must leave the contentApps already read
    // untouched.
    const Request both = decoded(R"({"contentApps":["com.apple.textedit"],"excludedApps":["x",2]})");
    EXPECT_EQ(both.content_apps(), List{"com.apple.textedit"});
    EXPECT_TRUE(both.excluded_apps().empty());
}

// Entries are written as JSON strings so that different lists cannot look alike: the single entry
// a,b gives "a,b", and the entries a and b give "a","b", with quotes around each. A request with
// only ownPid 12 reads: excluded[] content[] pid=12. A missing pid shows as none, which keeps it
// apart from pid 0. dump() throws on text that is not valid UTF-8, so a decoder that let such an
// entry through would fail the test as well.
std::string described(const std::optional<Request>& request) {
    if (!request) return "refused";
    std::string out = "excluded[";
    for (const auto& entry : request->excluded_apps()) out += json(entry).dump() + ",";
    out += "] content[";
    for (const auto& entry : request->content_apps()) out += json(entry).dump() + ",";
    out += "] pid=" + (request->own_pid() ? std::to_string(*request->own_pid()) : std::string("none"));
    out += request->identity_only() ? " identity" : "";
    return out;
}

// PrintToString escapes control characters, so a failing line can be read in the message even when
// it holds tabs or other unprintable bytes.
void expect_read_as_the_document_reads(std::string_view line) {
    EXPECT_EQ(described(decode(line)), described(testing::request_read_by_document(line)))
        << ::testing::PrintToString(std::string(line));
}

// The line reader accepts and refuses what a general JSON reader does and
// reads the same four keys, on the cases where JSON readers tend to differ.
TEST(RequestDecoding, AgreesWithAJsonDocumentOnEdgeCases) {
    const char* cases[] = {
        "{}",
        " \t\r\n{ \t\r\n} \t\r\n",
        "",
        " ",
        "{",
        "}",
        "{}}",
        "{}{}",
        "[]",
        "\"x\"",
        "1",
        "null",
        "{} x",
        "\xEF\xBB\xBF{}",
        "\xEF\xBB{}",
        "\xEF{}",
        " \xEF\xBB\xBF{}",
        "\xEF\xBB\xBF\xEF\xBB\xBF{}",
        R"({"a":1,})",
        R"({,"a":1})",
        R"({"a" 1})",
        R"({"a":})",
        R"({a:1})",
        R"({'a':1})",
        R"({"a":1 "b":2})",
        R"({"excludedApps":["A","b"],"excludedApps":"x"})",
        R"({"excludedApps":"x","excludedApps":["y"]})",
        R"({"excludedApps":["a",["b"]]})",
        R"({"excludedApps":["a",{}]})",
        R"({"excludedApps":[null]})",
        R"({"excludedApps":null})",
        R"({"excludedApps":[]})",
        R"({"excludedApps":[,]})",
        R"({"excludedApps":["a",]})",
        R"({"excludedApps":["a" "b"]})",
        R"({"contentApps":["com.apple.textedit"],"contentApps":[1]})",
        R"({"excluded\u0041pps":["x"]})",
        R"({"excludedApps\u0000":["x"]})",
        R"({"excludedApps":["\u0000"]})",
        R"({"ownPid":0})",
        R"({"ownPid":-0})",
        R"({"ownPid":-0.0})",
        R"({"ownPid":01})",
        R"({"ownPid":1.})",
        R"({"ownPid":.5})",
        R"({"ownPid":+1})",
        R"({"ownPid":1e})",
        R"({"ownPid":1e+})",
        R"({"ownPid":1E+2})",
        R"({"ownPid":4.12e2})",
        R"({"ownPid":412.0000000000000001})",
        R"({"ownPid":2147483647.4})",
        R"({"ownPid":-2147483648})",
        R"({"ownPid":-2147483649})",
        R"({"ownPid":18446744073709551615})",
        R"({"ownPid":18446744073709551616})",
        R"({"ownPid":-9223372036854775809})",
        R"({"ownPid":123456789012345678901234567890})",
        R"({"ownPid":1e308})",
        R"({"ownPid":1e309})",
        R"({"ownPid":-1e309})",
        R"({"ownPid":1e-400})",
        R"({"x":1e999})",
        R"({"x":[1e999]})",
        R"({"ownPid":1x})",
        R"({"ownPid":12,"ownPid":"12"})",
        R"({"ownPid":"12","ownPid":12})",
        R"({"ownPid":--1})",
        R"({"ownPid":-})",
        R"({"identityOnly":true})",
        R"({"identityOnly":tru})",
        R"({"identityOnly":truex})",
        R"({"identityOnly":true,"identityOnly":false})",
        R"({"identityOnly":false,"identityOnly":true})",
        R"({"identityOnly":True})",
        R"({"identityOnly":nul})",
        R"({"identityOnly":[true]})",
        R"({"s":"\ud83d\ude00"})",
        R"({"s":"\ud83d"})",
        R"({"s":"\ude00"})",
        R"({"s":"\ud83d\u0041"})",
        R"({"s":"\ud83dx"})",
        R"({"s":"\u00e9\u00E9"})",
        R"({"s":"\u12"})",
        R"({"s":"\u12g4"})",
        R"({"s":"\x41"})",
        R"({"s":"\U0041"})",
        R"({"s":"\/\b\f\n\r\t\"\\"})",
        R"({"s":"\"})",
        "{\"s\":\"a\tb\"}",
        "{\"s\":\"a\x1f\"}",
        "{\"s\":\"a\x7f\"}",
        "{\"excludedApps\":[\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"]}",
        "{\"s\":\"\xC3\"}",
        "{\"s\":\"\xC0\xAF\"}",
        "{\"s\":\"\xED\xA0\x80\"}",
        "{\"s\":\"\xF4\x90\x80\x80\"}",
        "{\"s\":\"\xE2\x82\"}",
        "{\"s\":\"\xFF\"}",
        "{\xC3\xA9:1}",
        R"({"a":{"b":[1,{"c":null}],"d":{}},"e":[[],[[]]]})",
        R"({"a":{"b":1,}})",
        R"({"a":[1,]})",
        R"({"a":{"b"}})",
        R"({"a":{1:2}})",
        R"({"a":[}]})",
        R"({"a":{]})",
        R"({"a":true,"b":false,"c":null})",
        R"({"a":fals})",
        R"({"a":nulll})",
    };
    for (const char* line : cases) expect_read_as_the_document_reads(line);
    // A byte that ends a plain run of a string, at every place in a longer
    // one: a reader that scans strings a word at a time must see it anywhere.
    const std::string specials[] = {"\"", "\\n", "\\q", "\x1F", "\x7F", "\xC3\xA9", "\xC3", "\xFF", "\t"};
    // The special text replaces one x of 24 at positions 0 to 17. That covers each offset within
    // two 8-byte words and the start of a third, and always leaves at least six plain characters
    // behind it. A lone quote ends the string early, so the rest of the line is then malformed.
    for (const auto& special : specials) {
        for (std::size_t at = 0; at < 18; ++at) {
            std::string entry(24, 'x');
            entry.replace(at, 1, special);
            expect_read_as_the_document_reads("{\"excludedApps\":[\"" + entry + "\"]}");
        }
    }
    // A reader that called itself for each bracket would need 100,000 nested calls here. The
    // nesting is tried under a key that is read, under one that is ignored, without its closing
    // brackets, and as the whole line, where it is valid JSON but no object and so must be
    // refused.
    const std::string deep_array = std::string(100000, '[') + std::string(100000, ']');
    expect_read_as_the_document_reads("{\"excludedApps\":" + deep_array + "}");
    expect_read_as_the_document_reads("{\"a\":" + deep_array + "}");
    expect_read_as_the_document_reads("{\"a\":" + std::string(100000, '[') + "}");
    expect_read_as_the_document_reads(deep_array);
}

// Generated requests, most of them damaged a little, read both ways (fixed
// seed, so a failure reproduces).
TEST(RequestDecoding, AgreesWithAJsonDocumentOnGeneratedLines) {
    // The standard fixes the numbers mt19937 gives for a seed, but not how
    // uniform_int_distribution maps them, so another standard library may generate other lines
    // from the same seed.
    std::mt19937 random(20261221);
    // Gives an index from 0 to n - 1. n must not be 0, since n - 1 would wrap around to the
    // largest size.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::vector<std::string> keys = {"excludedApps", "contentApps", "ownPid",
                                           "identityOnly", "other",       "o\\u0077nPid"};
    // These are JSON texts, not values, and go into the line as they stand. 1e400 is beyond the
    // range of a double, so a line can be refused without any damage to it.
    const std::vector<std::string> scalars = {"true",
                                              "false",
                                              "null",
                                              "0",
                                              "-0",
                                              "412",
                                              "412.0",
                                              "-2147483648",
                                              "2147483648",
                                              "1e2",
                                              "1e400",
                                              "-1.5e-3",
                                              "18446744073709551616",
                                              R"("com.apple.textedit")",
                                              R"("Safari")",
                                              R"("\u00e9\"\\")",
                                              R"("\ud83d\ude00")",
                                              "\"\xC3\xA9\"",
                                              R"("")"};
    // A std::function, because the lambda has to call itself for nested values.
    std::function<std::string(int)> value = [&](int depth) -> std::string {
        // Kinds 0 and 1 are scalars, 2 is an array and 3 an object, so about half the values nest
        // further. Beyond depth 3 only scalars are made, which ends the recursion: starting from
        // depth 1, at most three containers lie inside one another.
        const std::size_t kind = depth > 3 ? 0 : pick(4);
        if (kind == 0 || kind == 1) return scalars[pick(scalars.size())];
        std::string out = kind == 2 ? "[" : "{";
        const std::size_t n = pick(4);
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out += ",";
            if (kind == 3) out += "\"" + keys[pick(keys.size())] + "\":";
            out += value(depth + 1);
        }
        return out + (kind == 2 ? "]" : "}");
    };
    // Damage draws single bytes from here: JSON punctuation, digits, letters used in literals and
    // escapes, white space, and pieces of UTF-8 sequences, which on their own usually make the
    // text invalid.
    const std::string alphabet = "{}[]\",:\\u0123456789aeEf.+-tnrsl \t\r\n\xC3\xA9\xED\xA0\x80\xEF\xBB\xBF\xF4\x90";
    for (int round = 0; round < 20000; ++round) {
        std::string line = "{";
        const std::size_t members = pick(5);
        for (std::size_t i = 0; i < members; ++i) {
            if (i) line += ",";
            line += "\"" + keys[pick(keys.size())] + "\":";
            // A third of the members are lists of two scalars, so that lists made up only of
            // strings, the ones that count for the two app keys, turn up more often than value()
            // alone would make them.
            line += pick(3) == 0 ? "[" + scalars[pick(scalars.size())] + "," + scalars[pick(scalars.size())] + "]"
                                 : value(1);
        }
        line += "}";
        // Between none and three edits, so about a quarter of the lines stay intact. The check for
        // an empty line protects pick(): two erasures can use up "{}", and a third would then call
        // pick(0).
        for (std::size_t damage = pick(4); damage > 0 && !line.empty(); --damage) {
            const std::size_t at = pick(line.size());
            const char c = alphabet[pick(alphabet.size())];
            // Erases the byte at the chosen place, inserts one before it, or overwrites it. The
            // edits work on bytes, so they can split an escape or a UTF-8 character.
            switch (pick(3)) {
                case 0: line.erase(at, 1); break;
                case 1: line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                default: line[at] = c;
            }
        }
        expect_read_as_the_document_reads(line);
        // Stops at the first disagreement, as one fault in a reader could otherwise fill the
        // output with thousands of similar failures.
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace foveal::channel

// Paths that need knobs the desktop file does not have.
#include <gtest/gtest.h>

#include "channel/decode.h"
#include "fake_platform.h"
#include "snapshot/read.h"

namespace foveal::snapshot {
namespace {

using records::ContentRecord;
using records::Reason;
using testing::FakeAnswer;
using testing::FakePlatform;
using testing::FakeValue;

// TextEdit with a focused text area holding "Hello" and the permission granted.
FakePlatform text_edit() {
    // The tests change single fields of this platform before reading, so a new default here
    // reaches all of them.
    FakePlatform platform;
    platform.frontmost = testing::FakeApplication{"com.apple.TextEdit", {}, "TextEdit", 412, {}};
    platform.trusted = true;
    // This hash is what the replies report as window id "7".
    platform.hashes["win"] = 7;
    platform.attributes["app"] = {{"AXFocusedWindow", {0, FakeValue::element_named("win")}},
                                  {"AXFocusedUIElement", {0, FakeValue::element_named("body")}}};
    // The values belong together: 5 is the length of "Hello", and the selection of 2 characters
    // from location 1 is "el". Change the text and these have to follow.
    platform.attributes["body"] = {{"AXRole", {0, FakeValue::string(u"AXTextArea")}},
                                   {"AXWindow", {0, FakeValue::element_named("win")}},
                                   {"AXNumberOfCharacters", {0, FakeValue::number(5)}},
                                   {"AXSelectedTextRange", {0, FakeValue::range_of({1, 2})}}};
    platform.texts["body"] = u"Hello";
    return platform;
}

// Sends a request through the real decoder and then the read. A request that does not decode fails
// the test but does not stop it, as ASSERT needs a function returning void; the read then runs
// with a default request.
records::Reply read_with(FakePlatform& platform, const char* request) {
    const auto decoded = channel::decode(request);
    EXPECT_TRUE(decoded) << request;
    return read(decoded.value_or(records::Request{}), platform);
}

// The listing is in lower case although the application calls itself com.apple.TextEdit; the gate
// expects that spelling in the list.
constexpr const char* wants_content = R"({"contentApps":["com.apple.textedit"]})";

TEST(SnapshotWithFake, CapturesTheFocusedTextAndReleasesEverything) {
    FakePlatform platform = text_edit();
    const auto reply = read_with(platform, wants_content);
    ASSERT_TRUE(reply.content);
    EXPECT_EQ(*reply.content, (ContentRecord{records::ContentStatus::captured, "Hello", "el", false}));
    EXPECT_EQ(reply.window_id, "7");
    // The reply is still held at this point, so it carries copies and no platform objects.
    EXPECT_EQ(platform.live, 0);
}

TEST(SnapshotWithFake, ARangeValueThatCannotBeMadeGivesUnsupported) {
    FakePlatform platform = text_edit();
    platform.range_values_fail = true;
    const auto reply = read_with(platform, wants_content);
    ASSERT_TRUE(reply.content);
    // The text was there to read, but without a range value it cannot be asked for, so the record
    // says unsupported instead of giving an empty body.
    EXPECT_EQ(*reply.content, ContentRecord::unsupported());
    EXPECT_EQ(platform.calls.back(), "range");  // the selection is never asked for
    EXPECT_EQ(reply.window_id, "7");
    EXPECT_EQ(platform.live, 0);
}

// The gate's one application is the backend's: on a platform whose content
// application is GNOME's editor, TextEdit's id opens nothing, and the other
// rules (exact id, lower-cased listing) hold for the new id unchanged.
TEST(SnapshotWithFake, TheContentApplicationIsThePlatforms) {
    struct Case {
        const char* app_id;
        const char* request;
        bool captured;
    };
    const Case cases[] = {
        {"org.gnome.TextEditor", R"({"contentApps":["org.gnome.texteditor"]})", true},
        {"org.gnome.TextEditor", R"({"contentApps":["org.gnome.TextEditor"]})", false},
        {"org.gnome.TextEditor", wants_content, false},
        {"org.gnome.texteditor", R"({"contentApps":["org.gnome.texteditor"]})", false},
        {"com.apple.TextEdit", wants_content, false},
        {"com.apple.TextEdit", R"({"contentApps":["org.gnome.texteditor","com.apple.textedit"]})", false},
    };
    for (const auto& c : cases) {
        FakePlatform platform = text_edit();
        platform.content_application = "org.gnome.TextEditor";
        platform.frontmost->application_id = c.app_id;
        const auto reply = read_with(platform, c.request);
        EXPECT_EQ(reply.content.has_value(), c.captured) << c.app_id << " " << c.request;
        if (c.captured && reply.content) {
            EXPECT_EQ(reply.content->body, "Hello");
        }
        EXPECT_EQ(reply.window_id, "7") << c.app_id << " " << c.request;
    }
    // Without the permission the platform's application still gets its
    // content record, and only it.
    FakePlatform untrusted = text_edit();
    untrusted.content_application = "org.gnome.TextEditor";
    untrusted.frontmost->application_id = "org.gnome.TextEditor";
    untrusted.trusted = false;
    const auto reply = read_with(untrusted, R"({"contentApps":["org.gnome.texteditor"]})");
    ASSERT_TRUE(reply.content);
    EXPECT_EQ(*reply.content, ContentRecord::permission());
}

std::string repeat(std::string_view unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// Ids and names are reported cut to 4096 characters (extended grapheme
// clusters), like titles; the gates and the browser test see them whole.
TEST(SnapshotWithFake, IdsAndNamesAreCutLikeTitles) {
    struct Case {
        const char* what;
        std::string id;
        std::string name;
        const char* request;
        std::string reported_id;
        std::string reported_name;
        bool browser;
        bool excluded;
    };
    const std::string long_name = repeat("n", 5000);
    const Case cases[] = {
        {"4096 characters stay whole", repeat("i", 4096), repeat("n", 4096), "{}", repeat("i", 4096), repeat("n", 4096),
         false, false},
        {"one more is cut", repeat("i", 4097), repeat("n", 4097), "{}", repeat("i", 4096), repeat("n", 4096), false,
         false},
        {"a character of several code points is one", "org.example", repeat("e\u0301", 4097), "{}", "org.example",
         repeat("e\u0301", 4096), false, false},
        {"a name of a million characters", "org.example", repeat("n", 1000000), "{}", "org.example", repeat("n", 4096),
         false, false},
        {"the browser test reads the whole id", repeat("x", 5000) + "chrome", "Browser", "{}", repeat("x", 4096),
         "Browser", true, false},
        {"the exclusion list sees the whole name", "org.example", long_name, nullptr, "", "", false, true},
    };
    for (const auto& c : cases) {
        FakePlatform platform = text_edit();
        platform.frontmost->application_id = c.id;
        platform.frontmost->localized_name = c.name;
        const std::string request = c.request ? std::string(c.request) : R"({"excludedApps":[")" + long_name + R"("]})";
        const auto reply = read_with(platform, request.c_str());
        if (c.excluded) {
            EXPECT_EQ(reply.reason, Reason::excluded) << c.what;
            continue;
        }
        EXPECT_EQ(reply.app_id, c.reported_id) << c.what;
        EXPECT_EQ(reply.app_name, c.reported_name) << c.what;
        EXPECT_EQ(reply.browser, c.browser) << c.what;
    }
}

TEST(SnapshotWithFake, NothingSurvivesAnyGateReply) {
    // The requests leave the read at different points: a plain one, an excluded application,
    // glance's own pid 412, identity only, and the full way to the content. An early return must
    // release what it holds just as the last step does.
    const char* requests[] = {"{}", R"({"excludedApps":["com.apple.textedit"]})", R"({"ownPid":412})",
                              R"({"identityOnly":true})", wants_content};
    for (const char* request : requests) {
        FakePlatform platform = text_edit();
        // text_edit() leaves these three unset. Filled in, they let session and bundle objects be
        // handed out too, so their release is covered as well.
        platform.session = nlohmann::json{{"CGSSessionScreenIsLocked", false}};
        platform.bundle_info = nlohmann::json::object();
        platform.frontmost->bundle_location = "/Applications/TextEdit.app";
        read_with(platform, request);
        EXPECT_EQ(platform.live, 0) << request;
        // Nothing would be live either if the read had not asked the platform at all, so this
        // shows that there was something to release.
        EXPECT_FALSE(platform.calls.empty());
    }
}

}  // namespace
}  // namespace foveal::snapshot

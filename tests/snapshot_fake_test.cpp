// Paths that need knobs the desktop file does not have.
#include <gtest/gtest.h>

#include "channel/decode.h"
#include "fake_platform.h"
#include "snapshot/read.h"

namespace glance::snapshot {
namespace {

using records::ContentRecord;
using records::Reason;
using testing::FakeAnswer;
using testing::FakePlatform;
using testing::FakeValue;

// TextEdit with a focused text area holding "Hello" and the permission granted.
FakePlatform text_edit() {
    FakePlatform platform;
    platform.frontmost = testing::FakeApplication{"com.apple.TextEdit", {}, "TextEdit", 412, {}};
    platform.trusted = true;
    platform.hashes["win"] = 7;
    platform.attributes["app"] = {{"AXFocusedWindow", {0, FakeValue::element_named("win")}},
                                  {"AXFocusedUIElement", {0, FakeValue::element_named("body")}}};
    platform.attributes["body"] = {{"AXRole", {0, FakeValue::string(u"AXTextArea")}},
                                   {"AXWindow", {0, FakeValue::element_named("win")}},
                                   {"AXNumberOfCharacters", {0, FakeValue::number(5)}},
                                   {"AXSelectedTextRange", {0, FakeValue::range_of({1, 2})}}};
    platform.texts["body"] = u"Hello";
    return platform;
}

records::Reply read_with(FakePlatform& platform, const char* request) {
    const auto decoded = channel::decode(request);
    EXPECT_TRUE(decoded) << request;
    return read(decoded.value_or(records::Request{}), platform);
}

constexpr const char* wants_content = R"({"contentApps":["com.apple.textedit"]})";

TEST(SnapshotWithFake, CapturesTheFocusedTextAndReleasesEverything) {
    FakePlatform platform = text_edit();
    const auto reply = read_with(platform, wants_content);
    ASSERT_TRUE(reply.content);
    EXPECT_EQ(*reply.content, (ContentRecord{records::ContentStatus::captured, "Hello", "el", false}));
    EXPECT_EQ(reply.window_id, "7");
    EXPECT_EQ(platform.live, 0);
}

TEST(SnapshotWithFake, ARangeValueThatCannotBeMadeGivesUnsupported) {
    FakePlatform platform = text_edit();
    platform.range_values_fail = true;
    const auto reply = read_with(platform, wants_content);
    ASSERT_TRUE(reply.content);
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
        platform.frontmost->bundle_identifier = c.app_id;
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
    untrusted.frontmost->bundle_identifier = "org.gnome.TextEditor";
    untrusted.trusted = false;
    const auto reply = read_with(untrusted, R"({"contentApps":["org.gnome.texteditor"]})");
    ASSERT_TRUE(reply.content);
    EXPECT_EQ(*reply.content, ContentRecord::permission());
}

TEST(SnapshotWithFake, NothingSurvivesAnyGateReply) {
    const char* requests[] = {"{}", R"({"excludedApps":["com.apple.textedit"]})", R"({"ownPid":412})",
                              R"({"identityOnly":true})", wants_content};
    for (const char* request : requests) {
        FakePlatform platform = text_edit();
        platform.session = nlohmann::json{{"CGSSessionScreenIsLocked", false}};
        platform.bundle_info = nlohmann::json::object();
        platform.frontmost->bundle_location = "/Applications/TextEdit.app";
        read_with(platform, request);
        EXPECT_EQ(platform.live, 0) << request;
        EXPECT_FALSE(platform.calls.empty());
    }
}

}  // namespace
}  // namespace glance::snapshot

// Requests that wait for a change: how they are read, what counts as a
// change, and how the loop waits, answered against an in-process desktop
// whose announcements each test scripts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include "channel/change_wait.h"
#include "channel/decode.h"
#include "channel/encode.h"
#include "channel/loop.h"
#include "fake_platform.h"
#include "snapshot/read.h"

namespace foveal::channel {
namespace {

using records::KnownValue;
using testing::FakePlatform;
using testing::FakeValue;

FakePlatform text_edit(const std::u16string& title = u"Notes.txt") {
    FakePlatform platform;
    platform.frontmost = testing::FakeApplication{"com.apple.TextEdit", {}, "TextEdit", 412, {}};
    platform.trusted = true;
    platform.hashes["win"] = 7;
    platform.attributes["app"] = {{"AXFocusedWindow", {0, FakeValue::element_named("win")}},
                                  {"AXFocusedUIElement", {0, FakeValue::element_named("body")}}};
    platform.attributes["win"] = {{"AXTitle", {0, FakeValue::string(title)}}};
    platform.attributes["body"] = {{"AXRole", {0, FakeValue::string(u"AXTextArea")}},
                                   {"AXWindow", {0, FakeValue::element_named("win")}},
                                   {"AXNumberOfCharacters", {0, FakeValue::number(5)}},
                                   {"AXSelectedTextRange", {0, FakeValue::range_of({0, 0})}}};
    platform.texts["body"] = u"Hello";
    return platform;
}

const std::string notes_reply = R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412,)"
                                R"("title":"Notes.txt","windowId":"7"})";

std::string wait_line(const std::string& known, int ms, const std::string& more = "") {
    return R"({"waitForChange":)" + known + R"(,"waitMs":)" + std::to_string(ms) + more + "}";
}

void set_title(FakePlatform& platform, const std::u16string& title) {
    platform.attributes["win"]["AXTitle"] = {0, FakeValue::string(title)};
}

// Serves what `write` writes into a pipe, the loop reading its other end as
// foveal reads its standard input.
std::vector<std::string> served_lines(FakePlatform& platform, const std::function<void(int)>& write) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        write(ends[1]);
        ::close(ends[1]);
    });
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* output = open_memstream(&buffer, &size);
    serve(snapshot::read, platform, ends[0], output);
    writer.join();
    ::close(ends[0]);
    std::fclose(output);
    std::vector<std::string> lines;
    std::string text(buffer, size);
    std::free(buffer);
    for (std::size_t at = 0; at < text.size();) {
        const auto feed = text.find('\n', at);
        lines.push_back(text.substr(at, feed - at));
        at = feed + 1;
    }
    return lines;
}

void write_text(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
}

// Writes the lines at once, then keeps the input open until the loop has
// had `hold` to wait: input that ends would end a wait too.
std::function<void(int)> lines_then_hold(const std::vector<std::string>& lines, std::chrono::milliseconds hold) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return [text, hold](int fd) {
        write_text(fd, text);
        std::this_thread::sleep_for(hold);
    };
}

TEST(ChangeWaitRequest, IsRefusedUnlessBothKeysComeWithTheirTypes) {
    const char* refused[] = {
        R"({"waitMs":100})",
        R"({"waitForChange":{}})",
        R"({"waitForChange":[],"waitMs":100})",
        R"({"waitForChange":"x","waitMs":100})",
        R"({"waitForChange":null,"waitMs":100})",
        R"({"waitForChange":{},"waitMs":0})",
        R"({"waitForChange":{},"waitMs":-5})",
        R"({"waitForChange":{},"waitMs":60001})",
        R"({"waitForChange":{},"waitMs":4294967396})",
        R"({"waitForChange":{},"waitMs":10.5})",
        R"({"waitForChange":{},"waitMs":"100"})",
        R"({"waitForChange":{},"waitMs":true})",
        R"({"waitForChange":{},"waitMs":null})",
        R"({"waitForChange":{},"waitMs":[100]})",
        // A repeated key counts as its last value.
        R"({"waitForChange":{},"waitMs":100,"waitMs":"x"})",
        R"({"waitForChange":{},"waitMs":100,"waitForChange":1})",
    };
    for (const char* line : refused) EXPECT_FALSE(decode(line)) << line;

    const auto at_bounds = decode(R"({"waitForChange":{},"waitMs":1})");
    ASSERT_TRUE(at_bounds && at_bounds->wait());
    EXPECT_EQ(at_bounds->wait()->wait_ms, 1);
    const auto longest = decode(R"({"waitMs":6e4,"waitForChange":{"waitMs":"inner"}})");
    ASSERT_TRUE(longest && longest->wait());
    EXPECT_EQ(longest->wait()->wait_ms, 60000);
    EXPECT_FALSE(decode(R"({"identityOnly":true})")->wait());
}

TEST(ChangeWaitRequest, KeepsTheFiveComparedKeysOfTheParentsReply) {
    const auto request =
        decode(R"({"waitMs":5,"identityOnly":true,"waitForChange":{"appId":"a","appName":"ignored","pid":412.0,)"
               R"("windowId":7,"title":{"nested":["x"]},"content":{"body":"b"},"reason":null,"appId":"b"}})");
    ASSERT_TRUE(request && request->wait());
    EXPECT_TRUE(request->identity_only());
    const auto& known = request->wait()->known;
    EXPECT_EQ(known.app_id, KnownValue::of_text("b"));
    EXPECT_EQ(known.pid, KnownValue::of_integer(412));
    EXPECT_EQ(known.window_id, KnownValue::of_integer(7));  // the reply's is a string: never equal
    EXPECT_EQ(known.title, KnownValue::other());
    EXPECT_EQ(known.reason, KnownValue::other());
    // Keys of nested objects are not the reply's.
    const auto nested = decode(R"({"waitMs":5,"waitForChange":{"x":{"appId":"a"},"y":[{"pid":1}]}})");
    ASSERT_TRUE(nested && nested->wait());
    EXPECT_EQ(nested->wait()->known, records::KnownReply{});
}

TEST(ChangeWaitComparison, AnyComparedKeyThatDiffersOrIsOnOneSideIsAChange) {
    records::Reply reply;
    reply.app_id = "com.apple.TextEdit";
    reply.app_name = "TextEdit";
    reply.browser = false;
    reply.pid = 412;
    reply.title = "Notes.txt";
    reply.window_id = "7";
    reply.content = records::ContentRecord::unsupported();
    struct Case {
        const char* known;
        bool changed;
    };
    const Case cases[] = {
        {R"({"appId":"com.apple.TextEdit","pid":412,"title":"Notes.txt","windowId":"7"})", false},
        // Names, the browser flag and the excerpt are not compared.
        {R"({"appId":"com.apple.TextEdit","appName":"X","browser":true,"pid":412,"title":"Notes.txt",)"
         R"("windowId":"7","content":{"body":"typed"}})",
         false},
        {R"({"appId":"com.apple.textedit","pid":412,"title":"Notes.txt","windowId":"7"})", true},
        {R"({"appId":"com.apple.TextEdit","pid":413,"title":"Notes.txt","windowId":"7"})", true},
        {R"({"appId":"com.apple.TextEdit","pid":"412","title":"Notes.txt","windowId":"7"})", true},
        {R"({"appId":"com.apple.TextEdit","pid":412,"title":"Notes.txt ","windowId":"7"})", true},
        {R"({"appId":"com.apple.TextEdit","pid":412,"title":"Notes.txt","windowId":7})", true},
        {R"({"appId":"com.apple.TextEdit","pid":412,"windowId":"7"})", true},
        {R"({"appId":"com.apple.TextEdit","pid":412,"title":"Notes.txt","windowId":"7","reason":"no-window"})", true},
        {R"({"appId":"com.apple.TextEdit","pid":412,"title":null,"windowId":"7"})", true},
        {R"({})", true},
    };
    for (const auto& c : cases) {
        const auto request = decode(wait_line(c.known, 5));
        ASSERT_TRUE(request && request->wait()) << c.known;
        EXPECT_EQ(differs(request->wait()->known, reply), c.changed) << c.known;
    }
    const auto locked = decode(wait_line(R"({"reason":"locked"})", 5));
    EXPECT_FALSE(differs(locked->wait()->known, records::Reply::with_reason(records::Reason::locked)));
    EXPECT_TRUE(differs(locked->wait()->known, records::Reply::with_reason(records::Reason::excluded)));
}

TEST(ChangeWaitLoop, AnswersAtOnceWhenTheDesktopDiffersAlready) {
    FakePlatform platform = text_edit();
    const auto lines =
        served_lines(platform, lines_then_hold({wait_line(R"({"appId":"x"})", 60000)}, std::chrono::milliseconds(0)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], notes_reply);
    EXPECT_TRUE(platform.wait_ends.empty());
}

// Announcements that change nothing compared are waited through; the first
// that does is answered, with the snapshot taken after it.
TEST(ChangeWaitLoop, AnswersTheFirstAnnouncementThatChangesAComparedKey) {
    FakePlatform platform = text_edit();
    platform.announcements = {
        [](FakePlatform&) {},                                        // nothing at all
        [](FakePlatform& p) { p.texts["body"] = u"Hello, world"; },  // typing
        [](FakePlatform& p) { set_title(p, u"Other.txt"); },
    };
    const auto lines =
        served_lines(platform, lines_then_hold({wait_line(notes_reply, 60000)}, std::chrono::seconds(0)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["title"], "Other.txt");
    EXPECT_EQ(platform.wait_ends.size(), 3u);
    EXPECT_EQ(platform.live, 0);
}

// Every gate holds for every snapshot of a wait.
TEST(ChangeWaitLoop, TheGatesDecideEverySnapshot) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> change;
        std::string reply;
    };
    const Case cases[] = {
        {"lock",
         [](FakePlatform& p) {
             p.session = nlohmann::json{{"CGSSessionScreenIsLocked", true}};
         },
         R"({"reason":"locked"})"},
        {"excluded in front",
         [](FakePlatform& p) {
             p.frontmost = testing::FakeApplication{"com.secret.App", {}, "Secret", 9, {}};
         },
         R"({"reason":"excluded"})"},
        {"the parent in front",
         [](FakePlatform& p) {
             p.frontmost = testing::FakeApplication{"com.parent.App", {}, "Parent", 77, {}};
         },
         R"({"reason":"excluded"})"},
    };
    for (const auto& c : cases) {
        FakePlatform platform = text_edit();
        platform.announcements = {c.change};
        const auto lines = served_lines(
            platform,
            lines_then_hold({wait_line(notes_reply, 60000, R"(,"excludedApps":["com.secret.app"],"ownPid":77)")},
                            std::chrono::seconds(0)));
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0], c.reply) << c.name;
    }
}

TEST(ChangeWaitLoop, CarriesTheContentItDoesNotCompare) {
    FakePlatform platform = text_edit();
    platform.announcements = {[](FakePlatform& p) { p.texts["body"] = u"Hallo"; },
                              [](FakePlatform& p) { set_title(p, u"Other.txt"); }};
    const auto lines = served_lines(
        platform, lines_then_hold({wait_line(notes_reply, 60000, R"(,"contentApps":["com.apple.textedit"])")},
                                  std::chrono::seconds(0)));
    ASSERT_EQ(lines.size(), 1u);
    const auto reply = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(reply["title"], "Other.txt");
    EXPECT_EQ(reply["content"]["body"], "Hallo");
    EXPECT_EQ(platform.wait_ends.size(), 2u);
}

TEST(ChangeWaitLoop, EndsAtItsTimeWithOneReplyOfThatMoment) {
    FakePlatform platform = text_edit();
    const auto started = std::chrono::steady_clock::now();
    const auto lines =
        served_lines(platform, lines_then_hold({wait_line(notes_reply, 200)}, std::chrono::milliseconds(600)));
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], notes_reply);
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    ASSERT_EQ(platform.wait_ends.size(), 1u);
    EXPECT_EQ(platform.wait_ends[0], platform::WaitEnd::deadline);
}

// The next line ends a wait at once, whether it comes while the request
// waits or came with it; the replies keep the order of the requests.
TEST(ChangeWaitLoop, TheNextLineEndsTheWait) {
    {
        FakePlatform platform = text_edit();
        const auto lines = served_lines(platform, [](int fd) {
            write_text(fd, wait_line(notes_reply, 60000) + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            write_text(fd, "{\"identityOnly\":true}\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], notes_reply);
        EXPECT_EQ(lines[1], R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412})");
        ASSERT_EQ(platform.wait_ends.size(), 1u);
        EXPECT_EQ(platform.wait_ends[0], platform::WaitEnd::input);
    }
    {
        FakePlatform platform = text_edit();
        const auto lines = served_lines(
            platform, lines_then_hold({wait_line(notes_reply, 60000), "[]", wait_line(notes_reply, 60000), "{}"},
                                      std::chrono::milliseconds(0)));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], notes_reply);
        EXPECT_EQ(lines[1], R"({"reason":"unavailable"})");
        EXPECT_EQ(lines[2], notes_reply);
        EXPECT_EQ(lines[3], notes_reply);
        EXPECT_TRUE(platform.wait_ends.empty());  // read ahead: no wait began
    }
}

}  // namespace
}  // namespace foveal::channel

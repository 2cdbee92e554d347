#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include "channel/encode.h"
#include "channel/line_reader.h"
#include "channel/loop.h"
#include "fake_platform.h"
#include "snapshot/read.h"

namespace foveal::channel {
namespace {

// A file descriptor positioned at the start of the given bytes.
class InputFile {
public:
    explicit InputFile(const std::string& bytes) {
        std::FILE* file = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fflush(file);
        fd_ = ::dup(fileno(file));
        std::fclose(file);
        ::lseek(fd_, 0, SEEK_SET);
    }
    ~InputFile() { ::close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

std::vector<Line> lines_of(const std::string& bytes) {
    InputFile input(bytes);
    LineReader reader(input.fd());
    std::vector<Line> lines;
    while (auto line = reader.next()) lines.push_back(std::move(*line));
    return lines;
}

std::string served(testing::FakePlatform& platform, const std::string& input_bytes) {
    InputFile input(input_bytes);
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* output = open_memstream(&buffer, &size);
    EXPECT_EQ(serve(snapshot::read, platform, input.fd(), output), 0);
    std::fclose(output);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(LineReader, SplitsOnLineFeedsAndDropsOneCarriageReturnBeforeThem) {
    const auto lines = lines_of("a\r\n\nb\r\r\nc\rd\n{}\r");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, "a");
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[2].text, "b\r");
    EXPECT_EQ(lines[3].text, "c\rd");
    EXPECT_EQ(lines[4].text, "{}\r");  // no line feed follows, so the return stays
}

TEST(LineReader, EndsWithoutAnExtraLineAfterAFinalLineFeed) {
    EXPECT_EQ(lines_of("x\n").size(), 1u);
    EXPECT_EQ(lines_of("x").size(), 1u);
    EXPECT_TRUE(lines_of("").empty());
    EXPECT_EQ(lines_of("\n").size(), 1u);
}

TEST(LineReader, WaitsOnANonBlockingPipeInsteadOfEnding) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK), 0);
    // The writer starts late, so the reader meets an empty pipe first.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(::write(ends[1], "{}\n", 3), 3);
        ::close(ends[1]);
    });
    LineReader reader(ends[0]);
    const auto line = reader.next();
    writer.join();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "{}");
    EXPECT_FALSE(reader.next());
    ::close(ends[0]);
}

// While no line is there, events that wait on the watched descriptor are
// handed on as they come, each time; a line is read as soon as it comes,
// and a watched descriptor that hung up is let be until the next line.
TEST(LineReader, HandsOnWatchedEventsWhileItWaitsForALine) {
    int input[2];
    int events[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(events), 0);
    int woken = 0;
    const auto take = [&] {
        char byte = 0;
        if (::read(events[0], &byte, 1) == 1) ++woken;
        // The parent writes its request only once two events were taken in.
        if (woken == 2) {
            ASSERT_EQ(::write(input[1], "{}\n", 3), 3);
        }
    };
    LineReader reader(input[0], Watch{[&] { return events[0]; }, take});
    ASSERT_EQ(::write(events[1], "ab", 2), 2);
    const auto line = reader.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "{}");
    EXPECT_EQ(woken, 2);

    // The watched end hangs up: it is handed on once, not again and again.
    ::close(events[1]);
    int hung_up = 0;
    LineReader after(input[0], Watch{[&] { return events[0]; }, [&] { ++hung_up; }});
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(::write(input[1], "x\n", 2), 2);
        ::close(input[1]);
    });
    const auto next = after.next();
    writer.join();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text, "x");
    EXPECT_EQ(hung_up, 1);
    EXPECT_FALSE(after.next());
    ::close(input[0]);
    ::close(events[0]);
}

// With nothing to watch (-1) the reader waits on its input alone.
TEST(LineReader, WithoutAWatchedDescriptorReadsAsBefore) {
    InputFile input("a\nb");
    int woken = 0;
    LineReader reader(input.fd(), Watch{[] { return -1; }, [&] { ++woken; }});
    ASSERT_EQ(reader.next()->text, "a");
    ASSERT_EQ(reader.next()->text, "b");
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(woken, 0);
}

TEST(LineReader, RepairsIllFormedUtf8) {
    const auto lines = lines_of("\"\xC3\x28\"\n\xF0\x9F\x98\n\xE2\x82\xAC\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "\"\xEF\xBF\xBD(\"");
    EXPECT_EQ(lines[1].text.substr(0, 3), "\xEF\xBF\xBD");
    EXPECT_EQ(lines[2].text, "\xE2\x82\xAC");  // well-formed text is untouched
}

// ASCII is skipped eight bytes at a time: a stray byte is found at any place
// in a word.
TEST(LineReader, RepairsAStrayByteAtAnyPlaceInALongLine) {
    std::string input;
    for (std::size_t at = 0; at < 18; ++at) input += std::string(at, 'x') + "\xFF" + std::string(24, 'y') + "\n";
    const auto lines = lines_of(input);
    ASSERT_EQ(lines.size(), 18u);
    for (std::size_t at = 0; at < 18; ++at)
        EXPECT_EQ(lines[at].text, std::string(at, 'x') + "\xEF\xBF\xBD" + std::string(24, 'y')) << at;
}

TEST(LineReader, MeasuresTheLimitInBytesAfterRepairAndWithoutTerminator) {
    struct Case {
        std::string bytes;
        bool oversized;
    };
    const std::string at_limit(line_size_limit, 'x');
    const Case cases[] = {
        {at_limit + "\n", false},
        {at_limit + "\r\n", false},
        {at_limit + "x\n", true},
        {at_limit + "x\r\n", true},
        {std::string(line_size_limit - 2, 'x') + "\xFF\n", true},  // the replacement takes 3 bytes
        {std::string(line_size_limit - 3, 'x') + "\xFF\n", false},
        {std::string(3 * line_size_limit, 'x') + "\n", true},
    };
    for (const auto& c : cases) {
        const auto lines = lines_of(c.bytes + "next\n");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].oversized, c.oversized) << c.bytes.size();
        EXPECT_EQ(lines[1].text, "next");  // the rest of a long line is skipped, not lost
    }
    // Without a line feed after it, a carriage return is part of the line.
    const auto last = lines_of(at_limit + "\r");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_TRUE(last[0].oversized);
}

TEST(RequestLoop, RefusesEveryLineThatIsNotOneJsonObject) {
    const char* refused[] = {
        "",     "   ",  "[]",         "[{}]",    "1",       "\"text\"",         "true", "null", "{",
        "{}{}", "{} x", "{\"a\":1,}", "{'a':1}", "/*c*/{}", "{\"a\":\"\x01\"}",
    };
    // The JSON reader stops at a NUL byte; what follows it must still count.
    const std::string with_nul[] = {std::string("{}\0", 3), std::string("{}\0{}", 5), std::string("{}\0]]", 5),
                                    std::string("{\"a\":\"\0\"}", 9)};
    for (const char* line : refused) {
        testing::FakePlatform platform;
        EXPECT_EQ(served(platform, std::string(line) + "\n"), fallback_line) << line;
        EXPECT_TRUE(platform.calls.empty()) << "a refused line reached the desktop: " << line;
    }
    for (const auto& line : with_nul) {
        testing::FakePlatform platform;
        EXPECT_EQ(served(platform, line + "\n"), fallback_line) << line.size();
        EXPECT_TRUE(platform.calls.empty());
    }
}

TEST(RequestLoop, AnswersEachLineWithExactlyOneLineInOrder) {
    testing::FakePlatform platform;  // no frontmost application
    const std::string oversized = "{\"pad\":\"" + std::string(line_size_limit, 'x') + "\"}";
    const std::string input = "{}\n[]\n \t{ \"excludedApps\" : \"x\" } \r\n" + oversized + "\n{}";
    EXPECT_EQ(served(platform, input), "{\"reason\":\"no-window\"}\n"
                                       "{\"reason\":\"unavailable\"}\n"
                                       "{\"reason\":\"no-window\"}\n"
                                       "{\"reason\":\"unavailable\"}\n"
                                       "{\"reason\":\"no-window\"}\n");
}

TEST(RequestLoop, AnswersALineOfExactlyTheLimit) {
    testing::FakePlatform platform;
    const std::string prefix = "{\"pad\":\"";
    const std::string line = prefix + std::string(line_size_limit - prefix.size() - 2, 'x') + "\"}";
    ASSERT_EQ(line.size(), line_size_limit);
    EXPECT_EQ(served(platform, line + "\n" + line + " \n"),
              "{\"reason\":\"no-window\"}\n{\"reason\":\"unavailable\"}\n");
}

TEST(RequestLoop, KeepsRepairedTextInsideRequestStrings) {
    testing::FakePlatform platform;
    platform.frontmost = testing::FakeApplication{"com.example.Editor", {}, {}, 7, {}};
    const std::string excluded_by_repaired_name = "{\"excludedApps\":[\"n\xEF\xBF\xBD\"]}";
    platform.frontmost->localized_name = "N\xEF\xBF\xBD";
    EXPECT_EQ(served(platform, "{\"excludedApps\":[\"n\xFF\"]}\n" + excluded_by_repaired_name + "\n"),
              "{\"reason\":\"excluded\"}\n{\"reason\":\"excluded\"}\n");
}

TEST(RequestLoop, SurvivesDeeplyNestedInput) {
    testing::FakePlatform platform;
    const std::string deep = std::string(30000, '[') + std::string(30000, ']');
    const std::string deep_object = "{\"a\":" + std::string(30000, '[') + std::string(30000, ']') + "}";
    EXPECT_EQ(served(platform, deep + "\n" + deep_object + "\n"),
              "{\"reason\":\"unavailable\"}\n{\"reason\":\"no-window\"}\n");
}

TEST(ReplyEncoding, WritesCompactJsonWithSortedKeys) {
    Reply reply;
    reply.window_id = "18446744073709551615";
    reply.url = "file:///Users/me/a b.txt";
    reply.title = "\"Quoted\"\tand\nbroken \u00e9";
    reply.pid = -1;
    reply.content = ContentRecord{ContentStatus::captured, "Hello", "", true};
    reply.browser = false;
    reply.app_name = "TextEdit";
    reply.app_id = "com.apple.TextEdit";
    EXPECT_EQ(encode(reply),
              "{\"appId\":\"com.apple.TextEdit\",\"appName\":\"TextEdit\",\"browser\":false,"
              "\"content\":{\"body\":\"Hello\",\"selection\":\"\",\"status\":\"captured\",\"truncated\":true},"
              "\"pid\":-1,\"title\":\"\\\"Quoted\\\"\\tand\\nbroken \u00e9\",\"url\":\"file:///Users/me/a b.txt\","
              "\"windowId\":\"18446744073709551615\"}");
}

TEST(ReplyEncoding, TheFallbackLineIsWhatTheEncoderWritesForUnavailable) {
    EXPECT_EQ(encode(Reply::with_reason(Reason::unavailable)) + "\n", fallback_line);
    EXPECT_EQ(fallback_line.size(), 25u);
    const std::pair<Reason, const char*> reasons[] = {{Reason::locked, "locked"},
                                                      {Reason::no_window, "no-window"},
                                                      {Reason::excluded, "excluded"},
                                                      {Reason::permission, "permission"}};
    for (const auto& [reason, name] : reasons)
        EXPECT_EQ(encode(Reply::with_reason(reason)), std::string("{\"reason\":\"") + name + "\"}");
}

// Every text field escapes what JSON requires and nothing else, byte for byte
// as a general JSON writer does, ill-formed UTF-8 included.
TEST(ReplyEncoding, EscapesTextsAsAJsonWriterDoes) {
    std::vector<std::string> texts;
    for (int c = 0; c < 0x80; ++c) texts.push_back(std::string{'a', static_cast<char>(c), 'b'});
    texts.insert(texts.end(), {"", "\u00e9\u4e2d\U0001F600/", "\xC3", "x\xE2\x82", "\xED\xA0\x80", "\xC0\xAF",
                               "\xF4\x90\x80\x80", "ok\xFF\\\"\n", std::string("\0z", 2)});
    // What needs escaping or checking, at every place in a longer text: a
    // writer that copies plain runs whole must still see it anywhere.
    for (const std::string special : {"\"", "\\", "\n", "\x01", "\x1F", "\x7F", "\xC3\xA9", "\xFF"}) {
        for (std::size_t at = 0; at < 18; ++at) {
            std::string text(24, 'x');
            text.replace(at, 1, special);
            texts.push_back(text);
        }
    }
    for (const auto& text : texts) {
        const std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        Reply reply;
        reply.title = text;
        EXPECT_EQ(encode(reply), "{\"title\":" + quoted + "}") << ::testing::PrintToString(text);
        reply.title.reset();
        reply.content = ContentRecord{ContentStatus::captured, text, text, false};
        EXPECT_EQ(encode(reply), "{\"content\":{\"body\":" + quoted + ",\"selection\":" + quoted +
                                     ",\"status\":\"captured\",\"truncated\":false}}")
            << ::testing::PrintToString(text);
    }
}

TEST(ReplyEncoding, ReplacesBytesABackendGaveThatAreNoUtf8) {
    Reply reply;
    reply.app_name = "bad\xFFname";
    EXPECT_EQ(encode(reply), "{\"appName\":\"bad\xEF\xBF\xBDname\"}");
}

}  // namespace
}  // namespace foveal::channel

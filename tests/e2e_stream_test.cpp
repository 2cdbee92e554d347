// The byte stream between a parent and the built foveal-sim, over real pipes:
// how lines are framed at the edges of the protocol, what happens when the
// parent stops reading for a while, and when it goes away.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace foveal::e2e {
namespace {

using namespace std::string_literals;

// foveal-sim started on a desktop file with all three standard streams on
// pipes (see spawn_piped).
class Child {
public:
    explicit Child(const std::string& desktop_path) {
        const PipedChild child = spawn_piped({FOVEAL_SIM_PATH, desktop_path});
        pid_ = child.pid;
        input_ = child.input;
        output_ = child.output;
        error_ = child.error;
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        for (int fd : {input_, output_, error_})
            if (fd >= 0) ::close(fd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Writes every byte; the input must fit the pipe or be read meanwhile.
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(input_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ADD_FAILURE() << "cannot write to foveal-sim: " << std::strerror(errno);
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void close_input() { close(input_); }
    void close_output() { close(output_); }

    // One reply line, line feed removed, read byte by byte so that nothing
    // after it is taken.
    std::string read_line() {
        std::string line;
        char c = 0;
        while (wait_readable(output_) && ::read(output_, &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    }

    // Everything the child writes to the stream until it closes it.
    std::string read_output() { return read_all(output_); }
    std::string read_errors() { return read_all(error_); }

    bool running() {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    // The raw wait status.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

private:
    static void close(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // Bounds a fault that would leave the child hanging; measures nothing.
    static bool wait_readable(int fd) {
        pollfd ready = {fd, POLLIN, 0};
        int n = 0;
        while ((n = ::poll(&ready, 1, 30'000)) < 0 && errno == EINTR) {
        }
        if (n <= 0) ADD_FAILURE() << "foveal-sim wrote nothing for 30 s";
        return n > 0;
    }
    std::string read_all(int& fd) {
        std::string text;
        char buffer[65536];
        while (wait_readable(fd)) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
        return text;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
};

const std::string unavailable = R"({"reason":"unavailable"})";
const std::string identity = R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,"pid":412})";

// An identity-only request of exactly `size` bytes, padded inside a string
// that starts with `start`.
std::string request_of_size(std::size_t size, std::string_view start = "") {
    const std::string head = R"({"identityOnly":true,"pad":")" + std::string(start);
    const std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

struct FramingCase {
    std::string name;
    std::string input;  // every byte that standard input carries, then it ends
    std::vector<std::string> replies;
    friend void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, GivesOneReplyPerLineInOrder) {
    const FramingCase& c = GetParam();
    Child child(source_path("tests/desktops/textedit.json"));
    // Input and output go through pipes of limited size: the input is written
    // from a thread of its own so that neither side waits for the other.
    std::thread writer([&] {
        child.write(c.input);
        child.close_input();
    });
    const std::string output = child.read_output();
    writer.join();
    const std::string errors = child.read_errors();
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(errors, "");
    ASSERT_TRUE(output.empty() || output.back() == '\n') << "the last reply has no line feed";
    EXPECT_EQ(split_lines(output), c.replies);
}

const std::string at_limit = request_of_size(65535);
const std::string over_limit = request_of_size(65536);
// Each ill-formed byte becomes U+FFFD, three bytes, before the limit applies:
// one such byte in a line of 65533 bytes makes 65535, in 65534 makes 65536.
const std::string repaired_to_limit = request_of_size(65533, "\xFF");
const std::string repaired_past_limit = request_of_size(65534, "\xFF");

INSTANTIATE_TEST_SUITE_P(
    Streams, Framing,
    ::testing::Values(
        FramingCase{"NothingAtAll", "", {}},
        FramingCase{"EndOfInputWithoutAFinalLineFeed", "{}\n{\"identityOnly\":true}", {textedit_reply(), identity}},
        FramingCase{"EndOfInputAfterACarriageReturn", "{\"identityOnly\":true}\r", {identity}},
        FramingCase{"CarriageReturnLineFeed",
                    "{}\r\n" + std::string(textedit_content_request) + "\r\n\r\n",
                    {textedit_reply(), textedit_reply(captured("Hello, world", "world", false)), unavailable}},
        FramingCase{"ACarriageReturnAloneEndsNoLine", "{}\r{}\n", {unavailable}},
        FramingCase{"LineOfTheLimit", at_limit + "\n" + at_limit, {identity, identity}},
        FramingCase{"LineOfTheLimitWithCarriageReturn", at_limit + "\r\n{}\n", {identity, textedit_reply()}},
        FramingCase{"LineOverTheLimitWithCarriageReturn", over_limit + "\r\n{}\n", {unavailable, textedit_reply()}},
        FramingCase{"LineOverTheLimitAtEndOfInput", "{}\n" + over_limit, {textedit_reply(), unavailable}},
        FramingCase{"LineOfAMegabyteIsSkippedNotLost",
                    request_of_size(1 << 20) + "\n{\"identityOnly\":true}\n",
                    {unavailable, identity}},
        FramingCase{"InvalidUtf8InAStringIsKeptAsReplaced",
                    // Repaired, "textedit\xFF" is no longer the lower-cased name.
                    "{\"excludedApps\":[\"textedit\xFF\"]}\n{\"excludedApps\":[\"textedit\"]}\n",
                    {textedit_reply(), R"({"reason":"excluded"})"}},
        FramingCase{"InvalidUtf8OutsideAString",
                    "{}\xC0\x80\n\xFE{}\n\xEF\xBB\xBF{\"identityOnly\":true}\n",
                    {unavailable, unavailable, identity}},
        FramingCase{"RepairCountsTowardsTheLimit",
                    repaired_to_limit + "\n" + repaired_past_limit + "\n",
                    {identity, unavailable}},
        FramingCase{"NulBytes",
                    "\0\n{}\0\n{\"identityOnly\":true}\0{}\n{\"a\":\"\0\"}\n{}\n"s,
                    {unavailable, unavailable, unavailable, unavailable, textedit_reply()}}),
    CaseName{});

// A parent that stops reading for a while: foveal-sim waits on the full pipe
// instead of ending or dropping replies, and once the parent reads again every
// reply comes, in order.
TEST(StalledReader, GetsEveryReplyInOrderWhenItResumes) {
    // Request i sees a desktop whose application has process id 1000 + i, so
    // that each reply names the request it answers.
    constexpr int requests = 3000;
    Json sequence = Json::array();
    for (int i = 0; i < requests; ++i)
        sequence.push_back(
            {{"frontmost", {{"bundleIdentifier", "org.example.Stall"}, {"processIdentifier", 1000 + i}}}});
    const TempDir dir;
    Child child(dir.write("desktop.json", Json{{"sequence", sequence}}.dump()));
    std::string input;
    for (int i = 0; i < requests; ++i) input += "{}\n";
    ASSERT_LT(input.size(), 65536u) << "the input must fit the pipe while nobody reads the replies";
    child.write(input);
    child.close_input();

    // The replies are several times what a pipe holds, so foveal-sim is held
    // up writing them; it must still be there when the parent comes back.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(child.running()) << "foveal-sim ended while its replies were not read";

    const std::vector<std::string> replies = split_lines(child.read_output());
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    ASSERT_EQ(replies.size(), static_cast<std::size_t>(requests));
    ASSERT_GT(requests * replies.front().size(), 4 * 65536u) << "the replies would fit the pipe";
    for (int i = 0; i < requests; ++i)
        ASSERT_EQ(replies[i], R"({"appId":"org.example.Stall","appName":"org.example.Stall","browser":false,"pid":)" +
                                  std::to_string(1000 + i) + R"(,"reason":"permission"})")
            << "reply " << i;
}

// How foveal-sim ended after a reply it could not deliver: by the default
// action of SIGPIPE; Windows has no such signal, and foveal-sim.exe ends its
// loop as at the end of its input.
bool ended_for_lost_reader(int status) {
#ifdef FOVEAL_SIM_UNDER_WINE
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE;
#endif
}

// A parent that closes its end of the replies: the next reply cannot be
// written, and foveal-sim ends, silently, rather than carrying on with nobody
// to answer.
TEST(ClosedReader, EndsFovealSimBySigpipe) {
    Child child(source_path("tests/desktops/textedit.json"));
    child.close_output();
    child.write("{}\n");
    child.close_input();
    const std::string errors = child.read_errors();
    const int status = child.wait();
    EXPECT_TRUE(ended_for_lost_reader(status)) << "wait status " << status;
    EXPECT_EQ(errors, "");
}

// The same when the parent goes after taking a reply, with requests still to
// come: foveal-sim ends at the first reply it cannot deliver.
TEST(ClosedReader, EndsFovealSimBySigpipeMidStream) {
    Child child(source_path("tests/desktops/textedit.json"));
    child.write("{}\n");
    EXPECT_EQ(child.read_line(), textedit_reply());
    child.close_output();
    child.write("{}\n{}\n");
    child.close_input();
    const std::string errors = child.read_errors();
    const int status = child.wait();
    EXPECT_TRUE(ended_for_lost_reader(status)) << "wait status " << status;
    EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace foveal::e2e

// foveal-sim as its users run it: command line, exit status, and what goes to
// standard output, standard error and the trace.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"

// POSIX leaves it to the program to declare environ. run() passes it on, so the child sees the
// same environment as the test.
extern char** environ;

namespace {

using foveal::e2e::TempDir;

// A status of -1 means that the program was not started or did not exit by itself. Exit statuses
// run from 0 to 255, so the two cannot be confused.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test gets its own fixture and so its own folder. Within one test, run() uses the same three
// file names again on each call; an Outcome holds the text itself and stays valid after the next
// run.
class SimCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so without the program these
        // tests are reported as skipped and not as failed.
        if (!std::filesystem::exists(FOVEAL_SIM_PATH)) GTEST_SKIP() << "not built: " << FOVEAL_SIM_PATH;
    }

    // Runs foveal-sim with `arguments`, `input` on standard input, and both
    // outputs caught in files, so that no pipe can fill up.
    Outcome run(const std::vector<std::string>& arguments, const std::string& input = "") {
        // The whole input is in the file before the child starts, so the child meets the end of
        // its input after the last byte and nobody has to feed it meanwhile.
        const std::string in = dir.write("stdin", input);
        const std::string out = dir.path("stdout");
        const std::string err = dir.path("stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions are carried out in the child before the program begins, and put files in
        // place of descriptors 0, 1 and 2. O_TRUNC matters when a test calls run() repeatedly: a
        // shorter output would otherwise keep the tail of the one before.
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> words{FOVEAL_SIM_PATH};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // argv holds pointers into the strings of words, so words must not grow or change from
        // here until the spawn. The list has to end in a null pointer.
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, FOVEAL_SIM_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        // posix_spawn returns its error number directly. Without a child there is nothing to wait
        // for, and the status stays -1.
        if (spawned != 0) return outcome;
        int status = 0;
        // A signal that reaches the test process can interrupt the wait, which is then simply
        // repeated. The outputs are read only afterwards, when the child has finished writing.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A child killed by a signal has no exit status; -1 makes a crash fail any comparison with
        // 0 or 2.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = foveal::e2e::read_text(out);
        outcome.err = foveal::e2e::read_text(err);
        return outcome;
    }

    TempDir dir;
};

// The desktop of the desktop file format's own example.
const std::string example_desktop = foveal::e2e::read_text(foveal::e2e::source_path("tests/desktops/textedit.json"));

// Looked for as a part of the output, so more help text may stand around it.
const char* const usage_line = "usage: foveal-sim DESKTOP.json [--trace TRACE.jsonl]";

// Help that was asked for is a success and goes to standard output alone; the usage errors in the
// next test print the same line on standard error and end with 2.
TEST_F(SimCommandTest, HelpPrintsTheUsageOnStandardOutput) {
    const Outcome outcome = run({"--help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find(usage_line), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.err, "");
}

TEST_F(SimCommandTest, AnyOtherCommandLineIsAUsageError) {
    // The desktop file really exists, so the failures below come from the arguments and not from a
    // missing file.
    const std::string desktop = dir.write("d.json", "{}");
    const std::string trace = dir.path("t.jsonl");
    // Among these are options without their value, an option given twice, the joined form
    // --trace=FILE, and a trace without a desktop. The --content-app rows show that only certain
    // ids are taken and that case matters: org.gnome.texteditor is refused, while
    // org.gnome.TextEditor is accepted in the last test of the file.
    const std::vector<std::vector<std::string>> command_lines = {
        {},
        {desktop, desktop},
        {"--trace"},
        {desktop, "--trace"},
        {"--trace", trace},
        {"--bogus", desktop},
        {desktop, "-t", trace},
        {desktop, "--trace", trace, "--trace", trace},
        {desktop, "--trace=" + trace},
        {desktop, "--content-app"},
        {desktop, "--content-app", "org.gnome.texteditor"},
        {desktop, "--content-app", "com.apple.Safari"},
        {desktop, "--content-app", "org.gnome.TextEditor", "--content-app", "org.gnome.TextEditor"},
    };
    for (const auto& arguments : command_lines) {
        std::string shown;
        for (const std::string& word : arguments) shown += " " + word;
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 2) << shown;
        EXPECT_NE(outcome.err.find(usage_line), std::string::npos) << shown << "\n" << outcome.err;
        EXPECT_EQ(outcome.out, "") << shown;
    }
}

TEST_F(SimCommandTest, UnusableDesktopFileEndsWithOneLineAndStatus2) {
    using namespace std::string_literals;
    struct Case {
        std::optional<std::string> content;  // nothing: no file at all
        // The complete standard error, compared exactly, including the newline at its end.
        std::string line;
    };
    const std::string path = dir.path("d.json");
    // A 401-digit integer (built in place: GCC 12 warns falsely on "1" + std::string).
    std::string digits(401, '0');
    // Makes 1 followed by 400 zeros, the same value as 1e400 and beyond the range of a double,
    // which ends near 1.8e308. The message must repeat all 401 digits.
    digits.front() = '1';
    // Messages name the place by its path, with list positions counted from 0, and bytes counted
    // from 1. In the nesting row 16 bytes and two objects come before the first bracket, so
    // bracket 511 opens level 513, at byte 16 + 511 = 527. In the NUL row the object takes 16
    // bytes and the NUL is byte 17; the s suffix keeps the text after it in the string. A key with
    // a newline is shown quoted and escaped, so the message stays on one line.
    const Case cases[] = {
        {R"({"elements":{"win1":{"attributes":{"AXTitle":{"string":5}}}}})",
         "foveal-sim: " + path + ": elements.win1.attributes.AXTitle.string: expected a string\n"},
        {R"({"sequence":[{},{"frontmost":{"processIdentifier":1.5}}]})",
         "foveal-sim: " + path + ": sequence.1.frontmost.processIdentifier: expected a signed 32-bit integer\n"},
        {std::nullopt, "foveal-sim: " + path + ": cannot read: No such file or directory\n"},
        {R"({"frontmost":{"processIdentifier":1e400}})",
         "foveal-sim: " + path + ": frontmost.processIdentifier: number overflow parsing '1e400'\n"},
        {R"({"frontmost":{"processIdentifier":)" + digits + "}}",
         "foveal-sim: " + path + ": frontmost.processIdentifier: number overflow parsing '" + digits + "'\n"},
        {R"({"session":{"x":)" + std::string(20000, '[') + std::string(20000, ']') + "}}",
         "foveal-sim: " + path + ": invalid JSON at byte 527: nested deeper than 512 levels\n"},
        {"{\"trusted\":true}\0garbage"s, "foveal-sim: " + path + ": invalid JSON at byte 17: unexpected NUL byte\n"},
        {R"({"elements":{"a\nb":{"bad":1}}})", "foveal-sim: " + path + R"(: elements["a\nb"].bad: unknown key)" + "\n"},
    };
    for (const Case& c : cases) {
        // The file of the previous row has to go first, or the row without content would find it
        // and not fail to read.
        std::filesystem::remove(path);
        if (c.content) dir.write("d.json", *c.content);
        // A request is waiting on standard input, yet no reply may appear: an unusable desktop
        // ends the program before it answers anything.
        const Outcome outcome = run({path}, "{}\n");
        EXPECT_EQ(outcome.status, 2) << c.line;
        EXPECT_EQ(outcome.err, c.line);
        EXPECT_EQ(outcome.out, "");
    }

    dir.write("d.json", "{\"trusted\": tru}");
    const Outcome syntax = run({path});
    EXPECT_EQ(syntax.status, 2);
    // rfind with position 0 can match only at the very start, so this checks the beginning of the
    // message and leaves the byte number and the parser's wording open.
    EXPECT_EQ(syntax.err.rfind("foveal-sim: " + path + ": invalid JSON at byte ", 0), 0u) << syntax.err;
    EXPECT_EQ(foveal::e2e::split_lines(syntax.err).size(), 1u) << syntax.err;
}

TEST_F(SimCommandTest, TraceFileThatCannotBeOpenedEndsWithOneLineAndStatus2) {
    struct Case {
        std::string trace;
        std::string reason;
    };
    const std::string desktop = dir.write("d.json", "{}");
    // An ordinary file, used below as if it were a folder on the way to the trace.
    const std::string plain = dir.write("plain", "");
    // The reasons are the C library's: Windows' has no error numbers of its
    // own for a folder or a file on the way.
#ifdef FOVEAL_SIM_UNDER_WINE
    const Case cases[] = {
        {dir.path("missing/t.jsonl"), "No such file or directory"},
        {dir.path("."), "Permission denied"},
        {plain + "/t.jsonl", "No such file or directory"},
    };
#else
    // In turn: the parent folder does not exist, the path is itself a folder, and a part of the
    // path is a plain file.
    const Case cases[] = {
        {dir.path("missing/t.jsonl"), "No such file or directory"},
        {dir.path("."), "Is a directory"},
        {plain + "/t.jsonl", "Not a directory"},
    };
#endif
    for (const Case& c : cases) {
        // The desktop is usable and a request is waiting, so the empty output shows that the trace
        // is opened before the first reply is written.
        const Outcome outcome = run({desktop, "--trace", c.trace}, "{}\n");
        EXPECT_EQ(outcome.status, 2) << c.trace;
        EXPECT_EQ(outcome.err, "foveal-sim: cannot open trace file " + c.trace + ": " + c.reason + "\n");
        EXPECT_EQ(outcome.out, "") << c.trace;
    }
}

TEST_F(SimCommandTest, TraceWriteFailuresAreSilent) {
    // On Linux this device can be opened, but writes to it fail as on a full disk. So the run gets
    // past the opening of the trace and fails only when writing it.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string desktop = dir.write("d.json", example_desktop);
    const Outcome outcome = run({desktop, "--trace", "/dev/full"}, "{}\n{}\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    // Both requests still get their reply; a lost trace must not cost the caller an answer.
    EXPECT_EQ(foveal::e2e::split_lines(outcome.out).size(), 2u) << outcome.out;
}

TEST_F(SimCommandTest, ExampleRequestRepliesAndTracesAsDocumented) {
    const std::string desktop = dir.write("d.json", example_desktop);
    const std::string trace = dir.path("t.jsonl");
    // The trace option may come before the desktop file as well.
    const Outcome outcome = run({"--trace", trace, desktop}, "{\"contentApps\":[\"com.apple.textedit\"]}\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const std::vector<std::string> replies = foveal::e2e::split_lines(outcome.out);
    // An ASSERT, because replies[0] below must exist.
    ASSERT_EQ(replies.size(), 1u) << outcome.out;
    // Compared as parsed JSON, so key order and spacing do not matter here, while the trace is
    // compared line by line as text. The request names com.apple.textedit and the app reports
    // com.apple.TextEdit: the content is captured although the case differs.
    EXPECT_EQ(nlohmann::json::parse(replies[0]), nlohmann::json::parse(R"(
        {"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,
         "content":{"body":"Hello, world","selection":"world","status":"captured","truncated":false},
         "pid":412,"title":"Notes.txt","url":"file:///Users/me/Notes.txt","windowId":"140737488355328"})"));
    // The trace that the desktop file format documents for this request.
    const std::vector<std::string> expected =
        foveal::e2e::read_lines(foveal::e2e::source_path("tests/desktops/textedit.trace.jsonl"));
    EXPECT_EQ(foveal::e2e::read_lines(trace), expected);
}

TEST_F(SimCommandTest, RefusedLinesCountAsRequestsAndTraceOnlyTheirEnd) {
    const std::string desktop = dir.write("d.json", example_desktop);
    const std::string trace = dir.path("t.jsonl");
    const Outcome outcome = run({desktop, "--trace", trace}, "this is no request\n{\"contentApps\":[]}\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    // The line that is no JSON gets a reply too, so a caller can match replies to lines by
    // counting.
    EXPECT_EQ(foveal::e2e::split_lines(outcome.out).size(), 2u) << outcome.out;
    const std::vector<std::string> lines = foveal::e2e::read_lines(trace);
    ASSERT_GE(lines.size(), 3u);
    // Requests are numbered from 0. The refused line leaves only its end in the trace, so the
    // first call, on the line after it, already belongs to request 1.
    EXPECT_EQ(lines.front(), R"({"end":0,"live":0})");
    EXPECT_EQ(lines[1], R"({"call":"CGSessionCopyCurrentDictionary"})");
    EXPECT_EQ(lines.back(), R"({"end":1,"live":0})");
}

// The Linux example desktop, for parents on Linux: with --content-app
// org.gnome.TextEditor the request a Linux parent sends in production
// captures the text; without it the desktop answers as every desktop always
// has (only TextEdit's text may be read), and TextEdit's id captures nothing
// under the option.
TEST(SimContentApp, TheLinuxExampleAnswersALinuxParentWithItsEditorAllowed) {
    using foveal::e2e::read_lines;
    using foveal::e2e::run_file;
    using foveal::e2e::source_path;
    using Replies = std::vector<std::string>;
    const std::string excluded = R"({"reason":"excluded"})";
    const std::string unavailable = R"({"reason":"unavailable"})";
    const std::string desktop = source_path("examples/linux/text-editor.json");
    const std::vector<std::string> requests = read_lines(source_path("examples/linux/requests.jsonl"));
    // The expected replies below are matched to the six requests by position.
    ASSERT_EQ(requests.size(), 6u);
    // The replies are put together from pieces of text and compared as strings, so key order
    // counts here. The identity piece ends in a comma and this one closes the object; the content,
    // when there is any, goes between them.
    const std::string window =
        R"("pid":2817,"title":"Notes.txt","url":"file:///home/me/Notes.txt","windowId":"41943047"})";
    const std::string identity = R"({"appId":"org.gnome.TextEditor","appName":"Text Editor","browser":false,)";
    const std::string captured =
        identity + R"("content":{"body":"Hello, world","selection":"world","status":"captured","truncated":false},)" +
        window;
    const std::string identity_only = identity + R"("pid":2817})";
    // Only the second reply differs between the two runs: with the option it carries the content,
    // without it it equals the first.
    EXPECT_EQ(run_file(desktop, requests, {"--content-app", "org.gnome.TextEditor"}).replies,
              (Replies{identity + window, captured, identity_only, excluded, excluded, unavailable}));
    EXPECT_EQ(run_file(desktop, requests).replies,
              (Replies{identity + window, identity + window, identity_only, excluded, excluded, unavailable}));

    const std::string textedit = source_path("examples/textedit.json");
    const std::vector<std::string> mac_requests = read_lines(source_path("examples/requests.jsonl"));
    // Written with its namespace, because plain Outcome here means the struct at the top of this
    // file.
    const foveal::e2e::Outcome linux_editor =
        run_file(textedit, mac_requests, {"--content-app", "org.gnome.TextEditor"});
    ASSERT_EQ(linux_editor.replies.size(), 6u);
    EXPECT_EQ(linux_editor.replies[1], linux_editor.replies[0]) << "TextEdit's text is not read then";
    // Two refusals would be equal as well. The title shows that the replies do describe the window
    // and lack only its text.
    EXPECT_NE(linux_editor.replies[0].find(R"("title":"Notes.txt")"), std::string::npos) << linux_editor.replies[0];
}

}  // namespace

/*
 * Runs foveal-sim as a child process and gathers its exit status, replies, standard error and
 * platform calls into an Outcome. Sim starts the child through spawn_piped and moves all bytes in
 * pump, one poll loop shared by the question-and-answer use (ask, send, reply) and by finish,
 * which closes the input and waits for the end. Desktop files are built by laying a JSON patch
 * over a base. Expected replies and trace lines are built as exact text, because the tests compare
 * whole lines byte for byte.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

extern char** environ;

namespace foveal::e2e {
namespace {

// A child that makes no progress for this long is taken to hang; the run is
// then failed instead of blocking the suite. It bounds a fault, it measures
// nothing.
constexpr int hang_guard_ms = 30'000;

// Goes through the JSON writer so that quotes, backslashes and control characters come out
// escaped.
std::string quoted(std::string_view text) { return Json(std::string(text)).dump(); }

// The -1 marks the stream as closed for pump and keeps a later call from closing a descriptor
// number that has been reused since.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A write to a child that has gone must show up as EPIPE, not end the tests.
void ignore_broken_pipes() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

// Splits the trace into requests and checks every end line: numbered from 0
// in order, and no platform object left alive when the reply was written.
std::vector<std::vector<std::string>> requests_of_trace(const std::vector<std::string>& lines) {
    std::vector<std::vector<std::string>> requests;
    std::vector<std::string> current;
    for (const std::string& line : lines) {
        // Parsed without exceptions: a malformed line gives a discarded value, is reported, and
        // stays among the calls of its request.
        const Json value = Json::parse(line, nullptr, false);
        if (value.is_discarded() || !value.is_object()) {
            ADD_FAILURE() << "trace line is no JSON object: " << line;
            current.push_back(line);
            continue;
        }
        if (!value.contains("end")) {
            current.push_back(line);
            continue;
        }
        // The number of requests finished so far is the number this line must carry, so the first
        // one has to read {"end":0,"live":0} exactly.
        const std::string expected = "{\"end\":" + std::to_string(requests.size()) + ",\"live\":0}";
        EXPECT_EQ(line, expected) << "end line of request " << requests.size();
        requests.push_back(std::move(current));
        // A moved-from vector has no specified content; clearing it makes sure the next request
        // starts empty.
        current.clear();
    }
    // Leftover calls are returned as one more request, so they are not lost and also show in the
    // count that callers check.
    if (!current.empty()) {
        ADD_FAILURE() << "trace ends with calls after the last end line: " << current.front();
        requests.push_back(std::move(current));
    }
    return requests;
}

// A final line feed adds no empty line, but an empty line in between is kept: "a\n\nb" gives "a",
// "" and "b", "a\n" gives only "a", and empty text gives nothing.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, so after success the pattern itself is the path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/foveal-e2e-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot make a temporary directory: " << std::strerror(errno);
        return;
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // path_ is empty when the constructor failed, and then there is nothing to remove.
    if (path_.empty()) return;
    std::error_code ignored;
    // The overload with an error code does not throw on a file system error, which a destructor
    // must not let out.
    std::filesystem::remove_all(path_, ignored);
}

// Returns the path even after a failure, which has then been recorded in the running test.
std::string TempDir::write(std::string_view name, std::string_view content) const {
    const std::string path = path_ + "/" + std::string(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
        return path;
    }
    std::size_t done = 0;
    while (done < content.size()) {
        // One write may take only part of the content, so the loop goes on from the bytes already
        // done.
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return path;
}

// Returns the parent's ends of the three pipes. The pid is -1 when the child could not be started,
// and the caller owns the descriptors either way.
PipedChild spawn_piped(std::vector<std::string> arguments) {
    ignore_broken_pipes();
    PipedChild child;
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes on
    // 0, 1 and 2 do not inherit the flag. A child holding its own copy of in[1] would never see
    // the end of its input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child gets the default action for every signal and an empty mask,
    // whatever this process set (it ignores SIGPIPE).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    // These pointers lead into the by-value arguments, which must stay unchanged until the spawn
    // below. The array ends with a null pointer.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // posix_spawn returns the error number instead of setting errno, and takes argv[0] as a path
    // without searching PATH.
    const int failed = ::posix_spawn(&child.pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends have just been closed here. If this process kept out[1] or err[1] open,
    // reading the other end would never reach end of file.
    child.input = in[1];
    child.output = out[0];
    child.error = err[0];
    if (failed != 0) {
        ADD_FAILURE() << "cannot start " << arguments[0] << ": " << std::strerror(failed);
        child.pid = -1;
    }
    return child;
}

Sim::Sim(std::string desktop_path, const std::vector<std::string>& options)
    : trace_path_(trace_dir_.path() + "/trace.jsonl") {
    std::vector<std::string> arguments{FOVEAL_SIM_PATH, desktop_path, "--trace", trace_path_};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const PipedChild child = spawn_piped(std::move(arguments));
    pid_ = child.pid;
    input_ = child.input;
    output_ = child.output;
    error_ = child.error;
    if (pid_ < 0) {
        broken_ = true;
        return;
    }
    ::fcntl(input_, F_SETFL, ::fcntl(input_, F_GETFL) | O_NONBLOCK);
}

Sim::~Sim() {
    // finish sets pid_ to -1 once it has reaped the child, so a process id that may belong to
    // another process by now is not killed.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    close_fd(input_);
    close_fd(output_);
    close_fd(error_);
}

void Sim::close_input() { close_fd(input_); }

// Moves bytes between this process and the child until `goal` is reached:
// a reply line beyond those already taken is complete, every pending input
// byte is written, or the child has closed both of its output streams.
void Sim::pump(Goal goal) {
    // Each round tests the goal before polling, so a goal met by bytes already collected returns
    // at once. Replies and errors are read whatever the goal is; otherwise the child could block
    // on a full pipe while this side waits for it to take input.
    for (;;) {
        // Line feeds are counted over all output so far: with two replies taken, the third line
        // feed completes the next one. This test precedes the one for closed output so that a
        // reply sent just before the child closed the stream still counts.
        if (goal == Goal::reply &&
            static_cast<std::size_t>(std::count(output_text_.begin(), output_text_.end(), '\n')) > replies_taken_)
            return;
        if (goal == Goal::reply && output_ < 0) {
            ADD_FAILURE() << "foveal-sim closed its output before replying";
            broken_ = true;
            return;
        }
        // A closed input also counts as done, since the bytes left could not be delivered.
        if (goal == Goal::input_written && (pending_input_.empty() || input_ < 0)) return;
        if (goal == Goal::end && output_ < 0 && error_ < 0) return;

        pollfd fds[3];
        nfds_t count = 0;
        // Input is polled only while bytes are pending. An idle pipe is writable, so poll would
        // return immediately and the loop would spin.
        if (input_ >= 0 && !pending_input_.empty()) fds[count++] = {input_, POLLOUT, 0};
        if (output_ >= 0) fds[count++] = {output_, POLLIN, 0};
        if (error_ >= 0) fds[count++] = {error_, POLLIN, 0};
        if (count == 0) return;
        const int ready = ::poll(fds, count, hang_guard_ms);
        if (ready < 0 && errno == EINTR) continue;
        // Zero means that the time ran out. pid_ is kept after the kill so that finish or the
        // destructor still reaps the child.
        if (ready <= 0) {
            ADD_FAILURE() << "foveal-sim made no progress; stopped it";
            ::kill(pid_, SIGKILL);
            broken_ = true;
            close_input();
            close_fd(output_);
            close_fd(error_);
            return;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // Hang-ups and errors arrive here too, without being asked for, and are learnt from
            // the result of the read or write below.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == input_) {
                // input_ is non-blocking, so this takes what fits or fails with EAGAIN. A blocking
                // write of a large input could wait for the child while the child waits for its
                // replies to be read.
                const ssize_t n = ::write(input_, pending_input_.data(), pending_input_.size());
                if (n > 0) {
                    pending_input_.erase(0, static_cast<std::size_t>(n));
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    // The child stopped reading; what it did not take is lost.
                    pending_input_.clear();
                    close_input();
                }
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            const bool is_output = fds[i].fd == output_;
            // Zero bytes is end of file. Closing sets the descriptor to -1, which is how the goals
            // above see that the stream has ended.
            if (n > 0) (is_output ? output_text_ : error_text_).append(buffer, static_cast<std::size_t>(n));
            else close_fd(is_output ? output_ : error_);
        }
    }
}

std::string Sim::ask(std::string_view line) {
    send(line);
    return reply();
}

void Sim::send(std::string_view line) {
    if (broken_ || input_ < 0) {
        ADD_FAILURE() << "foveal-sim is not running";
        return;
    }
    pending_input_.append(line);
    pending_input_.push_back('\n');
    // Counted for finish, which expects one reply and one end line for each line sent over the
    // whole life of the child.
    ++lines_sent_;
    // Returns when the line is written, not when it is answered, so several lines can be sent
    // before the first reply is taken.
    pump(Goal::input_written);
}

std::vector<std::string> Sim::trace_lines() const {
    // foveal-sim makes the file as it writes the first line.
    if (!std::filesystem::exists(trace_path_)) return {};
    return read_lines(trace_path_);
}

std::string Sim::reply() {
    if (broken_) return "";
    pump(Goal::reply);
    // Tested again because pump itself can find the child hanging or its output closed.
    if (broken_) return "";
    // The reply is the line after those already taken.
    std::size_t begin = 0;
    // Steps over one line feed per reply taken: with "a\nb\n" and one taken, begin goes from 0 to
    // 2 and the reply is "b".
    for (std::size_t i = 0; i < replies_taken_; ++i) begin = output_text_.find('\n', begin) + 1;
    ++replies_taken_;
    return output_text_.substr(begin, output_text_.find('\n', begin) - begin);
}

// Sends the remaining lines and ends the session. The Outcome covers all replies, including those
// already taken through ask or reply, because output_text_ is not trimmed. Once the child has been
// reaped, a further call returns an empty Outcome.
Outcome Sim::finish(const std::vector<std::string>& lines, Errors errors) {
    Outcome outcome;
    if (pid_ <= 0) return outcome;
    for (const std::string& line : lines) {
        pending_input_.append(line);
        pending_input_.push_back('\n');
    }
    lines_sent_ += lines.size();
    // Standard input is closed once everything has been written.
    pump(Goal::input_written);
    close_input();
    pump(Goal::end);

    // Waiting comes after both output streams have ended; waiting earlier could block forever on a
    // child stuck writing to a full pipe.
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child ended by a signal has no exit status; -1 makes the check for 0 below fail.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.errors = error_text_;
    outcome.replies = split_lines(output_text_);
    if (!output_text_.empty() && output_text_.back() != '\n')
        ADD_FAILURE() << "the last reply has no line feed: " << outcome.replies.back();
    outcome.calls = requests_of_trace(read_lines(trace_path_));

    EXPECT_EQ(outcome.status, 0) << "foveal-sim exit status (stderr: " << outcome.errors << ")";
    EXPECT_EQ(outcome.replies.size(), lines_sent_) << "one reply line per request line";
    EXPECT_EQ(outcome.calls.size(), lines_sent_) << "one end line per request line";
    // Only this check depends on the argument; a run that expects diagnostics must still exit with
    // 0 and answer every line.
    if (errors == Errors::none) {
        EXPECT_EQ(outcome.errors, "") << "standard error of a valid desktop";
    }
    return outcome;
}

Outcome run_file(const std::string& path, const std::vector<std::string>& requests,
                 const std::vector<std::string>& options) {
    Sim sim(path, options);
    return sim.finish(requests);
}

Outcome run_desktop(std::string_view desktop, const std::vector<std::string>& requests) {
    // The directory must outlive the run, as the child opens the desktop file by its path.
    const TempDir dir;
    return run_file(dir.write("desktop.json", desktop), requests);
}

Outcome run_json(const Json& desktop, const std::vector<std::string>& requests) {
    // The dumped text is a temporary that lives until the call has returned, so the view into it
    // stays valid.
    return run_desktop(std::string_view(desktop.dump()), requests);
}

std::string source_path(std::string_view relative) {
    return std::string(FOVEAL_SOURCE_DIR) + "/" + std::string(relative);
}

std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return "";
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Reports malformed text as a test failure and returns the discarded value instead of throwing.
Json read_json(const std::string& path) {
    Json value = Json::parse(read_text(path), nullptr, false);
    if (value.is_discarded()) ADD_FAILURE() << path << " is no JSON";
    return value;
}

std::vector<std::string> read_lines(const std::string& path) { return split_lines(read_text(path)); }

namespace {
// An attribute result of the desktop file: an object holding one of these.
bool is_attribute_result(const Json& value) {
    for (const char* form : {"error", "string", "number", "boolean", "element", "range", "point"})
        if (value.contains(form)) return true;
    return false;
}
}  // namespace

// Merges objects key by key; any other patch replaces the base. An attribute result is replaced
// whole: {"string":"b"} over {"error":1} gives {"string":"b"}, where a merge would hold both
// forms. A null in the patch is stored as null and does not remove the key.
Json overlay(Json base, const Json& patch) {
    if (!patch.is_object() || !base.is_object() || is_attribute_result(patch)) return patch;
    for (const auto& item : patch.items()) {
        auto found = base.find(item.key());
        if (found == base.end()) base[item.key()] = item.value();
        else *found = overlay(std::move(*found), item.value());
    }
    return base;
}

std::vector<std::string> plus(std::vector<std::string> calls, const std::vector<std::string>& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

Json textedit_desktop() { return read_json(source_path("tests/desktops/textedit.json")); }

Json textedit_with(const Json& patch) { return overlay(textedit_desktop(), patch); }

// The content is inserted as ready JSON, such as the result of captured, and its key is left out
// when empty. Its place between "browser" and "pid" matters because the reply is compared as text.
std::string textedit_reply(std::string_view content) {
    std::string reply = R"({"appId":"com.apple.TextEdit","appName":"TextEdit","browser":false,)";
    if (!content.empty()) reply += "\"content\":" + std::string(content) + ",";
    return reply + R"("pid":412,"title":"Notes.txt","url":"file:///Users/me/Notes.txt","windowId":"140737488355328"})";
}

// Listed in the order the calls are made, since traces are compared in order; plus appends the
// calls that follow.
std::vector<std::string> textedit_window_calls() {
    return {trace::session(),
            trace::frontmost(),
            trace::open_bundle("file:///System/Applications/TextEdit.app/"),
            trace::info("CFBundleURLTypes"),
            trace::trusted(),
            trace::create_application(412),
            trace::timeout("app"),
            trace::attribute("app", "AXFocusedWindow"),
            trace::hash("win"),
            trace::attribute("win", "AXTitle"),
            trace::attribute("win", "AXDocument")};
}

// The check for control characters also asks for c >= 0 because char may be signed: the UTF-8 byte
// 0xC3 is then -61 and would otherwise pass for one.
std::string captured(std::string_view body, std::string_view selection, bool truncated) {
    // Written by hand, not by a JSON library: the texts of these tests need
    // no escapes, and a whole reply line is compared byte for byte.
    for (const std::string_view text : {body, selection})
        if (std::any_of(text.begin(), text.end(), [](char c) { return c == '"' || c == '\\' || (c >= 0 && c < 0x20); }))
            ADD_FAILURE() << "captured() takes only texts that JSON writes unescaped";
    return R"({"body":")" + std::string(body) + R"(","selection":")" + std::string(selection) +
           R"(","status":"captured","truncated":)" + (truncated ? "true" : "false") + "}";
}

namespace trace {
namespace {
// Leaves the object open; each builder below adds its fields and the closing brace.
std::string call(std::string_view name) { return "{\"call\":" + quoted(name); }
// Writes a range as a two-element array, so location 3 and length 5 give [3,5].
std::string range(long long location, long long length) {
    // Built by appending: GCC 12 warns falsely on "[" + std::string (-Wrestrict).
    std::string text = "[";
    text += std::to_string(location);
    text += ',';
    text += std::to_string(length);
    text += ']';
    return text;
}
}  // namespace

std::string session() { return call("CGSessionCopyCurrentDictionary") + "}"; }
std::string frontmost() { return call("frontmostApplication") + "}"; }
std::string open_bundle(std::string_view url) { return call("NSBundle.initWithURL") + ",\"url\":" + quoted(url) + "}"; }
std::string info(std::string_view key) { return call("objectForInfoDictionaryKey") + ",\"key\":" + quoted(key) + "}"; }
std::string trusted() { return call("AXIsProcessTrusted") + "}"; }
std::string create_application(long pid) {
    return call("AXUIElementCreateApplication") + ",\"pid\":" + std::to_string(pid) + "}";
}
// The 0.25 seconds are part of the expected text, so a call with another timeout does not match.
std::string timeout(std::string_view element) {
    return call("AXUIElementSetMessagingTimeout") + ",\"element\":" + quoted(element) + ",\"seconds\":0.25}";
}
std::string attribute(std::string_view element, std::string_view name) {
    return call("AXUIElementCopyAttributeValue") + ",\"element\":" + quoted(element) +
           ",\"attribute\":" + quoted(name) + "}";
}
std::string string_for_range(std::string_view element, long long location, long long length) {
    return call("AXUIElementCopyParameterizedAttributeValue") + ",\"element\":" + quoted(element) +
           ",\"attribute\":\"AXStringForRange\",\"range\":" + range(location, length) + "}";
}
std::string range_value(long long location, long long length) {
    return call("AXValueCreate") + ",\"range\":" + range(location, length) + "}";
}
std::string hash(std::string_view element) { return call("CFHash") + ",\"element\":" + quoted(element) + "}"; }
std::string equal(std::string_view window) { return call("CFEqual") + ",\"element\":" + quoted(window) + "}"; }
}  // namespace trace

}  // namespace foveal::e2e

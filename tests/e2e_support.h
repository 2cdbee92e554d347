// End-to-end harness: runs the built foveal-sim as a child process on a desktop
// file, feeds it request lines and collects what it wrote (replies, standard
// error, exit status, trace).
//
// Every run is checked for what holds whatever the desktop says: exit status 0,
// exactly one reply line per request line, a trace in which every request ends
// with {"end":N,"live":0} numbered from 0, and nothing on standard error while
// the desktop file is valid. A test only states what its case is about.
#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace foveal::e2e {

using Json = nlohmann::json;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of the file `name` inside the directory, whether it exists or not.
    std::string path(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Writes (or rewrites in place) the file `name` and returns its path.
    std::string write(std::string_view name, std::string_view content) const;

private:
    std::string path_;
};

// Whether standard error may hold anything: only a run whose desktop file
// becomes invalid may write there.
enum class Errors { none, allowed };

struct Outcome {
    // Standard output split into lines, line feeds removed.
    std::vector<std::string> replies;
    std::string errors;  // standard error, as written
    int status = -1;     // exit status; -1 when the process did not exit normally
    // Trace lines of each request, in order, without its end line.
    std::vector<std::vector<std::string>> calls;
};

// One running foveal-sim with --trace. Lines can be written one at a time
// with `ask`, so that the desktop file can be rewritten between requests.
class Sim {
public:
    // `options` follow the desktop file on foveal-sim's command line.
    explicit Sim(std::string desktop_path, const std::vector<std::string>& options = {});
    ~Sim();
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    // Writes `line` and a line feed, and returns the reply line that follows
    // (line feed removed); "" after a failure recorded with ADD_FAILURE.
    std::string ask(std::string_view line);
    // Writes `line` and a line feed without awaiting its reply, which
    // `reply` then returns.
    void send(std::string_view line);
    std::string reply();
    // The trace lines written so far.
    std::vector<std::string> trace_lines() const;
    // Writes every line, closes standard input, collects the rest of the
    // output, waits for the exit and checks the run.
    Outcome finish(const std::vector<std::string>& lines = {}, Errors errors = Errors::none);

private:
    enum class Goal { reply, input_written, end };
    void pump(Goal goal);
    void close_input();

    TempDir trace_dir_;
    std::string trace_path_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::string pending_input_;
    std::string output_text_;
    std::size_t replies_taken_ = 0;
    std::string error_text_;
    std::size_t lines_sent_ = 0;
    bool broken_ = false;
};

// Splits a trace into requests, end lines removed, and checks every end
// line: numbered from 0 in order, and no platform object left alive when the
// reply was written.
std::vector<std::vector<std::string>> requests_of_trace(const std::vector<std::string>& lines);

// A program started with its three standard streams on pipes: the parent's
// ends, and pid -1 after a failure recorded with ADD_FAILURE. Its signals are
// at their default actions, whatever this process set.
struct PipedChild {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int error = -1;
};
PipedChild spawn_piped(std::vector<std::string> arguments);

// Runs foveal-sim once on the desktop file at `path` with `requests`, one line
// each, and `options` on its command line.
Outcome run_file(const std::string& path, const std::vector<std::string>& requests,
                 const std::vector<std::string>& options = {});
// The same for a desktop given as its JSON text (or value), written to a
// temporary file.
Outcome run_desktop(std::string_view desktop, const std::vector<std::string>& requests);
Outcome run_json(const Json& desktop, const std::vector<std::string>& requests);

// A file of the source tree, such as "tests/desktops/textedit.json".
std::string source_path(std::string_view relative);
std::string read_text(const std::string& path);
Json read_json(const std::string& path);
// The lines of a file, line feeds removed.
std::vector<std::string> read_lines(const std::string& path);
// The lines of a text, line feeds removed.
std::vector<std::string> split_lines(const std::string& text);

// The calls with more after them.
std::vector<std::string> plus(std::vector<std::string> calls, const std::vector<std::string>& more);
// Laid over a desktop: the Accessibility permission is missing.
inline const Json untrusted = {{"trusted", false}};

// `base` with `patch` laid over it: objects are merged key by key, and every
// other value of the patch replaces what the base holds: null (which the
// desktop file reads as absent, or as "no value" for an attribute) and an
// attribute result such as {"error": -25205} included.
Json overlay(Json base, const Json& patch);

// Trace lines exactly as foveal-sim writes them.
namespace trace {
std::string session();
std::string frontmost();
std::string open_bundle(std::string_view url);
std::string info(std::string_view key);
std::string trusted();
std::string create_application(long pid);
std::string timeout(std::string_view element);  // 0.25 seconds
std::string attribute(std::string_view element, std::string_view name);
std::string string_for_range(std::string_view element, long long location, long long length);
std::string range_value(long long location, long long length);
std::string hash(std::string_view element);
std::string equal(std::string_view window);
}  // namespace trace

// The TextEdit desktop of tests/desktops/textedit.json: process 412, window
// "win" (Notes.txt) and the focused text area "body" holding "Hello, world"
// with "world" selected.
Json textedit_desktop();
// The TextEdit desktop with `patch` laid over it.
Json textedit_with(const Json& patch);
// The request that lets TextEdit's text through the content gate.
inline constexpr const char* textedit_content_request = R"({"contentApps":["com.apple.textedit"]})";
// The reply for that desktop's window, with `content` (a ContentRecord's JSON
// text) when it is not empty.
std::string textedit_reply(std::string_view content = "");
// The calls of a request on that desktop up to and including the reading of
// its window's document, when the permission is granted.
std::vector<std::string> textedit_window_calls();
// ContentRecords as written.
std::string captured(std::string_view body, std::string_view selection, bool truncated);
inline constexpr const char* unsupported = R"({"body":"","selection":"","status":"unsupported","truncated":false})";

// Names of parameterized cases from their `name` field.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace foveal::e2e

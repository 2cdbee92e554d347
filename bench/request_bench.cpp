// Cost of one request in process, on the scripted desktop: every reply shape
// through the same per-line path as the request loop (request framing, the
// run-loop slice, decoding, the gates, encoding, the flushed write), without
// the pipes. The round-trip harness beside this file measures what a parent
// sees of the whole process.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "capture/bounded.h"
#include "channel/loop.h"
#include "platform/sim/scripted_desktop.h"
#include "snapshot/read.h"
#include "snapshot/text_rules.h"

namespace {

const std::string examples = FOVEAL_SOURCE_DIR "/examples/";
const std::string capture_request = R"({"contentApps":["com.apple.textedit"]})";

std::FILE* null_output() {
    static std::FILE* output = std::fopen("/dev/null", "w");
    return output;
}

// Files the benchmarks write, removed when the program ends.
struct TemporaryFiles {
    std::vector<std::string> paths;
    ~TemporaryFiles() {
        for (const auto& path : paths) std::remove(path.c_str());
    }
};

std::string written_file(const std::string& name, const std::string& content) {
    static TemporaryFiles files;
    const std::string path = "/tmp/foveal-bench-" + std::to_string(::getpid()) + "-" + name;
    std::ofstream(path) << content;
    files.paths.push_back(path);
    return path;
}

// A TextEdit desktop whose body and selection are both longer than their
// caps: the most text one request can carry.
std::string full_excerpt_desktop() {
    const std::string text(20000, 'x');
    return written_file(
        "full-excerpt.json",
        R"({"frontmost":{"bundleIdentifier":"com.apple.TextEdit","processIdentifier":1},"trusted":true,)"
        R"("elements":{"app":{"attributes":{"AXFocusedWindow":{"element":"win"},)"
        R"("AXFocusedUIElement":{"element":"body"}}},"win":{"hash":1},)"
        R"("body":{"text":")" +
            text +
            R"(","attributes":{"AXRole":{"string":"AXTextArea"},)"
            R"("AXWindow":{"element":"win"},"AXNumberOfCharacters":{"number":20000},)"
            R"("AXSelectedTextRange":{"range":[0,5000]}}}}})");
}

// The capture request padded, in an excludedApps entry that matches nothing,
// to exactly the largest line foveal accepts.
std::string longest_request() {
    const std::string head = R"({"contentApps":["com.apple.textedit"],"excludedApps":[")";
    const std::string tail = R"("]})";
    return head + std::string(foveal::channel::line_size_limit - head.size() - tail.size(), 'x') + tail;
}

struct Shape {
    const char* name;
    std::string desktop;
    std::string line;
    bool oversized = false;
};

std::vector<Shape> shapes() {
    const std::string textedit = examples + "textedit.json";
    return {
        {"locked", examples + "locked.json", capture_request},
        {"no_window_bare", written_file("empty.json", "{}"), "{}"},
        {"excluded_by_list", textedit, R"({"excludedApps":["com.apple.textedit"]})"},
        {"excluded_own_pid", textedit, R"({"ownPid":412})"},
        {"refused_line", textedit, R"({"identityOnly":true} trailing)"},
        {"oversized_line", textedit, "", true},
        {"browser", examples + "browser.json", capture_request},
        {"identity_only", textedit, R"({"identityOnly":true})"},
        {"permission", examples + "no-permission.json", "{}"},
        {"permission_content", examples + "no-permission.json", capture_request},
        {"no_window_identity", examples + "no-window.json", capture_request},
        {"window_details", textedit, R"({"excludedApps":["com.example.chat","Slack"]})"},
        {"content_unsupported", examples + "secure-field.json", capture_request},
        {"content_captured", textedit, capture_request},
        {"content_captured_full", full_excerpt_desktop(), capture_request},
        {"longest_line_captured", textedit, longest_request()},
    };
}

// One reply shape, answered as the request loop answers one line.
void answer_shape(benchmark::State& state, const Shape& shape) {
    foveal::sim::ScriptedDesktop desktop(shape.desktop);
    const foveal::channel::Line line{shape.line, shape.oversized};
    for (auto _ : state) foveal::channel::serve_line(line, foveal::snapshot::read, desktop, null_output());
}

// Whole lines read from a file descriptor and answered by the loop: adds the
// line reader (the copy out of its buffer and the UTF-8 check) to the above.
void serve_lines(benchmark::State& state, const std::string& desktop_path, const std::string& line) {
    constexpr int lines = 64;
    std::string input;
    for (int i = 0; i < lines; ++i) input += line + "\n";
    const std::string input_path = written_file("input.jsonl", input);
    const int input_fd = ::open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
    foveal::sim::ScriptedDesktop desktop(desktop_path);
    for (auto _ : state) {
        ::lseek(input_fd, 0, SEEK_SET);
        foveal::channel::serve(foveal::snapshot::read, desktop, input_fd, null_output());
    }
    ::close(input_fd);
    state.counters["per_line"] =
        benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void lower_casing_non_ascii(benchmark::State& state) {
    const std::string name = "\u00c9diteur de Texte \u0130\u03a3";
    for (auto _ : state) benchmark::DoNotOptimize(foveal::snapshot::lower_cased(name));
}
BENCHMARK(lower_casing_non_ascii);

void clipping_a_body(benchmark::State& state) {
    const std::u16string text(12288, u'\u00e9');
    for (auto _ : state) benchmark::DoNotOptimize(foveal::capture::clipped_to_bytes(text, 12288));
}
BENCHMARK(clipping_a_body);

const bool registered = [] {
    static const std::vector<Shape> table = shapes();
    for (const Shape& shape : table)
        benchmark::RegisterBenchmark((std::string("reply/") + shape.name).c_str(), answer_shape, shape);
    benchmark::RegisterBenchmark("served/capture_request", serve_lines, examples + "textedit.json", capture_request);
    benchmark::RegisterBenchmark("served/longest_line", serve_lines, examples + "textedit.json", longest_request());
    return true;
}();

}  // namespace

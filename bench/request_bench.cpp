// Cost of one request, end to end through the request loop, on the scripted
// desktop: the probe's own work per request, without the operating system's.
#include <cstdio>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "capture/bounded.h"
#include "channel/loop.h"
#include "platform/sim/scripted_desktop.h"
#include "snapshot/text_rules.h"

namespace {

const std::string examples = GLANCE_SOURCE_DIR "/examples/";

std::FILE* null_output() {
    static std::FILE* output = std::fopen("/dev/null", "w");
    return output;
}

void answer_repeatedly(benchmark::State& state, const std::string& desktop_path, const std::string& line) {
    glance::sim::ScriptedDesktop desktop(desktop_path);
    for (auto _ : state) glance::channel::answer(line, desktop, null_output());
}

void captured_excerpt(benchmark::State& state) {
    answer_repeatedly(state, examples + "textedit.json", R"({"contentApps":["com.apple.textedit"],"ownPid":99})");
}
BENCHMARK(captured_excerpt);

void window_details(benchmark::State& state) {
    answer_repeatedly(state, examples + "textedit.json", R"({"excludedApps":["com.example.chat","Slack"]})");
}
BENCHMARK(window_details);

void identity_only(benchmark::State& state) {
    answer_repeatedly(state, examples + "textedit.json", R"({"identityOnly":true})");
}
BENCHMARK(identity_only);

void refused_line(benchmark::State& state) {
    answer_repeatedly(state, examples + "textedit.json", R"({"identityOnly":true} trailing)");
}
BENCHMARK(refused_line);

// A body and selection both at their caps: the most text one request can carry.
void full_excerpt(benchmark::State& state) {
    const std::string path = "/tmp/glance-bench-full-excerpt.json";
    {
        std::ofstream file(path);
        const std::string text(20000, 'x');
        file << R"({"frontmost":{"bundleIdentifier":"com.apple.TextEdit","processIdentifier":1},"trusted":true,)"
             << R"("elements":{"app":{"attributes":{"AXFocusedWindow":{"element":"win"},)"
             << R"("AXFocusedUIElement":{"element":"body"}}},"win":{"hash":1},)"
             << R"("body":{"text":")" << text << R"(","attributes":{"AXRole":{"string":"AXTextArea"},)"
             << R"("AXWindow":{"element":"win"},"AXNumberOfCharacters":{"number":20000},)"
             << R"("AXSelectedTextRange":{"range":[0,5000]}}}}})";
    }
    answer_repeatedly(state, path, R"({"contentApps":["com.apple.textedit"]})");
}
BENCHMARK(full_excerpt);

void lower_casing_non_ascii(benchmark::State& state) {
    const std::string name = "\u00c9diteur de Texte \u0130\u03a3";
    for (auto _ : state) benchmark::DoNotOptimize(glance::snapshot::lower_cased(name));
}
BENCHMARK(lower_casing_non_ascii);

void clipping_a_body(benchmark::State& state) {
    const std::u16string text(12288, u'\u00e9');
    for (auto _ : state) benchmark::DoNotOptimize(glance::capture::clipped_to_bytes(text, 12288));
}
BENCHMARK(clipping_a_body);

}  // namespace

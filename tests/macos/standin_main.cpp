// foveal-macos-standin: foveal's macOS backend and its request loop, run on
// Linux against the stand-in for macOS, answering from a desktop file. It
// takes foveal-sim's command line (DESKTOP.json [--trace TRACE.jsonl]) and
// writes foveal-sim's trace, so that the end-to-end tables written for
// foveal-sim run through the macOS backend unchanged. Tests only.
//
// A fault the stand-in finds (a leak, a release too many, a use after
// release) is written to standard error at once and makes the exit status 3,
// which the tables fail on. The desktop file is read once, at start.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/macos/macos_desktop.h"
#include "platform/macos/pooled_loop.h"
#include "platform/sim/desktop.h"
#include "platform/sim/trace.h"
#include "snapshot/read.h"
#include "standin/world.h"

namespace {

constexpr int usage_status = 2;
constexpr int fault_status = 3;

struct Options {
    std::string desktop_path;
    std::optional<std::string> trace_path;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    bool have_desktop = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--trace" && i + 1 < argc && !options.trace_path) {
            options.trace_path = argv[++i];
        } else if (!argument.starts_with("-") && !have_desktop) {
            options.desktop_path = argument;
            have_desktop = true;
        } else {
            return std::nullopt;
        }
    }
    if (!have_desktop) return std::nullopt;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse_options(argc, argv);
    if (!options) {
        std::fputs("usage: foveal-macos-standin DESKTOP.json [--trace TRACE.jsonl]\n", stderr);
        return usage_status;
    }
    std::shared_ptr<const foveal::sim::DesktopFile> file;
    std::optional<foveal::macos::standin::World> world;
    try {
        file = foveal::sim::load_desktop_file(options->desktop_path);
        world.emplace(file, options->trace_path);
    } catch (const foveal::sim::DesktopFileError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return usage_status;
    } catch (const foveal::sim::TraceFileError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return usage_status;
    }
    bool faulted = false;
    world->on_fault = [&faulted](const std::string& problem) {
        std::fprintf(stderr, "foveal-macos-standin: %s\n", problem.c_str());
        std::fflush(stderr);
        faulted = true;
    };
    foveal::macos::MacDesktop desktop;
    foveal::macos::serve_in_pools(foveal::snapshot::read, desktop, 0, stdout);
    return faulted ? fault_status : 0;
}

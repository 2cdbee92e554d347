// foveal-sim: the request loop answering from a scripted desktop file.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "channel/loop.h"
#include "channel/streams.h"
#include "platform/sim/desktop.h"
#include "platform/sim/scripted_desktop.h"
#include "platform/sim/trace.h"
#include "snapshot/read.h"

namespace {

constexpr int usage_status = 2;

const std::string usage_text = "usage: foveal-sim DESKTOP.json [--trace TRACE.jsonl] [--content-app ID]\n"
                               "       foveal-sim --help\n"
                               "Answers foveal requests on standard input from the scripted desktop in\n"
                               "DESKTOP.json; with --trace, appends one JSON line per platform operation\n"
                               "to TRACE.jsonl. --content-app names the application whose text may be\n"
                               "read: com.apple.TextEdit (the default, as on macOS) or\n"
                               "org.gnome.TextEditor (as on Linux). DESKTOP.json may nest arrays and\n"
                               "objects at most " +
                               std::to_string(foveal::sim::max_nesting) + " levels\ndeep.\n";

struct Options {
    std::string desktop_path;
    std::optional<std::string> trace_path;
    std::optional<std::string_view> content_application;
};

// The content applications a backend of foveal has: macOS's and Linux's.
std::optional<std::string_view> known_content_application(std::string_view id) {
    for (const std::string_view known :
         {foveal::sim::text_edit_application_id, foveal::sim::gnome_text_editor_application_id})
        if (id == known) return known;
    return std::nullopt;
}

struct UsageError {
    std::string problem;
};
struct HelpAsked {};

// Reads "DESKTOP.json [--trace FILE] [--content-app ID]" with the options on
// either side; throws UsageError or HelpAsked.
Options parse_options(int argc, char** argv) {
    Options options;
    bool have_desktop = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") throw HelpAsked{};
        if (argument == "--trace") {
            if (options.trace_path) throw UsageError{"--trace given twice"};
            if (i + 1 == argc) throw UsageError{"--trace needs a file"};
            options.trace_path = argv[++i];
        } else if (argument == "--content-app") {
            if (options.content_application) throw UsageError{"--content-app given twice"};
            if (i + 1 == argc) throw UsageError{"--content-app needs an application id"};
            options.content_application = known_content_application(argv[++i]);
            if (!options.content_application)
                throw UsageError{"--content-app takes " + std::string(foveal::sim::text_edit_application_id) + " or " +
                                 std::string(foveal::sim::gnome_text_editor_application_id) + ", not " + argv[i]};
        } else if (argument.size() > 1 && argument.front() == '-') {
            throw UsageError{"unknown option " + std::string(argument)};
        } else if (have_desktop) {
            throw UsageError{"more than one desktop file"};
        } else {
            options.desktop_path = argument;
            have_desktop = true;
        }
    }
    if (!have_desktop) throw UsageError{"no desktop file"};
    return options;
}

int run(const Options& options) {
    std::optional<foveal::sim::ScriptedDesktop> desktop;
    try {
        desktop.emplace(options.desktop_path, options.trace_path, std::cerr,
                        options.content_application.value_or(foveal::sim::text_edit_application_id));
    } catch (const foveal::sim::DesktopFileError& error) {
        std::cerr << error.what() << '\n';
        return usage_status;
    } catch (const foveal::sim::TraceFileError& error) {
        std::cerr << error.what() << '\n';
        return usage_status;
    }
    return foveal::channel::serve(foveal::snapshot::read, *desktop, 0, stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Help and diagnostics end their lines in a line feed on every system,
    // as replies do.
    foveal::channel::use_binary_mode(stdout);
    foveal::channel::use_binary_mode(stderr);
    try {
        return run(parse_options(argc, argv));
    } catch (const HelpAsked&) {
        std::fputs(usage_text.c_str(), stdout);
        return 0;
    } catch (const UsageError& error) {
        std::cerr << "foveal-sim: " << error.problem << '\n' << usage_text;
        return usage_status;
    }
}

#include "standin_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/macos/macos_desktop.h"
#include "platform/macos/pooled_loop.h"
#include "platform/sim/desktop.h"
#include "snapshot/read.h"

namespace foveal::macos::testing {

StandIn::StandIn(const Json& desktop, std::optional<std::string> trace_path) {
    auto file = std::make_shared<const sim::DesktopFile>(sim::read_desktop(desktop.dump(), "desktop.json"));
    world_.emplace(std::move(file), std::move(trace_path));
    // The callback captures this, so the fixture must stay at one address; the header deletes
    // copying.
    world_->on_fault = [this](const std::string& problem) { faults_.push_back(problem); };
}

StandIn::~StandIn() {
    for (const std::string& fault : faults_) ADD_FAILURE() << "stand-in fault: " << fault;
}

std::vector<std::string> StandIn::take_faults() { return std::exchange(faults_, {}); }

std::vector<std::string> StandIn::serve(const std::vector<std::string>& requests) {
    std::string input;
    for (const std::string& request : requests) input += request + "\n";
    // The requests of a test fit in a pipe, so they are written before the
    // loop starts reading.
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    if (::write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "requests do not fit in a pipe";
    ::close(fds[1]);
    std::FILE* output = std::tmpfile();
    MacDesktop desktop;
    // The write end is already closed, so the loop meets end of input after the last request
    // instead of blocking.
    serve_in_pools(snapshot::read, desktop, fds[0], output);
    ::close(fds[0]);

    std::vector<std::string> replies;
    std::rewind(output);
    std::string line;
    for (int c; (c = std::fgetc(output)) != EOF;) {
        if (c == '\n') {
            replies.push_back(std::exchange(line, {}));
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    // Characters after the last newline are not returned as a reply.
    std::fclose(output);
    return replies;
}

std::vector<standin::Handout> handed_out_by(const standin::World& world, const std::string& call) {
    std::vector<standin::Handout> found;
    for (const auto& handout : world.handouts())
        if (handout.call == call) found.push_back(handout);
    return found;
}

}  // namespace foveal::macos::testing

// Every case of the end-to-end tables once more, answered in process by the
// macOS backend over the stand-in, through the runner that any backend made
// from the same desktop file uses. The stand-in writes foveal-sim's trace, so
// the runner compares the platform calls too; its faults are the backend's
// diagnostics, which the runner requires to be empty.
#include <memory>
#include <ostream>
#include <string>

#include "e2e_runner.h"
#include "forwarding_platform.h"
#include "platform/macos/macos_desktop.h"
#include "platform/sim/desktop.h"
#include "standin/world.h"

namespace foveal::macos::testing {
namespace {

// The stand-in's world and the macOS backend over it. A base of the desktop
// below, so that both are made before the platform that forwards to the
// backend; the world, made first, outlives everything the backend hands out.
struct StandInParts {
    StandInParts(const std::string& desktop_path, const std::string& trace_path)
        : world(sim::load_desktop_file(desktop_path), trace_path) {}
    standin::World world;
    MacDesktop desktop;
};

// The macOS backend with the stand-in it runs against: a request ends, for the
// stand-in, when the loop says so (foveal's macOS loop ends it at the pool).
class StandInDesktop final : private StandInParts, public foveal::testing::ForwardingPlatform {
public:
    StandInDesktop(const std::string& desktop_path, const std::string& trace_path, std::ostream& diagnostics)
        : StandInParts(desktop_path, trace_path), ForwardingPlatform(desktop) {
        world.on_fault = [&diagnostics](const std::string& problem) { diagnostics << problem << '\n'; };
    }

    void request_ended() override { world.end_request(); }
};

const e2e::Runner macos_backend_in_process =
    e2e::in_process([](const std::string& desktop_path, const std::string& trace_path, std::ostream& diagnostics) {
        return std::make_unique<StandInDesktop>(desktop_path, trace_path, diagnostics);
    });

class MacOSBackend : public ::testing::TestWithParam<e2e::Case> {};

TEST_P(MacOSBackend, AnswersAsFovealSimDoes) { e2e::expect_case(GetParam(), macos_backend_in_process); }

INSTANTIATE_TEST_SUITE_P(StandIn, MacOSBackend, ::testing::ValuesIn(e2e::every_case()), e2e::CaseName{});

}  // namespace
}  // namespace foveal::macos::testing

// Every end-to-end table once more, with the request loop and the scripted
// desktop in this process: the runner through which another backend built
// from the same desktop files answers the same cases.
#include <memory>

#include "e2e_runner.h"
#include "platform/sim/scripted_desktop.h"

namespace foveal::e2e {
namespace {

const Runner scripted_desktop_in_process =
    in_process([](const std::string& desktop_path, const std::string& trace_path, std::ostream& diagnostics) {
        return std::make_unique<sim::ScriptedDesktop>(desktop_path, trace_path, diagnostics);
    });

class InProcess : public ::testing::TestWithParam<Case> {};

TEST_P(InProcess, AnswersAsFovealSimDoes) { expect_case(GetParam(), scripted_desktop_in_process); }

INSTANTIATE_TEST_SUITE_P(ScriptedDesktop, InProcess, ::testing::ValuesIn(every_case()), CaseName{});

}  // namespace
}  // namespace foveal::e2e

// Every case of the end-to-end tables once more, answered in process by the
// macOS backend over the stand-in, through the runner that any backend made
// from the same desktop file uses. The stand-in writes glance-sim's trace, so
// the runner compares the platform calls too; its faults are the backend's
// diagnostics, which the runner requires to be empty.
#include <memory>
#include <ostream>
#include <string>

#include "e2e_runner.h"
#include "platform/macos/macos_desktop.h"
#include "platform/sim/desktop.h"
#include "standin/world.h"

namespace glance::macos::testing {
namespace {

// The macOS backend with the stand-in it runs against: a request ends, for the
// stand-in, when the loop says so (glance's macOS loop ends it at the pool).
class StandInDesktop final : public platform::Platform {
public:
    StandInDesktop(const std::string& desktop_path, const std::string& trace_path, std::ostream& diagnostics)
        : world_(sim::load_desktop_file(desktop_path), trace_path) {
        world_.on_fault = [&diagnostics](const std::string& problem) { diagnostics << problem << '\n'; };
    }

    void request_ended() override { world_.end_request(); }
    void run_loop_slice(double seconds) override { desktop_.run_loop_slice(seconds); }
    std::string_view content_application_id() const override { return desktop_.content_application_id(); }
    std::unique_ptr<platform::SessionDictionary> session_dictionary() override { return desktop_.session_dictionary(); }
    std::unique_ptr<platform::RunningApplication> frontmost_application() override {
        return desktop_.frontmost_application();
    }
    std::unique_ptr<platform::Bundle> open_bundle(const std::string& location) override {
        return desktop_.open_bundle(location);
    }
    bool process_trusted() override { return desktop_.process_trusted(); }
    platform::Ref create_application_element(std::int32_t pid) override {
        return desktop_.create_application_element(pid);
    }
    std::int32_t set_messaging_timeout(const platform::Object& element, float seconds) override {
        return desktop_.set_messaging_timeout(element, seconds);
    }
    platform::AttributeResult copy_attribute(const platform::Object& element, platform::Attribute attribute) override {
        return desktop_.copy_attribute(element, attribute);
    }
    platform::AttributeResult copy_parameterized_attribute(const platform::Object& element,
                                                           platform::ParameterizedAttribute attribute,
                                                           const platform::Object& parameter) override {
        return desktop_.copy_parameterized_attribute(element, attribute, parameter);
    }
    platform::Ref create_range_value(platform::Range range) override { return desktop_.create_range_value(range); }
    std::u16string_view role_value(platform::Role role) const override { return desktop_.role_value(role); }
    std::uint64_t hash(const platform::Object& element) override { return desktop_.hash(element); }
    bool equal(const platform::Object& value, const platform::Object& element) override {
        return desktop_.equal(value, element);
    }

private:
    // Declared first: the world outlives everything the backend hands out.
    standin::World world_;
    MacDesktop desktop_;
};

const e2e::Runner macos_backend_in_process =
    e2e::in_process([](const std::string& desktop_path, const std::string& trace_path, std::ostream& diagnostics) {
        return std::make_unique<StandInDesktop>(desktop_path, trace_path, diagnostics);
    });

class MacOSBackend : public ::testing::TestWithParam<e2e::Case> {};

TEST_P(MacOSBackend, AnswersAsGlanceSimDoes) { e2e::expect_case(GetParam(), macos_backend_in_process); }

INSTANTIATE_TEST_SUITE_P(StandIn, MacOSBackend, ::testing::ValuesIn(e2e::every_case()), e2e::CaseName{});

}  // namespace
}  // namespace glance::macos::testing

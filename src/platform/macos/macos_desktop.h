// foveal's macOS backend: the platform boundary over the Accessibility
// interface (ApplicationServices), the window server's session (Core
// Graphics), and the workspace and bundles (AppKit and Foundation, through
// workspace.h). It keeps nothing between requests: every object it hands out
// is one owned reference, released by the handle that holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace foveal::macos {

// The one application whose focused text may be read on macOS.
inline constexpr std::string_view content_application_id = "com.apple.TextEdit";

class MacDesktop final : public platform::Platform {
public:
    void run_loop_slice(double seconds) override;
    platform::WaitEnd wait_for_announcement(int input, std::chrono::steady_clock::time_point deadline) override;
    std::string_view content_application_id() const override { return macos::content_application_id; }

    // The session dictionary's lock key, by macOS's rule.
    platform::ScreenLock screen_lock() override;
    std::unique_ptr<platform::RunningApplication> frontmost_application() override;

    bool process_trusted() override;
    platform::Ref create_application_element(std::int32_t pid) override;
    platform::Error set_messaging_timeout(const platform::Object& element, float seconds) override;
    platform::AttributeResult copy_attribute(const platform::Object& element, platform::Attribute attribute) override;
    platform::AttributeResult copy_parameterized_attribute(const platform::Object& element,
                                                           platform::ParameterizedAttribute attribute,
                                                           const platform::Object& parameter) override;
    platform::Ref create_range_value(platform::Range range) override;
    // The role and subrole attributes, by macOS's rule.
    platform::Role role(const platform::Object& element) override;
    std::uint64_t hash(const platform::Object& element) override;
    bool equal(const platform::Object& value, const platform::Object& element) override;
};

}  // namespace foveal::macos

// foveal's Windows backend: the boundary answered with Win32 and COM calls
// (the foreground window, its process, the registry, the session's lock
// state and input desktop, UI Automation and classic Edit controls).
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "common/deadline.h"
#include "platform/platform.h"
#include "platform/windows/announcements.h"
#include "platform/windows/automation_focus.h"
#include "platform/windows/front_application.h"
#include "platform/windows/handles.h"

namespace foveal::windows {

class WindowsDesktop final : public platform::Platform {
public:
    WindowsDesktop();
    ~WindowsDesktop() override;

    void request_begins() override;
    void run_loop_slice(double seconds) override;
    // WinEvents announce a new foreground window, a window's new name and a
    // desktop switch; the session's lock state announces nothing, so the
    // wait also ends every quarter second for a fresh look.
    platform::WaitEnd wait_for_announcement(int input, std::chrono::steady_clock::time_point deadline) override;
    // An id is only a claim: Notepad's opens the content gate only for the
    // program its registration names (content_application_of).
    std::string_view content_application_id() const override { return content_application_; }

    platform::ScreenLock screen_lock() override;
    std::unique_ptr<platform::RunningApplication> frontmost_application() override;

    // Windows asks no permission of a process that reads other windows.
    bool process_trusted() override { return true; }
    platform::Ref create_application_element(std::int32_t pid) override;
    platform::Error set_messaging_timeout(const platform::Object& element, float seconds) override;
    platform::AttributeResult copy_attribute(const platform::Object& element, platform::Attribute attribute) override;
    platform::AttributeResult copy_parameterized_attribute(const platform::Object& element,
                                                           platform::ParameterizedAttribute attribute,
                                                           const platform::Object& parameter) override;
    platform::Ref create_range_value(platform::Range range) override;
    platform::Role role(const platform::Object& element) override;
    std::uint64_t hash(const platform::Object& element) override;
    bool equal(const platform::Object& value, const platform::Object& element) override;

private:
    platform::AttributeResult focused_window(DWORD pid);
    platform::AttributeResult focused_element(DWORD pid);
    automation::IUIAutomation* automation_client();

    ComApartment apartment_;
    Announcements announcements_;
    // UI Automation's client, made on first use and kept: it holds nothing
    // of the desktop, only the way to ask it.
    std::optional<ComPtr<automation::IUIAutomation>> automation_;
    std::string_view content_application_ = no_content_application;
    // Every message a request sends another window waits within this.
    common::Deadline deadline_;
};

}  // namespace foveal::windows

// The scripted desktop: the platform boundary answered from a desktop file
// instead of the operating system, with an optional trace of every platform
// operation made.
#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/sim/desktop.h"
#include "platform/sim/file_watch.h"
#include "platform/sim/files.h"

namespace foveal::sim {

class Trace;
struct LiveCount;

// The one application whose text the scripted desktop, a stand-in for macOS,
// lets foveal read: macOS's own text editor.
inline constexpr std::string_view text_edit_application_id = "com.apple.TextEdit";
// Its Linux counterpart, GNOME Text Editor: with it the scripted desktop
// answers what a parent on Linux asks ("org.gnome.texteditor").
inline constexpr std::string_view gnome_text_editor_application_id = "org.gnome.TextEditor";

class ScriptedDesktop final : public platform::Platform {
public:
    // Reads the desktop file; throws DesktopFileError when it is unreadable or
    // invalid. With a trace path, trace lines are appended to that file, which
    // is opened only once the desktop file is read; throws TraceFileError when
    // it cannot be. Later reload errors are written, one line each, to
    // `diagnostics`. `content_application` is the one application id whose
    // text may be read (TextEdit's unless told otherwise).
    explicit ScriptedDesktop(std::string desktop_path, std::optional<std::string> trace_path = std::nullopt,
                             std::ostream& diagnostics = std::cerr,
                             std::string_view content_application = text_edit_application_id);
    ~ScriptedDesktop() override;
    ScriptedDesktop(const ScriptedDesktop&) = delete;
    ScriptedDesktop& operator=(const ScriptedDesktop&) = delete;

    // Objects handed out and not yet released.
    long live_objects() const;

    void request_begins() override;
    void request_ended() override;
    void run_loop_slice(double seconds) override;
    // A change of the desktop file on disk is the scripted desktop's one
    // announcement.
    platform::WaitEnd wait_for_announcement(int input, std::chrono::steady_clock::time_point deadline) override;
    std::string_view content_application_id() const override { return content_application_; }

    // The session dictionary's lock key, read by macOS's rule.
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
    // The role and subrole attributes, read by macOS's rule.
    platform::Role role(const platform::Object& element) override;
    std::uint64_t hash(const platform::Object& element) override;
    bool equal(const platform::Object& value, const platform::Object& element) override;

private:
    std::shared_ptr<const Desktop> current_desktop() const;
    platform::AttributeResult copy_named_attribute(const platform::Object& element, std::string_view attribute);
    // Whether the file was read again.
    bool reload_if_changed();
    // Whether a change of the desktop file is complete, so that it may be read
    // while a request waits.
    bool change_settled();
    platform::WaitEnd wait_for_file_or_input(int input, std::chrono::steady_clock::time_point deadline);

    std::string desktop_path_;
    FileWatch watch_;
    std::ostream& diagnostics_;
    std::string_view content_application_;
    FileStamp stamp_;
    // The stamp the last look of a wait without a watch saw (change_settled).
    FileStamp last_look_;
    // Never null: after a failed reload it holds one empty desktop.
    std::shared_ptr<const DesktopFile> file_;
    std::shared_ptr<LiveCount> live_;
    std::shared_ptr<Trace> trace_;
    std::uint64_t request_ = 0;
};

}  // namespace foveal::sim

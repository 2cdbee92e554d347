// The application in front, as the boundary's running application: its id
// (a packaged application's user model id, else the executable's file
// name), its name (the executable's FileDescription), its process and the
// URL schemes its registrations declare.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/foreground.h"

namespace foveal::windows {

// Notepad: the Windows counterpart of the allowed editor, as the classic
// program (by its file name) and as the packaged one of Windows 11.
inline constexpr std::string_view notepad_id = "notepad.exe";
inline constexpr std::string_view packaged_notepad_id = "Microsoft.WindowsNotepad_8wekyb3d8bbwe!App";
// An id no application has: the content gate stays shut.
inline constexpr std::string_view no_content_application{"\0", 1};

struct FrontRecord {
    DWORD pid = 0;
    std::optional<std::wstring> user_model_id;
    std::optional<std::wstring> image_path;
    std::optional<std::wstring> description;
};

// What is known of the foreground window's process, read when asked for.
FrontRecord describe_process(DWORD pid);

// The id of the content application when the record is Notepad: the packaged
// one by its user model id (which Windows gives only to the signed package),
// the classic one only when its executable is the program that Notepad's
// machine-wide registration (the txtfile class's open command) names, not
// any program called notepad.exe. Else an id no application has.
std::string_view content_application_of(const FrontRecord& front);

class FrontApplication final : public platform::RunningApplication {
public:
    explicit FrontApplication(FrontRecord record) : record_(std::move(record)) {}
    std::optional<std::string> application_id() const override;
    std::optional<std::string> executable_location() const override;
    std::optional<std::string> localized_name() const override;
    std::int32_t process_identifier() const override { return static_cast<std::int32_t>(record_.pid); }
    std::vector<std::string> url_schemes() const override;

private:
    FrontRecord record_;
};

}  // namespace foveal::windows

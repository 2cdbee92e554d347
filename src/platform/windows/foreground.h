// The window in front and the process it belongs to, as Win32 reports them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace foveal::windows {

struct ForegroundWindow {
    HWND window = nullptr;
    DWORD process_id = 0;
    DWORD thread_id = 0;
};

// The foreground window and its owner; nothing when no window is in front
// (the lock screen, a desktop being switched) or its owner cannot be told.
std::optional<ForegroundWindow> foreground_window();

// The window's title as Windows keeps it. For another process's window this
// reads the caption without sending that window a message, so a hung
// application cannot stall it. Nothing when the window is gone.
std::optional<std::wstring> window_title(HWND window);

// The full path of the process's executable; nothing when the process cannot
// be opened (it ended, or runs at a higher integrity level than foveal) .
std::optional<std::wstring> process_image_path(DWORD process_id);

// The application user model id of a packaged application's process;
// nothing for every other process.
std::optional<std::wstring> application_user_model_id(DWORD process_id);

// The FileDescription of the executable's version information, in its first
// listed language; nothing when the file has none.
std::optional<std::wstring> file_description(const std::wstring& path);

// The path's last component: "notepad.exe" of C:\Windows\notepad.exe.
std::wstring file_name_of(const std::wstring& path);

}  // namespace foveal::windows

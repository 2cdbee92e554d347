// The desktop's announcements on Windows: WinEvents for the foreground
// window, a window's name and a desktop switch, delivered out of context
// through this thread's message queue while it pumps it.
#pragma once

#include <windows.h>

#include <chrono>

namespace foveal::windows {

class Announcements {
public:
    Announcements();
    ~Announcements();
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    // Pumps this thread's messages until an announcement arrives,
    // `input` is readable (or hung up), or `until` comes. An
    // announcement made since the last call counts at once.
    enum class End { announced, input, time };
    End wait(int input, std::chrono::steady_clock::time_point until);

private:
    static void CALLBACK noticed(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD);
    HWINEVENTHOOK foreground_;
    HWINEVENTHOOK name_;
    HWINEVENTHOOK desktop_;
};

}  // namespace foveal::windows

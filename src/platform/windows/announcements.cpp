#include "platform/windows/announcements.h"

#include <algorithm>

#include "common/readiness.h"

namespace foveal::windows {
namespace {

// Set by the hooks' callback, which WinEvents call on this thread only.
bool announced = false;

// How often the input is looked at while no message arrives: its pipe
// cannot be waited on beside the message queue.
constexpr auto input_look = std::chrono::milliseconds(10);

HWINEVENTHOOK hook(DWORD event, WINEVENTPROC procedure) {
    return SetWinEventHook(event, event, nullptr, procedure, 0, 0, WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
}

}  // namespace

Announcements::Announcements()
    : foreground_(hook(EVENT_SYSTEM_FOREGROUND, noticed)), name_(hook(EVENT_OBJECT_NAMECHANGE, noticed)),
      desktop_(hook(EVENT_SYSTEM_DESKTOPSWITCH, noticed)) {}

Announcements::~Announcements() {
    for (const HWINEVENTHOOK each : {foreground_, name_, desktop_})
        if (each) UnhookWinEvent(each);
}

void CALLBACK Announcements::noticed(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG, DWORD, DWORD) {
    // A name change counts for windows only: a caret or a list item renamed
    // says nothing of what is in front.
    if (event == EVENT_OBJECT_NAMECHANGE && (object != OBJID_WINDOW || !window)) return;
    announced = true;
}

Announcements::End Announcements::wait(int input, std::chrono::steady_clock::time_point until) {
    const int descriptors[] = {input};
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (announced) {
            announced = false;
            return End::announced;
        }
        const auto now = std::chrono::steady_clock::now();
        if (common::first_readable(descriptors, now)) return End::input;
        if (now >= until) return End::time;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
            std::min<std::chrono::steady_clock::duration>(input_look, until - now));
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(wait.count()), QS_ALLINPUT);
    }
}

}  // namespace foveal::windows

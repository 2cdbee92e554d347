#include "platform/windows/session_lock.h"

#include <windows.h>

#include <wtsapi32.h>

#include "platform/windows/handles.h"

namespace foveal::windows {
namespace {

// WTSINFOEXW (Windows 7 and later), which mingw-w64's header lacks, as
// Microsoft documents it. Only its level 1 is read.
constexpr int session_info_ex_class = 25;  // WTSSessionInfoEx in WTS_INFO_CLASS
constexpr LONG state_lock = 0;             // WTS_SESSIONSTATE_LOCK
constexpr LONG state_unlock = 1;           // WTS_SESSIONSTATE_UNLOCK

struct SessionInfoLevel1 {
    ULONG session_id;
    WTS_CONNECTSTATE_CLASS session_state;
    LONG session_flags;
    WCHAR win_station_name[33];
    WCHAR user_name[21];
    WCHAR domain_name[18];
    LARGE_INTEGER logon_time;
    LARGE_INTEGER connect_time;
    LARGE_INTEGER disconnect_time;
    LARGE_INTEGER last_input_time;
    LARGE_INTEGER current_time;
    DWORD incoming_bytes;
    DWORD outgoing_bytes;
    DWORD incoming_frames;
    DWORD outgoing_frames;
    DWORD incoming_compressed_bytes;
    DWORD outgoing_compressed_bytes;
};

struct SessionInfoEx {
    DWORD level;
    SessionInfoLevel1 level1;
};

class WtsMemory {
public:
    ~WtsMemory() {
        if (memory_) WTSFreeMemory(memory_);
    }
    LPWSTR* out() { return &memory_; }
    const void* get() const { return memory_; }

private:
    LPWSTR memory_ = nullptr;
};

}  // namespace

SessionState session_state() {
    WtsMemory buffer;
    DWORD size = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
                                     static_cast<WTS_INFO_CLASS>(session_info_ex_class), buffer.out(), &size) ||
        !buffer.get() || size < sizeof(SessionInfoEx))
        return SessionState::unknown;
    const auto* info = static_cast<const SessionInfoEx*>(buffer.get());
    if (info->level != 1) return SessionState::unknown;
    switch (info->level1.session_flags) {
        case state_lock: return SessionState::locked;
        case state_unlock: return SessionState::unlocked;
        default: return SessionState::unknown;
    }
}

std::optional<std::wstring> input_desktop_name() {
    const DesktopHandle desktop(OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS));
    if (!desktop.get()) return std::nullopt;
    wchar_t name[256] = {};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(desktop.get(), UOI_NAME, name, sizeof name - sizeof(wchar_t), &needed))
        return std::nullopt;
    return std::wstring(name);
}

bool session_locked(SessionState state, const std::optional<std::wstring>& input_desktop) {
    return state != SessionState::unlocked || !input_desktop || *input_desktop != L"Default";
}

}  // namespace foveal::windows

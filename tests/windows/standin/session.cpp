// WTSQuerySessionInformationW and WTSFreeMemory for WTSSessionInfoEx, which
// Wine does not implement, as Microsoft documents them: the session's lock
// state is the world's "session". Linked in place of wtsapi32.
#include <windows.h>

#include <wtsapi32.h>

#include <cstring>
#include <string>

#include "world.h"

namespace {

constexpr int session_info_ex_class = 25;

// WTSINFOEXW with its level-1 record, laid out as documented.
struct Level1 {
    ULONG session_id;
    WTS_CONNECTSTATE_CLASS session_state;
    LONG session_flags;
    WCHAR win_station_name[33];
    WCHAR user_name[21];
    WCHAR domain_name[18];
    LARGE_INTEGER times[5];
    DWORD counters[6];
};
struct InfoEx {
    DWORD level;
    Level1 level1;
};

}  // namespace

extern "C" BOOL WINAPI WTSQuerySessionInformationW(HANDLE, DWORD, WTS_INFO_CLASS info_class, LPWSTR* buffer,
                                                   DWORD* size) {
    const std::string session = foveal::windows::standin::world().value("session", "unknown");
    if (info_class != static_cast<WTS_INFO_CLASS>(session_info_ex_class) || session == "fails") {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    auto* info = static_cast<InfoEx*>(LocalAlloc(LPTR, sizeof(InfoEx)));
    if (!info) return FALSE;
    info->level = 1;
    info->level1.session_id = 1;
    info->level1.session_state = WTSActive;
    // WTS_SESSIONSTATE_LOCK 0, _UNLOCK 1, _UNKNOWN -1.
    info->level1.session_flags = session == "locked" ? 0 : session == "unlocked" ? 1 : -1;
    *buffer = reinterpret_cast<LPWSTR>(info);
    *size = sizeof(InfoEx);
    return TRUE;
}

extern "C" VOID WINAPI WTSFreeMemory(PVOID memory) { LocalFree(memory); }

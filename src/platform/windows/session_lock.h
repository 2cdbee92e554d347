// Whether the session is locked, from its two witnesses: the terminal
// services' session state and the desktop that takes input. Either one
// saying "locked", or not answering, counts as locked.
#pragma once

#include <optional>
#include <string>

namespace foveal::windows {

enum class SessionState { locked, unlocked, unknown };

// WTSQuerySessionInformationW's WTSSessionInfoEx for this process's session.
SessionState session_state();

// The name of the desktop that receives input ("Default" while a user works;
// "Winlogon" for the lock screen and the secure desktop); nothing when it
// cannot be opened, as the secure desktop cannot be by a user's process.
std::optional<std::wstring> input_desktop_name();

// Locked unless the session says unlocked and the input desktop is Default.
bool session_locked(SessionState state, const std::optional<std::wstring>& input_desktop);

}  // namespace foveal::windows

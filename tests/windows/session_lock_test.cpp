// The lock gate's two witnesses, and the backend's answer from them: locked
// unless both say otherwise (the stand-in plays WTSSessionInfoEx; the input
// desktop is Wine's own).
#include "platform/windows/session_lock.h"

#include <gtest/gtest.h>

#include "platform/windows/windows_desktop.h"
#include "standin_world.h"

namespace foveal::windows {
namespace {

TEST(SessionLock, IsUnlockedOnlyWhenTheSessionSaysSoAndDefaultTakesInput) {
    struct Case {
        SessionState state;
        std::optional<std::wstring> desktop;
        bool locked;
    };
    const Case cases[] = {
        {SessionState::unlocked, L"Default", false},     {SessionState::locked, L"Default", true},
        {SessionState::unknown, L"Default", true},       {SessionState::unlocked, L"Winlogon", true},
        {SessionState::unlocked, L"Screen-saver", true}, {SessionState::unlocked, std::nullopt, true},
        {SessionState::unlocked, L"default", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(session_locked(c.state, c.desktop), c.locked)
            << static_cast<int>(c.state) << " "
            << (c.desktop ? std::string(c.desktop->begin(), c.desktop->end()) : "none");
}

TEST(SessionLock, WineGivesTheCallersOwnDesktopAsTheInputDesktop) {
    EXPECT_EQ(input_desktop_name(), std::optional<std::wstring>(L"Default"));
}

TEST(SessionLock, TheBackendFailsClosedOnEverySessionAnswerButUnlocked) {
    const std::pair<const char*, platform::ScreenLock> cases[] = {
        {"unlocked", platform::ScreenLock::unlocked},
        {"locked", platform::ScreenLock::locked},
        {"unknown", platform::ScreenLock::locked},
        {"fails", platform::ScreenLock::locked},
    };
    for (const auto& [session, expected] : cases) {
        const testing::StandinWorld world(nlohmann::json{{"session", session}});
        WindowsDesktop desktop;
        EXPECT_EQ(desktop.screen_lock(), expected) << session;
    }
}

}  // namespace
}  // namespace foveal::windows

// Browser registrations planted in the real (Wine's) registry, under
// HKEY_CURRENT_USER, and read back as the URL schemes of the program they
// name.
#include "platform/windows/registrations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace foveal::windows {
namespace {

void set_string(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

class Registrations : public ::testing::Test {
protected:
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Clients\\StartMenuInternet\\FovealTestBrowser");
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\FovealTestMail");
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\FovealMailURL");
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\FovealBrowserURL");
        HKEY registered = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\RegisteredApplications", 0, KEY_WRITE, &registered) ==
            ERROR_SUCCESS) {
            RegDeleteValueW(registered, L"FovealTestMail");
            RegCloseKey(registered);
        }
    }
};

TEST(ProgramOfCommand, TakesTheFirstWordUnquotedWithVariablesExpanded) {
    SetEnvironmentVariableW(L"FOVEAL_TEST_ROOT", L"C:\\windows");
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"\"C:\\Program Files\\Browser\\browser.exe\" --single -- \"%1\"", L"C:\\Program Files\\Browser\\browser.exe"},
        {L"C:\\tools\\edit.exe %1", L"C:\\tools\\edit.exe"},
        {L"  %FOVEAL_TEST_ROOT%\\system32\\NOTEPAD.EXE %1", L"C:\\windows\\system32\\NOTEPAD.EXE"},
        {L"\"C:\\unterminated\\path.exe", L"C:\\unterminated\\path.exe"},
        {L"", L""},
    };
    for (const auto& [command, program] : cases) EXPECT_EQ(program_of_command(command), program);
}

TEST_F(Registrations, AStartMenuClientDeclaresItsUrlAssociationsForItsOwnProgramOnly) {
    const std::wstring client = L"Software\\Clients\\StartMenuInternet\\FovealTestBrowser";
    set_string(client + L"\\shell\\open\\command", L"", L"\"C:\\Foveal Test\\browser.exe\" --new-window");
    set_string(client + L"\\Capabilities\\URLAssociations", L"https", L"FovealBrowserURL");
    set_string(client + L"\\Capabilities\\URLAssociations", L"http", L"FovealBrowserURL");
    set_string(client + L"\\Capabilities\\URLAssociations", L"ftp", L"FovealBrowserURL");
    // In the registry's order, which Wine keeps sorted by name.
    EXPECT_EQ(registered_url_schemes(L"C:\\Foveal Test\\browser.exe"),
              (std::vector<std::string>{"ftp", "http", "https"}));
    // Windows compares paths without regard to case.
    EXPECT_EQ(registered_url_schemes(L"c:\\foveal test\\BROWSER.EXE").size(), 3u);
    EXPECT_TRUE(registered_url_schemes(L"C:\\Foveal Test\\other.exe").empty());
}

TEST_F(Registrations, ARegisteredApplicationDeclaresTheSchemesWhoseProgIdOpensWithIt) {
    set_string(L"Software\\RegisteredApplications", L"FovealTestMail", L"Software\\FovealTestMail\\Capabilities");
    set_string(L"Software\\FovealTestMail\\Capabilities\\URLAssociations", L"mailto", L"FovealMailURL");
    // A scheme whose ProgID opens another program is not this one's.
    set_string(L"Software\\FovealTestMail\\Capabilities\\URLAssociations", L"http", L"FovealBrowserURL");
    set_string(L"Software\\Classes\\FovealMailURL\\shell\\open\\command", L"", L"C:\\mail\\mail.exe /url %1");
    set_string(L"Software\\Classes\\FovealBrowserURL\\shell\\open\\command", L"", L"C:\\web\\web.exe %1");
    EXPECT_EQ(registered_url_schemes(L"C:\\mail\\mail.exe"), std::vector<std::string>{"mailto"});
    EXPECT_EQ(registered_url_schemes(L"C:\\web\\web.exe"), std::vector<std::string>{"http"});
}

}  // namespace
}  // namespace foveal::windows

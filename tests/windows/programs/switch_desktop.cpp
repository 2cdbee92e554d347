// foveal-switch-desktop.exe: makes a desktop of the given name and switches
// input to it, as the lock screen does, says "switched" (or "not switched")
// on standard output, and switches input back to Default once its standard
// input ends.
//
//   foveal-switch-desktop.exe NAME
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: foveal-switch-desktop NAME\n");
        return 2;
    }
    std::wstring name(argv[1], argv[1] + std::char_traits<char>::length(argv[1]));
    const HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    const bool switched = desktop && SwitchDesktop(desktop);
    std::printf(switched ? "switched\n" : "not switched\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    if (const HDESK home = OpenDesktopW(L"Default", 0, FALSE, DESKTOP_SWITCHDESKTOP)) {
        SwitchDesktop(home);
        CloseDesktop(home);
    }
    if (desktop) CloseDesktop(desktop);
    return 0;
}

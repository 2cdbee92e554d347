// foveal-test-window.exe: a window of foveal's own for the Wine desktop
// tests, holding one classic Edit control with the keyboard focus.
//
//   foveal-test-window.exe TITLE TEXT START LENGTH [password] [single-line] [hang]
//
// It brings itself to the front, selects LENGTH units from START and says
// "ready" on standard output once it is up. "password" makes the control a
// password field (ES_PASSWORD), "single-line" leaves out ES_MULTILINE, and
// "hang" stops its window thread answering messages a moment after it is
// ready (a hung application), for two minutes. A password field has one
// line whatever the options say. Every text message the control gets
// (WM_GETTEXT, WM_GETTEXTLENGTH, EM_GETSEL, EM_GETLINE) is written to
// standard output as "got NAME", so that a test sees what was asked of it.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINT hang_message = WM_APP + 1;
WNDPROC edit_procedure = nullptr;

const char* text_message_name(UINT message) {
    switch (message) {
        case WM_GETTEXT: return "WM_GETTEXT";
        case WM_GETTEXTLENGTH: return "WM_GETTEXTLENGTH";
        case EM_GETSEL: return "EM_GETSEL";
        case EM_GETLINE: return "EM_GETLINE";
        default: return nullptr;
    }
}

LRESULT CALLBACK logged_edit_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (const char* name = text_message_name(message)) {
        std::printf("got %s\n", name);
        std::fflush(stdout);
    }
    return CallWindowProcW(edit_procedure, window, message, wparam, lparam);
}

// The arguments as the command line holds them: main's are in the code
// page, which has no room for a title like "Ledger \u2014 Q3".
std::wstring wide_argument(int index) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring argument = arguments && index < count ? arguments[index] : L"";
    LocalFree(arguments);
    return argument;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == hang_message) {
        Sleep(120000);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool has(int argc, char** argv, const char* word) {
    for (int i = 5; i < argc; ++i)
        if (std::strcmp(argv[i], word) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: foveal-test-window TITLE TEXT START LENGTH [password] [single-line] [hang]\n");
        return 2;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"FovealTestWindow";
    RegisterClassW(&window_class);
    const HWND window =
        CreateWindowExW(0, L"FovealTestWindow", wide_argument(1).c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 640,
                        400, nullptr, nullptr, instance, nullptr);
    // A password field has one line: Windows takes ES_PASSWORD of none else.
    const bool password = has(argc, argv, "password");
    DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL;
    if (!password && !has(argc, argv, "single-line")) style |= ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL;
    if (password) style |= ES_PASSWORD;
    const HWND edit = CreateWindowExW(0, L"Edit", wide_argument(2).c_str(), style, 0, 0, 620, 360, window, nullptr,
                                      instance, nullptr);
    // Win32 hands the procedure it replaced back as an integer.
    edit_procedure = reinterpret_cast<WNDPROC>(  // NOLINT(performance-no-int-to-ptr)
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(logged_edit_procedure)));
    const LPARAM start = std::atoi(argv[3]);
    const LPARAM end = start + std::atoi(argv[4]);
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(start), end);
    SetForegroundWindow(window);
    SetFocus(edit);
    if (has(argc, argv, "hang")) PostMessageW(window, hang_message, 0, 0);
    std::printf("ready %llu %lu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)),
                GetCurrentProcessId());
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

// foveal-win32-check.exe: what Win32 itself says of the desktop, asked
// directly and written as one JSON line, so that the Wine desktop tests
// check each of foveal's replies against the system's own answers. It
// shares no code with foveal.
//
//   foveal-win32-check.exe [--text]
//
// With --text it also reads the focused Edit control's text and selection
// (WM_GETTEXT, EM_GETSEL), unless the control is a password field.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

std::string quoted(const std::wstring& text) {
    std::string out = "\"";
    for (const char c : utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::wstring class_of(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::wstring title_of(HWND window) {
    wchar_t title[4096] = {};
    GetWindowTextW(window, title, 4096);
    return title;
}

std::wstring image_of(DWORD pid) {
    std::wstring path;
    if (const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        wchar_t buffer[32768];
        DWORD size = 32768;
        if (QueryFullProcessImageNameW(process, 0, buffer, &size)) path.assign(buffer, size);
        CloseHandle(process);
    }
    return path;
}

std::wstring description_of(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return L"";
    std::string info(size, '\0');
    if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data())) return L"";
    WORD* languages = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&languages), &length) ||
        length < 4)
        return L"";
    wchar_t key[64];
    swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\FileDescription", languages[0], languages[1]);
    wchar_t* text = nullptr;
    if (!VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&text), &length) || !text) return L"";
    return text;
}

std::wstring input_desktop() {
    std::wstring name;
    if (const HDESK desktop = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS)) {
        wchar_t buffer[256] = {};
        DWORD needed = 0;
        if (GetUserObjectInformationW(desktop, UOI_NAME, buffer, sizeof buffer - 2, &needed)) name = buffer;
        CloseDesktop(desktop);
    }
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    std::string line = "{";
    line += "\"inputDesktop\":" + quoted(input_desktop());
    const HWND front = GetForegroundWindow();
    DWORD pid = 0;
    const DWORD thread = front ? GetWindowThreadProcessId(front, &pid) : 0;
    if (front) {
        line += ",\"window\":" + std::to_string(reinterpret_cast<UINT_PTR>(front));
        line += ",\"pid\":" + std::to_string(pid);
        line += ",\"title\":" + quoted(title_of(front));
        line += ",\"class\":" + quoted(class_of(front));
        line += ",\"image\":" + quoted(image_of(pid));
        line += ",\"description\":" + quoted(description_of(image_of(pid)));
    }
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (thread && GetGUIThreadInfo(thread, &info) && info.hwndFocus) {
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(info.hwndFocus, GWL_STYLE));
        const bool password = (style & ES_PASSWORD) != 0;
        line += ",\"focus\":{\"class\":" + quoted(class_of(info.hwndFocus));
        line += std::string(",\"password\":") + (password ? "true" : "false");
        line += std::string(",\"multiLine\":") + ((style & ES_MULTILINE) ? "true" : "false");
        if (text && !password) {
            DWORD_PTR length = 0;
            if (SendMessageTimeoutW(info.hwndFocus, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) {
                std::wstring body(length + 1, L'\0');
                DWORD_PTR copied = 0;
                SendMessageTimeoutW(info.hwndFocus, WM_GETTEXT, body.size(), reinterpret_cast<LPARAM>(body.data()),
                                    SMTO_ABORTIFHUNG, 2000, &copied);
                body.resize(copied);
                DWORD start = 0;
                DWORD end = 0;
                SendMessageTimeoutW(info.hwndFocus, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                                    reinterpret_cast<LPARAM>(&end), SMTO_ABORTIFHUNG, 2000, nullptr);
                line += ",\"text\":" + quoted(body);
                line += ",\"selection\":[" + std::to_string(start) + "," + std::to_string(end - start) + "]";
            } else {
                line += ",\"hung\":true";
            }
        }
        line += "}";
    }
    line += "}\n";
    std::fputs(line.c_str(), stdout);
    return 0;
}

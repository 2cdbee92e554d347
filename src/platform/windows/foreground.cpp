#include "platform/windows/foreground.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/windows/handles.h"

namespace foveal::windows {
namespace {

// GetApplicationUserModelId is Windows 8's; looked up where it is called so
// that foveal.exe starts on a system that lacks it.
using UserModelIdCall = LONG(WINAPI*)(HANDLE, UINT32*, PWSTR);

UserModelIdCall user_model_id_call() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return nullptr;
    return reinterpret_cast<UserModelIdCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetApplicationUserModelId")));
}

Handle open_for_query(DWORD process_id) {
    return Handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
}

}  // namespace

std::optional<ForegroundWindow> foreground_window() {
    ForegroundWindow front;
    front.window = GetForegroundWindow();
    if (!front.window) return std::nullopt;
    front.thread_id = GetWindowThreadProcessId(front.window, &front.process_id);
    if (front.thread_id == 0 || front.process_id == 0) return std::nullopt;
    return front;
}

std::optional<std::wstring> window_title(HWND window) {
    SetLastError(ERROR_SUCCESS);
    const int length = GetWindowTextLengthW(window);
    if (length == 0 && GetLastError() != ERROR_SUCCESS) return std::nullopt;
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    SetLastError(ERROR_SUCCESS);
    const int copied = GetWindowTextW(window, title.data(), static_cast<int>(title.size()));
    if (copied == 0 && GetLastError() != ERROR_SUCCESS) return std::nullopt;
    title.resize(static_cast<std::size_t>(copied));
    return title;
}

std::optional<std::wstring> process_image_path(DWORD process_id) {
    const Handle process = open_for_query(process_id);
    if (!process) return std::nullopt;
    // Paths may be long (\\?\ prefixed); 32767 units is the system's limit.
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return std::nullopt;
    path.resize(size);
    return path;
}

std::optional<std::wstring> application_user_model_id(DWORD process_id) {
    const UserModelIdCall call = user_model_id_call();
    if (!call) return std::nullopt;
    const Handle process = open_for_query(process_id);
    if (!process) return std::nullopt;
    // APPLICATION_USER_MODEL_ID_MAX_LENGTH, with its terminating NUL.
    std::wstring id(131, L'\0');
    auto length = static_cast<UINT32>(id.size());
    if (call(process.get(), &length, id.data()) != ERROR_SUCCESS || length == 0) return std::nullopt;
    id.resize(length - 1);
    return id;
}

std::optional<std::wstring> file_description(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> info(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data())) return std::nullopt;
    struct Translation {
        WORD language;
        WORD code_page;
    };
    void* translations = nullptr;
    UINT translations_size = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &translations, &translations_size) ||
        translations_size < sizeof(Translation))
        return std::nullopt;
    Translation first{};
    std::memcpy(&first, translations, sizeof first);
    wchar_t key[64];
    swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\FileDescription", first.language, first.code_page);
    void* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), key, &text, &length) || !text) return std::nullopt;
    std::wstring description(static_cast<const wchar_t*>(text), length);
    // The length counts the terminating NUL where there is one.
    while (!description.empty() && description.back() == L'\0') description.pop_back();
    return description;
}

std::wstring file_name_of(const std::wstring& path) {
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

}  // namespace foveal::windows

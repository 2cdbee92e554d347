#include "platform/windows/edit_control.h"

#include <oleacc.h>

#include <vector>

#include "platform/windows/handles.h"

namespace foveal::windows {
namespace {

// IID_IAccessible, {618736e0-3c3d-11cf-810c-00aa00389b71}. mingw-w64 takes
// the IID from oleacc.dll's import library, where the name is the import's
// thunk, not the GUID; spelled here as Microsoft documents it.
constexpr IID accessible_id = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// The most a request waits on one message, whatever its deadline says.
constexpr int longest_message_ms = 1000;
// The most text foveal takes of a control in one message.
constexpr std::int64_t largest_read_units = std::int64_t{1} << 20;

std::optional<DWORD_PTR> send(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                              const common::Deadline& deadline) {
    const int wait = deadline.left_ms(0, longest_message_ms);
    if (wait == 0) return std::nullopt;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT,
                             static_cast<UINT>(wait), &result))
        return std::nullopt;
    return result;
}

// STATE_SYSTEM_PROTECTED of the control's client object, when it can be read.
std::optional<bool> accessible_protected(HWND edit) {
    ComPtr<IAccessible> accessible;
    if (FAILED(
            AccessibleObjectFromWindow(edit, static_cast<DWORD>(OBJID_CLIENT), accessible_id, accessible.out_void())) ||
        !accessible)
        return std::nullopt;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    Variant state;
    if (FAILED(accessible->get_accState(self, state.out())) || state.get().vt != VT_I4) return std::nullopt;
    return (state.get().lVal & STATE_SYSTEM_PROTECTED) != 0;
}

}  // namespace

bool is_edit_control(HWND window) {
    wchar_t name[64] = {};
    const int length = GetClassNameW(window, name, 64);
    return length > 0 && CompareStringOrdinal(name, length, L"Edit", 4, TRUE) == CSTR_EQUAL;
}

EditKind edit_kind(HWND edit, const common::Deadline& deadline) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(edit, GWL_STYLE));
    if (style == 0 && !IsWindow(edit)) return EditKind::unknown;
    if (style & ES_PASSWORD) return EditKind::password;
    if (!send(edit, WM_NULL, 0, 0, deadline)) return EditKind::unknown;
    const std::optional<bool> protected_state = accessible_protected(edit);
    if (!protected_state) return EditKind::unknown;
    if (*protected_state) return EditKind::password;
    return style & ES_MULTILINE ? EditKind::multi_line : EditKind::single_line;
}

std::optional<std::int64_t> edit_text_length(HWND edit, const common::Deadline& deadline) {
    const auto length = send(edit, WM_GETTEXTLENGTH, 0, 0, deadline);
    if (!length) return std::nullopt;
    return static_cast<std::int64_t>(*length);
}

std::optional<std::pair<std::int64_t, std::int64_t>> edit_selection(HWND edit, const common::Deadline& deadline) {
    DWORD start = 0;
    DWORD end = 0;
    if (!send(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end), deadline))
        return std::nullopt;
    if (end < start) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>{start, end};
}

std::optional<std::u16string> edit_text_prefix(HWND edit, std::int64_t units, const common::Deadline& deadline) {
    if (units < 0 || units > largest_read_units) return std::nullopt;
    std::vector<wchar_t> buffer(static_cast<std::size_t>(units) + 1, L'\0');
    const auto copied = send(edit, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), deadline);
    if (!copied) return std::nullopt;
    const std::size_t length = std::min<std::size_t>(*copied, static_cast<std::size_t>(units));
    return std::u16string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace foveal::windows

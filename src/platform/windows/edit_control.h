// A classic Edit control of another process, read with window messages. Every
// message goes through SendMessageTimeoutW within the request's deadline, so
// that a hung window costs a request no more than that; no text message is
// sent before the control is proven not to be a password field.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "common/deadline.h"

namespace foveal::windows {

// Whether `window` is a classic Edit control (its class name; a superclass
// that keeps the name counts too).
bool is_edit_control(HWND window);

enum class EditKind {
    multi_line,  // ES_MULTILINE, proven not a password field
    single_line,
    password,  // ES_PASSWORD, or the accessible object's protected state
    unknown,   // the proof could not be had (no accessible object, no state, a hung window)
};

// Tells the control's kind: first its style, then its accessible object's
// protected state (MSAA), asked only of a window that answered a WM_NULL
// within the deadline, since the accessible object is fetched with a
// message that waits.
EditKind edit_kind(HWND edit, const common::Deadline& deadline);

// WM_GETTEXTLENGTH: the length in UTF-16 units.
std::optional<std::int64_t> edit_text_length(HWND edit, const common::Deadline& deadline);

// EM_GETSEL: the selection's start and end.
std::optional<std::pair<std::int64_t, std::int64_t>> edit_selection(HWND edit, const common::Deadline& deadline);

// WM_GETTEXT of the first `units` units (the control's own text goes only
// that far across the process boundary).
std::optional<std::u16string> edit_text_prefix(HWND edit, std::int64_t units, const common::Deadline& deadline);

}  // namespace foveal::windows

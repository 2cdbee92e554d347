// The focused text element's reads, the same five for both kinds of element
// the backend finds: a UI Automation element with a text pattern (characters
// as its provider counts them) and a classic Edit control (UTF-16 units).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "common/deadline.h"
#include "platform/platform.h"

namespace foveal::windows {

class AutomationElement;
class EditElement;

class ElementText {
public:
    // Borrows the element; any other kind of object answers nothing.
    ElementText(const platform::Object& element, const common::Deadline& deadline);

    // What it is; nothing is read of a password, nor of an Edit control that
    // is not proven to be none.
    platform::Role role() const;
    // The top-level window it lies in.
    HWND window() const;
    std::optional<std::int64_t> character_count() const;
    std::optional<platform::Range> selection() const;
    // The text of the range, at most its length in characters.
    std::optional<std::u16string> text_in(platform::Range range) const;

private:
    // An Edit control whose role was told, and that is no password field.
    bool edit_readable() const;

    const AutomationElement* automation_;
    const EditElement* edit_;
    const common::Deadline& deadline_;
};

}  // namespace foveal::windows

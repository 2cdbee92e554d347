// The element UI Automation says has the keyboard focus, read in the order
// that keeps a password safe: its process, then whether it is a password,
// and only for an element that is not one its text pattern.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "platform/windows/automation.h"
#include "platform/windows/handles.h"

namespace foveal::windows {

// The one place foveal makes UI Automation's client object: null where the
// system has none (Wine 8 registers no CUIAutomation class). The tests link
// a stand-in of their own in place of this file's definition.
ComPtr<automation::IUIAutomation> create_automation();

struct AutomationFocus {
    ComPtr<automation::IUIAutomationElement> element;
    // True also when the element could not tell: such an element is never read.
    bool password = true;
    automation::CONTROLTYPEID control_type = 0;
    HWND native_window = nullptr;
    // Null for a password, and for an element without text.
    ComPtr<automation::IUIAutomationTextPattern> text;
};

// The focused element when it belongs to process `pid`; nothing otherwise.
std::optional<AutomationFocus> automation_focus(automation::IUIAutomation& automation, DWORD pid);

// Where the range starts and ends, in characters from the start of its
// document as the provider counts them: an endpoint of a copy moved back to
// the document's start, counting, with no text carried over.
std::optional<std::int64_t> start_offset(automation::IUIAutomationTextRange& range);
std::optional<std::int64_t> end_offset(automation::IUIAutomationTextRange& range);

}  // namespace foveal::windows

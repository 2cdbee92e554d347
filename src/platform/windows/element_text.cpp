#include "platform/windows/element_text.h"

#include <algorithm>
#include <climits>

#include "platform/windows/edit_control.h"
#include "platform/windows/objects.h"

namespace foveal::windows {
namespace {

using automation::IUIAutomationTextRange;

// UI Automation's text: a range of the document `range` characters in,
// read with GetText bounded by twice its length (a provider's character
// may be a pair of UTF-16 units).
std::optional<std::u16string> automation_text(automation::IUIAutomationTextPattern& pattern, platform::Range range) {
    if (range.location > INT_MAX || range.length > INT_MAX / 2) return std::nullopt;
    ComPtr<IUIAutomationTextRange> part;
    if (FAILED(pattern.get_DocumentRange(part.out())) || !part) return std::nullopt;
    int moved = 0;
    if (FAILED(part->MoveEndpointByRange(automation::endpoint_end, part.get(), automation::endpoint_start)) ||
        FAILED(part->MoveEndpointByUnit(automation::endpoint_end, automation::unit_character,
                                        static_cast<int>(range.location + range.length), &moved)) ||
        FAILED(part->MoveEndpointByUnit(automation::endpoint_start, automation::unit_character,
                                        static_cast<int>(range.location), &moved)))
        return std::nullopt;
    Bstr text;
    if (FAILED(part->GetText(static_cast<int>(range.length * 2), text.out()))) return std::nullopt;
    if (!text.get()) return std::u16string();
    return std::u16string(text.get(), text.get() + text.length());
}

std::optional<platform::Range> automation_selection(automation::IUIAutomationTextPattern& pattern) {
    ComPtr<automation::IUIAutomationTextRangeArray> ranges;
    int count = 0;
    if (FAILED(pattern.GetSelection(ranges.out())) || !ranges || FAILED(ranges->get_Length(&count)) || count < 1)
        return std::nullopt;
    ComPtr<IUIAutomationTextRange> first;
    if (FAILED(ranges->GetElement(0, first.out())) || !first) return std::nullopt;
    const auto start = start_offset(*first);
    const auto end = end_offset(*first);
    if (!start || !end || *end < *start) return std::nullopt;
    return platform::Range{*start, *end - *start};
}

std::optional<std::int64_t> automation_count(automation::IUIAutomationTextPattern& pattern) {
    ComPtr<IUIAutomationTextRange> document;
    if (FAILED(pattern.get_DocumentRange(document.out())) || !document) return std::nullopt;
    return end_offset(*document);
}

// UI Automation calls an editable text of several lines a document; an
// edit control is one only when its window is a multi-line classic Edit.
platform::Role automation_role(const AutomationFocus& focus) {
    if (focus.password) return platform::Role::secure_text_field;
    if (focus.control_type == automation::document_control) return platform::Role::text_area;
    if (focus.control_type == automation::edit_control && focus.native_window &&
        (GetWindowLongPtrW(focus.native_window, GWL_STYLE) & ES_MULTILINE))
        return platform::Role::text_area;
    return platform::Role::other;
}

HWND focused_window_of(const AutomationFocus& focus) {
    if (focus.native_window) return GetAncestor(focus.native_window, GA_ROOT);
    // A windowless element (a browser's or a XAML application's text) lies
    // in the window that has the keyboard focus.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(0, &info) || !info.hwndFocus) return nullptr;
    return GetAncestor(info.hwndFocus, GA_ROOT);
}

}  // namespace

ElementText::ElementText(const platform::Object& element, const common::Deadline& deadline)
    : automation_(dynamic_cast<const AutomationElement*>(&element)), edit_(dynamic_cast<const EditElement*>(&element)),
      deadline_(deadline) {}

platform::Role ElementText::role() const {
    if (automation_) return automation_role(automation_->focus);
    if (!edit_) return platform::Role::other;
    if (!edit_->kind) edit_->kind = edit_kind(edit_->edit, deadline_);
    switch (*edit_->kind) {
        case EditKind::multi_line: return platform::Role::text_area;
        case EditKind::single_line: return platform::Role::other;
        // A field not proven to be no password is taken for one.
        case EditKind::password:
        case EditKind::unknown: return platform::Role::secure_text_field;
    }
    return platform::Role::secure_text_field;
}

bool ElementText::edit_readable() const {
    return edit_ && edit_->kind && (*edit_->kind == EditKind::multi_line || *edit_->kind == EditKind::single_line);
}

HWND ElementText::window() const {
    if (automation_) return focused_window_of(automation_->focus);
    if (edit_) return GetAncestor(edit_->edit, GA_ROOT);
    return nullptr;
}

std::optional<std::int64_t> ElementText::character_count() const {
    if (automation_ && automation_->focus.text) return automation_count(*automation_->focus.text);
    if (edit_readable()) return edit_text_length(edit_->edit, deadline_);
    return std::nullopt;
}

std::optional<platform::Range> ElementText::selection() const {
    if (automation_ && automation_->focus.text) return automation_selection(*automation_->focus.text);
    if (!edit_readable()) return std::nullopt;
    const auto selection = edit_selection(edit_->edit, deadline_);
    if (!selection) return std::nullopt;
    return platform::Range{selection->first, selection->second - selection->first};
}

std::optional<std::u16string> ElementText::text_in(platform::Range range) const {
    if (range.location < 0 || range.length < 0) return std::nullopt;
    if (automation_ && automation_->focus.text) return automation_text(*automation_->focus.text, range);
    if (!edit_readable()) return std::nullopt;
    // A classic control gives its text from the start only.
    auto text = edit_text_prefix(edit_->edit, range.location + range.length, deadline_);
    if (!text) return std::nullopt;
    if (static_cast<std::size_t>(range.location) >= text->size()) return std::u16string();
    return text->substr(static_cast<std::size_t>(range.location));
}

}  // namespace foveal::windows

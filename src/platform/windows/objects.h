// The backend's accessibility objects: the elements foveal reads (an
// application, a window, a focused text element of UI Automation or a
// classic Edit control) and the values their attributes hold.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/windows/automation_focus.h"
#include "platform/windows/edit_control.h"

namespace foveal::windows {

class WindowsObject : public platform::Object {
public:
    platform::Kind kind() const override { return platform::Kind::other; }
    std::optional<std::u16string_view> string_value() const override { return std::nullopt; }
    std::optional<std::int64_t> integer_value() const override { return std::nullopt; }
    std::optional<platform::Range> range_value() const override { return std::nullopt; }
};

class ElementObject : public WindowsObject {
public:
    platform::Kind kind() const override { return platform::Kind::element; }
};

class ApplicationElement final : public ElementObject {
public:
    explicit ApplicationElement(DWORD pid) : pid(pid) {}
    DWORD pid;
};

// A top-level window, by its handle: stable while the window lives.
class WindowElement final : public ElementObject {
public:
    explicit WindowElement(HWND window) : window(window) {}
    HWND window;
};

// The focused element as UI Automation reports it.
class AutomationElement final : public ElementObject {
public:
    explicit AutomationElement(AutomationFocus focus) : focus(std::move(focus)) {}
    AutomationFocus focus;
};

// A classic Edit control that has the keyboard focus. Its kind, once told,
// is kept for the request: no text message goes to a control that has not
// been proven to be no password field, whoever asks.
class EditElement final : public ElementObject {
public:
    explicit EditElement(HWND edit) : edit(edit) {}
    HWND edit;
    mutable std::optional<EditKind> kind;
};

class StringValue final : public WindowsObject {
public:
    explicit StringValue(std::u16string text) : text_(std::move(text)) {}
    platform::Kind kind() const override { return platform::Kind::string; }
    std::optional<std::u16string_view> string_value() const override { return text_; }

private:
    std::u16string text_;
};

class NumberValue final : public WindowsObject {
public:
    explicit NumberValue(std::int64_t number) : number_(number) {}
    platform::Kind kind() const override { return platform::Kind::number; }
    std::optional<std::int64_t> integer_value() const override { return number_; }

private:
    std::int64_t number_;
};

class RangeValue final : public WindowsObject {
public:
    explicit RangeValue(platform::Range range) : range_(range) {}
    platform::Kind kind() const override { return platform::Kind::range; }
    std::optional<platform::Range> range_value() const override { return range_; }

private:
    platform::Range range_;
};

}  // namespace foveal::windows

#include "platform/windows/windows_desktop.h"

#include <algorithm>
#include <chrono>

#include "platform/windows/element_text.h"
#include "platform/windows/foreground.h"
#include "platform/windows/objects.h"
#include "platform/windows/session_lock.h"
#include "platform/windows/wide_text.h"

namespace foveal::windows {
namespace {

using platform::AttributeResult;
using platform::Error;

// Until the snapshot sets the application's messaging timeout, a request's
// messages wait no longer than that timeout would allow.
constexpr int default_message_budget_ms = 250;

AttributeResult value(platform::Ref value) { return {Error::none, std::move(value)}; }
AttributeResult failure(Error error) { return {error, nullptr}; }

}  // namespace

WindowsDesktop::WindowsDesktop() : deadline_(common::Deadline::in_ms(default_message_budget_ms)) {}

WindowsDesktop::~WindowsDesktop() = default;

void WindowsDesktop::request_begins() {
    content_application_ = no_content_application;
    deadline_ = common::Deadline::in_ms(default_message_budget_ms);
}

void WindowsDesktop::run_loop_slice(double seconds) {
    // COM's single-threaded apartment is served through this thread's
    // message queue; foveal has no windows of its own.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
}

platform::WaitEnd WindowsDesktop::wait_for_announcement(int input, std::chrono::steady_clock::time_point deadline) {
    constexpr auto slice = std::chrono::milliseconds(250);
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + slice);
    const Announcements::End end = announcements_.wait(input, until);
    // What follows the wait is another request's, with a budget of its own.
    deadline_ = common::Deadline::in_ms(default_message_budget_ms);
    if (end == Announcements::End::input) return platform::WaitEnd::input;
    if (end == Announcements::End::time && until >= deadline) return platform::WaitEnd::deadline;
    return platform::WaitEnd::announced;
}

platform::ScreenLock WindowsDesktop::screen_lock() {
    return session_locked(session_state(), input_desktop_name()) ? platform::ScreenLock::locked
                                                                 : platform::ScreenLock::unlocked;
}

std::unique_ptr<platform::RunningApplication> WindowsDesktop::frontmost_application() {
    const auto front = foreground_window();
    if (!front) return nullptr;
    FrontRecord record = describe_process(front->process_id);
    content_application_ = content_application_of(record);
    return std::make_unique<FrontApplication>(std::move(record));
}

platform::Ref WindowsDesktop::create_application_element(std::int32_t pid) {
    return std::make_unique<ApplicationElement>(static_cast<DWORD>(pid));
}

platform::Error WindowsDesktop::set_messaging_timeout(const platform::Object&, float seconds) {
    deadline_ = common::Deadline::in_ms(static_cast<int>(seconds * 1000.0F));
    return Error::none;
}

automation::IUIAutomation* WindowsDesktop::automation_client() {
    if (!automation_) automation_ = create_automation();
    return automation_->get();
}

AttributeResult WindowsDesktop::focused_window(DWORD pid) {
    const auto front = foreground_window();
    if (!front || front->process_id != pid) return failure(Error::no_value);
    return value(std::make_unique<WindowElement>(front->window));
}

AttributeResult WindowsDesktop::focused_element(DWORD pid) {
    // UI Automation first: a password it reports is never looked at again
    // as a classic control.
    if (automation::IUIAutomation* client = automation_client()) {
        if (auto focus = automation_focus(*client, pid); focus && (focus->password || focus->text))
            return value(std::make_unique<AutomationElement>(std::move(*focus)));
    }
    const auto front = foreground_window();
    if (!front || front->process_id != pid) return failure(Error::no_value);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(front->thread_id, &info) || !info.hwndFocus) return failure(Error::no_value);
    if (!is_edit_control(info.hwndFocus)) return failure(Error::attribute_unsupported);
    return value(std::make_unique<EditElement>(info.hwndFocus));
}

AttributeResult WindowsDesktop::copy_attribute(const platform::Object& element, platform::Attribute attribute) {
    using platform::Attribute;
    if (const auto* app = dynamic_cast<const ApplicationElement*>(&element)) {
        if (attribute == Attribute::focused_window) return focused_window(app->pid);
        if (attribute == Attribute::focused_element) return focused_element(app->pid);
        return failure(Error::attribute_unsupported);
    }
    if (const auto* window = dynamic_cast<const WindowElement*>(&element)) {
        if (attribute != Attribute::title) return failure(Error::attribute_unsupported);
        const auto title = window_title(window->window);
        if (!title) return failure(Error::no_value);
        return value(std::make_unique<StringValue>(units_of(*title)));
    }
    const ElementText text(element, deadline_);
    switch (attribute) {
        case Attribute::window: {
            const HWND root = text.window();
            if (!root) return failure(Error::no_value);
            return value(std::make_unique<WindowElement>(root));
        }
        case Attribute::number_of_characters: {
            const auto count = text.character_count();
            if (!count) return failure(Error::failure);
            return value(std::make_unique<NumberValue>(*count));
        }
        case Attribute::selected_range: {
            const auto range = text.selection();
            if (!range) return failure(Error::failure);
            return value(std::make_unique<RangeValue>(*range));
        }
        default: return failure(Error::attribute_unsupported);
    }
}

AttributeResult WindowsDesktop::copy_parameterized_attribute(const platform::Object& element,
                                                             platform::ParameterizedAttribute,
                                                             const platform::Object& parameter) {
    const auto range = parameter.range_value();
    if (!range) return failure(Error::illegal_argument);
    const auto text = ElementText(element, deadline_).text_in(*range);
    if (!text) return failure(Error::failure);
    return value(std::make_unique<StringValue>(*text));
}

platform::Ref WindowsDesktop::create_range_value(platform::Range range) { return std::make_unique<RangeValue>(range); }

platform::Role WindowsDesktop::role(const platform::Object& element) { return ElementText(element, deadline_).role(); }

std::uint64_t WindowsDesktop::hash(const platform::Object& element) {
    if (const auto* window = dynamic_cast<const WindowElement*>(&element))
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window->window));
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&element));
}

bool WindowsDesktop::equal(const platform::Object& value, const platform::Object& element) {
    const auto* a = dynamic_cast<const WindowElement*>(&value);
    const auto* b = dynamic_cast<const WindowElement*>(&element);
    return a && b && a->window == b->window;
}

}  // namespace foveal::windows

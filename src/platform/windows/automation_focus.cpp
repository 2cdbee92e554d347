#include "platform/windows/automation_focus.h"

#include <climits>

namespace foveal::windows {
namespace {

std::optional<LONG> integer_property(automation::IUIAutomationElement& element, automation::PROPERTYID property) {
    Variant value;
    if (FAILED(element.GetCurrentPropertyValue(property, value.out()))) return std::nullopt;
    if (value.get().vt == VT_I4) return value.get().lVal;
    return std::nullopt;
}

std::optional<bool> boolean_property(automation::IUIAutomationElement& element, automation::PROPERTYID property) {
    Variant value;
    if (FAILED(element.GetCurrentPropertyValue(property, value.out())) || value.get().vt != VT_BOOL)
        return std::nullopt;
    return value.get().boolVal != VARIANT_FALSE;
}

}  // namespace

std::optional<AutomationFocus> automation_focus(automation::IUIAutomation& automation, DWORD pid) {
    AutomationFocus focus;
    if (FAILED(automation.GetFocusedElement(focus.element.out())) || !focus.element) return std::nullopt;
    const auto owner = integer_property(*focus.element, automation::process_id_property);
    if (!owner || static_cast<DWORD>(*owner) != pid) return std::nullopt;
    const auto password = boolean_property(*focus.element, automation::is_password_property);
    focus.password = !password || *password;
    if (focus.password) return focus;
    focus.control_type = integer_property(*focus.element, automation::control_type_property).value_or(0);
    // UI Automation gives the window's handle as an integer.
    const LONG_PTR handle = integer_property(*focus.element, automation::native_window_property).value_or(0);
    focus.native_window = reinterpret_cast<HWND>(handle);  // NOLINT(performance-no-int-to-ptr)
    if (FAILED(focus.element->GetCurrentPatternAs(automation::text_pattern, automation::text_pattern_id,
                                                  focus.text.out_void())))
        focus.text.reset();
    return focus;
}

namespace {

std::optional<std::int64_t> offset_of(automation::IUIAutomationTextRange& range,
                                      automation::TextPatternRangeEndpoint endpoint) {
    ComPtr<automation::IUIAutomationTextRange> walk;
    if (FAILED(range.Clone(walk.out())) || !walk) return std::nullopt;
    // Both endpoints at the one asked for, then that one back to the start.
    if (FAILED(walk->MoveEndpointByRange(automation::endpoint_start, &range, endpoint)) ||
        FAILED(walk->MoveEndpointByRange(automation::endpoint_end, &range, endpoint)))
        return std::nullopt;
    int moved = 0;
    if (FAILED(walk->MoveEndpointByUnit(automation::endpoint_start, automation::unit_character, -INT_MAX, &moved)) ||
        moved > 0)
        return std::nullopt;
    return -std::int64_t{moved};
}

}  // namespace

std::optional<std::int64_t> start_offset(automation::IUIAutomationTextRange& range) {
    return offset_of(range, automation::endpoint_start);
}

std::optional<std::int64_t> end_offset(automation::IUIAutomationTextRange& range) {
    return offset_of(range, automation::endpoint_end);
}

}  // namespace foveal::windows

// UI Automation's client object from the system. Tests that stand in for UI
// Automation build the backend without this file and define
// create_automation themselves.
#include "platform/windows/automation_focus.h"

namespace foveal::windows {

ComPtr<automation::IUIAutomation> create_automation() {
    ComPtr<automation::IUIAutomation> automation;
    if (FAILED(CoCreateInstance(automation::class_id, nullptr, CLSCTX_INPROC_SERVER, automation::automation_id,
                                automation.out_void())))
        automation.reset();
    return automation;
}

}  // namespace foveal::windows

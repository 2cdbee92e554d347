#include "platform/macos/macos_desktop.h"

#include <chrono>

#include <ApplicationServices/ApplicationServices.h>
#include <CoreGraphics/CoreGraphics.h>

#include "platform/macos/attribute_names.h"
#include "platform/macos/ax_object.h"
#include "platform/macos/workspace.h"
#include "platform/macos/workspace_objects.h"
#include "platform/macos_terms/accessibility.h"
#include "platform/macos_terms/session.h"

namespace foveal::macos {
namespace {

AXUIElementRef element_of(const platform::Object& object) { return static_cast<AXUIElementRef>(reference_of(object)); }

// The outcome of a Copy call: its error code, and whatever it left in its
// out parameter, owned even when the code is an error.
platform::AttributeResult result_of(AXError error, CFTypeRef value) {
    return {macos_terms::error_of(static_cast<std::int32_t>(error)), AxObject::adopt(value)};
}

platform::AttributeResult copy_named_attribute(const platform::Object& element, CFStringRef attribute) {
    CFTypeRef value = nullptr;
    const AXError error = AXUIElementCopyAttributeValue(element_of(element), attribute, &value);
    return result_of(error, value);
}

}  // namespace

void MacDesktop::run_loop_slice(double seconds) { workspace::run_loop_slice(seconds); }

// The workspace's activation notices and the front application's
// accessibility observer are run-loop sources: the wait runs the run loop
// until one of them, or the input, stops it.
platform::WaitEnd MacDesktop::wait_for_announcement(int input, std::chrono::steady_clock::time_point deadline) {
    const std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
    if (left.count() <= 0) return platform::WaitEnd::deadline;
    switch (workspace::run_until_announced(input, left.count())) {
        case workspace::Woken::announced: return platform::WaitEnd::announced;
        case workspace::Woken::input: return platform::WaitEnd::input;
        case workspace::Woken::timeout: break;
    }
    return platform::WaitEnd::deadline;
}

platform::ScreenLock MacDesktop::screen_lock() {
    const Owned<CFDictionaryRef> dictionary(CGSessionCopyCurrentDictionary());
    if (!dictionary) return macos_terms::screen_lock_of(std::nullopt);
    return macos_terms::screen_lock_of(dictionary_value(dictionary.get(), macos_terms::screen_locked_key));
}

std::unique_ptr<platform::RunningApplication> MacDesktop::frontmost_application() {
    Owned<> application(workspace::copy_frontmost_application());
    if (!application) return nullptr;
    return std::make_unique<Application>(std::move(application));
}

bool MacDesktop::process_trusted() { return AXIsProcessTrusted(); }

platform::Ref MacDesktop::create_application_element(std::int32_t pid) {
    return AxObject::adopt(AXUIElementCreateApplication(static_cast<pid_t>(pid)));
}

platform::Error MacDesktop::set_messaging_timeout(const platform::Object& element, float seconds) {
    return macos_terms::error_of(AXUIElementSetMessagingTimeout(element_of(element), seconds));
}

platform::AttributeResult MacDesktop::copy_attribute(const platform::Object& element, platform::Attribute attribute) {
    return copy_named_attribute(element, attribute_name(attribute));
}

platform::AttributeResult MacDesktop::copy_parameterized_attribute(const platform::Object& element,
                                                                   platform::ParameterizedAttribute attribute,
                                                                   const platform::Object& parameter) {
    CFTypeRef value = nullptr;
    const AXError error = AXUIElementCopyParameterizedAttributeValue(element_of(element), attribute_name(attribute),
                                                                     reference_of(parameter), &value);
    return result_of(error, value);
}

platform::Role MacDesktop::role(const platform::Object& element) {
    return macos_terms::role_of(
        [&](macos_terms::RoleAttribute attribute) { return copy_named_attribute(element, attribute_name(attribute)); });
}

platform::Ref MacDesktop::create_range_value(platform::Range range) {
    const CFRange wrapped = CFRangeMake(static_cast<CFIndex>(range.location), static_cast<CFIndex>(range.length));
    return AxObject::adopt(AXValueCreate(kAXValueTypeCFRange, &wrapped));
}

std::uint64_t MacDesktop::hash(const platform::Object& element) {
    return static_cast<std::uint64_t>(CFHash(reference_of(element)));
}

bool MacDesktop::equal(const platform::Object& value, const platform::Object& element) {
    return CFEqual(reference_of(value), reference_of(element));
}

}  // namespace foveal::macos

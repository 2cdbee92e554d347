#include "platform/macos/macos_desktop.h"

#include <ApplicationServices/ApplicationServices.h>
#include <CoreGraphics/CoreGraphics.h>

#include "platform/macos/attribute_names.h"
#include "platform/macos/ax_object.h"
#include "platform/macos/workspace.h"
#include "platform/macos/workspace_objects.h"

namespace foveal::macos {
namespace {

AXUIElementRef element_of(const platform::Object& object) { return static_cast<AXUIElementRef>(reference_of(object)); }

// The outcome of a Copy call: its error code, and whatever it left in its
// out parameter, owned even when the code is an error.
platform::AttributeResult result_of(AXError error, CFTypeRef value) {
    return {static_cast<std::int32_t>(error), AxObject::adopt(value)};
}

}  // namespace

void MacDesktop::run_loop_slice(double seconds) { workspace::run_loop_slice(seconds); }

std::unique_ptr<platform::SessionDictionary> MacDesktop::session_dictionary() {
    Owned<CFDictionaryRef> dictionary(CGSessionCopyCurrentDictionary());
    if (!dictionary) return nullptr;
    return std::make_unique<Session>(std::move(dictionary));
}

std::unique_ptr<platform::RunningApplication> MacDesktop::frontmost_application() {
    Owned<> application(workspace::copy_frontmost_application());
    if (!application) return nullptr;
    return std::make_unique<Application>(std::move(application));
}

std::unique_ptr<platform::Bundle> MacDesktop::open_bundle(const std::string& location) {
    const Owned<CFURLRef> url = location_url(location);
    if (!url) return nullptr;
    Owned<> bundle(workspace::create_bundle(url.get()));
    if (!bundle) return nullptr;
    return std::make_unique<BundleObject>(std::move(bundle));
}

bool MacDesktop::process_trusted() { return AXIsProcessTrusted(); }

platform::Ref MacDesktop::create_application_element(std::int32_t pid) {
    return AxObject::adopt(AXUIElementCreateApplication(static_cast<pid_t>(pid)));
}

std::int32_t MacDesktop::set_messaging_timeout(const platform::Object& element, float seconds) {
    return AXUIElementSetMessagingTimeout(element_of(element), seconds);
}

platform::AttributeResult MacDesktop::copy_attribute(const platform::Object& element, platform::Attribute attribute) {
    CFTypeRef value = nullptr;
    const AXError error = AXUIElementCopyAttributeValue(element_of(element), attribute_name(attribute), &value);
    return result_of(error, value);
}

platform::AttributeResult MacDesktop::copy_parameterized_attribute(const platform::Object& element,
                                                                   platform::ParameterizedAttribute attribute,
                                                                   const platform::Object& parameter) {
    CFTypeRef value = nullptr;
    const AXError error = AXUIElementCopyParameterizedAttributeValue(element_of(element), attribute_name(attribute),
                                                                     reference_of(parameter), &value);
    return result_of(error, value);
}

std::u16string_view MacDesktop::role_value(platform::Role role) const { return macos::role_value(role); }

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

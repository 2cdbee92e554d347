#include "platform/macos/workspace_objects.h"

#include "platform/macos/cf_text.h"
#include "platform/macos/property_list.h"
#include "platform/macos/workspace.h"
#include "platform/macos_terms/bundle.h"

namespace foveal::macos {
namespace {

// A text property, taken over from a Copy call.
std::optional<std::string> text(CFStringRef copied) {
    const Owned<CFStringRef> string(copied);
    if (!string) return std::nullopt;
    return utf8_of(string.get());
}

// A property-list value as the rules read it: null is no value.
std::optional<macos_terms::PropertyValue> present(macos_terms::PropertyValue value) {
    if (value.is_null()) return std::nullopt;
    return value;
}

// The key's value in an NSBundle's information dictionary, or nothing.
std::optional<macos_terms::PropertyValue> info_value(CFTypeRef bundle, std::string_view key) {
    const Owned<CFStringRef> name = make_string(key);
    if (!name) return std::nullopt;
    const Owned<> value(workspace::copy_info_value(bundle, name.get()));
    if (!value) return std::nullopt;
    return present(property_value(value.get()));
}

}  // namespace

std::optional<macos_terms::PropertyValue> dictionary_value(CFDictionaryRef dictionary, std::string_view key) {
    const Owned<CFStringRef> name = make_string(key);
    if (!name) return std::nullopt;
    // Lent by the dictionary (Get rule).
    const void* found = CFDictionaryGetValue(dictionary, name.get());
    if (!found) return std::nullopt;
    return present(property_value(found));
}

std::optional<std::string> Application::application_id() const {
    return text(workspace::copy_bundle_identifier(application_.get()));
}

std::optional<std::string> Application::executable_location() const {
    return location_text(Owned<CFURLRef>(workspace::copy_executable_url(application_.get())));
}

std::optional<std::string> Application::localized_name() const {
    return text(workspace::copy_localized_name(application_.get()));
}

std::int32_t Application::process_identifier() const { return workspace::process_identifier(application_.get()); }

std::optional<std::string> Application::bundle_location() const {
    return location_text(Owned<CFURLRef>(workspace::copy_bundle_url(application_.get())));
}

std::vector<std::string> Application::url_schemes() const {
    const auto location = bundle_location();
    if (!location) return {};
    const Owned<CFURLRef> url = location_url(*location);
    if (!url) return {};
    const Owned<> bundle(workspace::create_bundle(url.get()));
    if (!bundle) return {};
    return macos_terms::url_schemes_of(info_value(bundle.get(), macos_terms::url_types_key));
}

std::optional<std::string> location_text(Owned<CFURLRef> url) {
    if (!url) return std::nullopt;
    // A URL made relative to a base gives only its own part as its string.
    const Owned<CFURLRef> absolute(CFURLCopyAbsoluteURL(url.get()));
    if (!absolute) return std::nullopt;
    // Lent by the URL (Get rule).
    return utf8_of(CFURLGetString(absolute.get()));
}

Owned<CFURLRef> location_url(std::string_view text) {
    return Owned<CFURLRef>(CFURLCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                                static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, nullptr));
}

}  // namespace foveal::macos

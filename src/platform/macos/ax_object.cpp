#include "platform/macos/ax_object.h"

#include <typeinfo>

#include "common/json_values.h"
#include "platform/macos/cf_text.h"

namespace foveal::macos {

platform::Ref AxObject::adopt(CFTypeRef ref) {
    // Owned at once, so that the reference is released even if the object
    // cannot be made.
    Owned<> owned(ref);
    if (!owned) return nullptr;
    return platform::Ref(new AxObject(std::move(owned)));
}

AxObject::AxObject(Owned<> owned) : ref_(std::move(owned)) {
    const CFTypeRef ref = ref_.get();
    const CFTypeID type = CFGetTypeID(ref);
    if (type == AXUIElementGetTypeID()) {
        kind_ = platform::Kind::element;
    } else if (type == CFStringGetTypeID()) {
        kind_ = platform::Kind::string;
        text_ = utf16_of(static_cast<CFStringRef>(ref));
    } else if (type == CFNumberGetTypeID()) {
        kind_ = platform::Kind::number;
    } else if (type == CFBooleanGetTypeID()) {
        kind_ = platform::Kind::boolean;
    } else if (type == AXValueGetTypeID()) {
        // A wrapped value is a range only when it gives one as a range.
        const bool range = AXValueGetValue(static_cast<AXValueRef>(ref), kAXValueTypeCFRange, &range_);
        kind_ = range ? platform::Kind::range : platform::Kind::other;
    }
}

std::optional<std::u16string_view> AxObject::string_value() const {
    if (kind_ != platform::Kind::string) return std::nullopt;
    return text_;
}

std::optional<std::int64_t> AxObject::integer_value() const {
    if (kind_ != platform::Kind::number) return std::nullopt;
    const auto number = static_cast<CFNumberRef>(ref_.get());
    if (CFNumberIsFloatType(number)) {
        double real = 0;
        CFNumberGetValue(number, kCFNumberDoubleType, &real);
        return common::exact_integer<std::int64_t>(nlohmann::json(real));
    }
    SInt64 integer = 0;
    // False for an integer wider than 64 bits.
    if (!CFNumberGetValue(number, kCFNumberSInt64Type, &integer)) return std::nullopt;
    return static_cast<std::int64_t>(integer);
}

std::optional<platform::Range> AxObject::range_value() const {
    if (kind_ != platform::Kind::range) return std::nullopt;
    return platform::Range{range_.location, range_.length};
}

CFTypeRef reference_of(const platform::Object& object) {
    // AxObject is final: comparing the dynamic type is exact.
    return typeid(object) == typeid(AxObject) ? static_cast<const AxObject&>(object).get() : nullptr;
}

}  // namespace foveal::macos

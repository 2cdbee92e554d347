#include "platform/macos/property_list.h"

#include <vector>

#include "platform/macos/cf_text.h"

namespace foveal::macos {
namespace {

using macos_terms::PropertyValue;

// Deeper than any information dictionary, and shallow enough that walking it
// cannot exhaust the stack.
constexpr int deepest = 512;

PropertyValue value_at(CFTypeRef value, int depth);

PropertyValue number_value(CFNumberRef number) {
    if (!CFNumberIsFloatType(number)) {
        SInt64 integer = 0;
        // False only for integers wider than 64 bits; they read as a double.
        if (CFNumberGetValue(number, kCFNumberSInt64Type, &integer)) return static_cast<std::int64_t>(integer);
    }
    // The result goes unchecked because a lossy conversion reports false yet still stores an
    // approximation.
    double real = 0;
    CFNumberGetValue(number, kCFNumberDoubleType, &real);
    return real;
}

// A member without a JSON form becomes null in its place, so later members keep their positions.
PropertyValue array_value(CFArrayRef array, int depth) {
    PropertyValue list = PropertyValue::array();
    const CFIndex count = CFArrayGetCount(array);
    for (CFIndex i = 0; i < count; ++i) list.push_back(value_at(CFArrayGetValueAtIndex(array, i), depth + 1));
    return list;
}

PropertyValue dictionary_value(CFDictionaryRef dictionary, int depth) {
    const auto count = static_cast<std::size_t>(CFDictionaryGetCount(dictionary));
    // Parallel arrays: values[i] belongs to keys[i], and both stay owned by the dictionary.
    std::vector<const void*> keys(count), values(count);
    if (count > 0) CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    PropertyValue object = PropertyValue::object();
    for (std::size_t i = 0; i < count; ++i) {
        // The cast below needs a string, and one other key turns the whole dictionary into null,
        // including entries already converted.
        if (CFGetTypeID(keys[i]) != CFStringGetTypeID()) return nullptr;
        object[utf8_of(static_cast<CFStringRef>(keys[i]))] = value_at(values[i], depth + 1);
    }
    return object;
}

PropertyValue value_at(CFTypeRef value, int depth) {
    // An array at depth 512 is still converted, but its members, at depth 513, all become null.
    if (!value || depth > deepest) return nullptr;
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) return utf8_of(static_cast<CFStringRef>(value));
    if (type == CFBooleanGetTypeID()) return static_cast<bool>(CFBooleanGetValue(static_cast<CFBooleanRef>(value)));
    if (type == CFNumberGetTypeID()) return number_value(static_cast<CFNumberRef>(value));
    if (type == CFArrayGetTypeID()) return array_value(static_cast<CFArrayRef>(value), depth);
    if (type == CFDictionaryGetTypeID()) return dictionary_value(static_cast<CFDictionaryRef>(value), depth);
    return nullptr;
}

}  // namespace

PropertyValue property_value(CFTypeRef value) { return value_at(value, 1); }

}  // namespace foveal::macos

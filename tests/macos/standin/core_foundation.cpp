// The Core Foundation calls of the stand-in. Each checks the objects it is
// given (known, not released, of the right type) before it reads them; what a
// real Mac would crash on is a fault here, answered with a harmless default.
#include <CoreFoundation/CoreFoundation.h>

#include <cmath>
#include <functional>
#include <string>

#include "common/utf.h"
#include "standin/world.h"

namespace standin = foveal::macos::standin;
using standin::Line;
using standin::Object;
using standin::Type;
using standin::World;

namespace {

// Records a call on one object, which none of foveal-sim's trace lines names.
void note(World& world, const char* name, const void* ref) {
    Line line = standin::call_line(name);
    // describe names even a null or unknown reference without raising a fault, so the lookup that
    // follows in the caller is where a bad one is reported.
    line["object"] = world.describe(ref);
    world.record(line, false);
}

// Declared ahead because the comparison is mutually recursive: arrays and dictionaries compare
// their members through same_value, which calls same_items and same_entries for nested containers.
bool same_value(const Object& a, const Object& b);

bool same_items(const Object& a, const Object& b) {
    if (a.items.size() != b.items.size()) return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!same_value(*a.items[i], *b.items[i])) return false;
    return true;
}

// Searches in stored order and matches keys by content, so a CFSTR constant finds a key that is a
// separate object with the same text. The value returned is borrowed from the dictionary; null
// means no key matched.
const Object* entry_value(const Object& dictionary, const Object& key) {
    for (const auto& [entry_key, entry_value] : dictionary.entries)
        if (same_value(*entry_key, key)) return entry_value;
    return nullptr;
}

bool same_entries(const Object& a, const Object& b) {
    // With equal counts and distinct keys, as a JSON object gives, finding each entry of a in b is
    // enough, so no second pass from b to a is needed. Stored order does not matter.
    if (a.entries.size() != b.entries.size()) return false;
    for (const auto& [key, value] : a.entries) {
        const Object* other = entry_value(b, *key);
        if (!other || !same_value(*value, *other)) return false;
    }
    return true;
}

// The result holds a value for each number: real is 0 by default and counts only when integer is
// absent. That is why CFNumberGetValue dereferences it without a test.
std::optional<double> number_as_double(const Object& number) {
    if (number.integer) return static_cast<double>(*number.integer);
    return number.real;
}

// Core Foundation's equality, without recording a call: two elements are
// equal when they name the same element of the desktop.
bool same_value(const Object& a, const Object& b) {
    if (&a == &b) return true;
    if (a.type != b.type) return false;
    switch (a.type) {
        case Type::string:
        case Type::url: return a.text == b.text;
        case Type::number:
            // Two integers are compared as integers because large ones can round to the same
            // double: 9007199254740993 and 9007199254740992 would otherwise be equal. A mixed pair
            // goes through double, so integer 3 equals real 3.0.
            return a.integer && b.integer ? *a.integer == *b.integer : number_as_double(a) == number_as_double(b);
        case Type::boolean: return a.boolean == b.boolean;
        case Type::null: return true;
        case Type::array: return same_items(a, b);
        case Type::dictionary: return same_entries(a, b);
        case Type::element: return a.element->name == b.element->name;
        case Type::value:
            return a.value_type == b.value_type && a.range.location == b.range.location &&
                   a.range.length == b.range.length;
        case Type::running_application:
        // These are equal by identity alone, settled at the top. copy_frontmost_application makes
        // a new object at each call, so two results for one application compare unequal.
        case Type::bundle: return false;
    }
    return false;
}

// What a utf-8 byte string decodes to, or nothing when it is ill-formed.
std::optional<std::u16string> strict_utf16(const UInt8* bytes, CFIndex count) {
    // A negative count is refused before the cast to size_t would make it huge. Null bytes are
    // accepted with a count of 0 and give an empty string, not a failure.
    if (count < 0 || (count > 0 && !bytes)) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    std::string repaired;
    if (foveal::common::repair_utf8(text, repaired)) return std::nullopt;
    return foveal::common::to_utf16(text);
}

}  // namespace

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = nullptr;

CFTypeRef CFRetain(CFTypeRef cf) {
    World& world = World::current();
    note(world, "CFRetain", cf);
    world.retain(cf);
    return cf;
}

void CFRelease(CFTypeRef cf) {
    World& world = World::current();
    // Noted before the release, while the object can still be described as live; once the last
    // reference is gone, describe would prefix it with "(released)".
    note(world, "CFRelease", cf);
    world.release(cf);
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
    World& world = World::current();
    note(world, "CFGetTypeID", cf);
    const Object* object = world.use(cf, "CFGetTypeID");
    return object ? standin::type_id(object->type) : 0;
}

CFHashCode CFHash(CFTypeRef cf) {
    World& world = World::current();
    Line line = standin::call_line("CFHash");
    const Object* object = world.use(cf, "CFHash");
    if (object && object->type == Type::element) line["element"] = object->element->name;
    world.record(line, true);
    if (!object) return 0;
    if (object->type == Type::element) return static_cast<CFHashCode>(object->element->hash);
    // Types without text all hash alike. That keeps the rule that equal objects have equal hashes,
    // as for integer 3 and real 3.0, at the cost of collisions between unequal ones.
    return std::hash<std::u16string>{}(object->text);
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
    World& world = World::current();
    Line line = standin::call_line("CFEqual");
    // foveal-sim names the element that the value is compared with.
    const Object* right = world.use(cf2, "CFEqual");
    if (right && right->type == Type::element) line["element"] = right->element->name;
    world.record(line, true);
    // Looked up even when the right side failed, so two bad references give two faults, the second
    // after the call's record.
    const Object* left = world.use(cf1, "CFEqual");
    return left && right && same_value(*left, *right);
}

CFTypeID CFStringGetTypeID(void) { return standin::type_id(Type::string); }
CFTypeID CFNumberGetTypeID(void) { return standin::type_id(Type::number); }
CFTypeID CFBooleanGetTypeID(void) { return standin::type_id(Type::boolean); }
CFTypeID CFNullGetTypeID(void) { return standin::type_id(Type::null); }
CFTypeID CFArrayGetTypeID(void) { return standin::type_id(Type::array); }
CFTypeID CFDictionaryGetTypeID(void) { return standin::type_id(Type::dictionary); }
CFTypeID CFURLGetTypeID(void) { return standin::type_id(Type::url); }

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation) {
    World& world = World::current();
    Line line = standin::call_line("CFStringCreateWithBytes");
    if (encoding != kCFStringEncodingUTF8 || isExternalRepresentation) {
        world.record(line, false);
        world.fault("CFStringCreateWithBytes: only UTF-8 without a byte-order mark is scripted");
        return nullptr;
    }
    // Ill-formed bytes are an ordinary outcome here: recorded, then answered with null and no
    // fault. CFURLCreateWithBytes faults on the same bytes.
    const auto text = strict_utf16(bytes, numBytes);
    line["text"] = text ? foveal::common::to_utf8(*text) : std::string("(ill-formed)");
    world.record(line, false);
    // Core Foundation makes no string of ill-formed bytes.
    if (!text) return nullptr;
    return reinterpret_cast<CFStringRef>(standin::make_string(world, *text, line));
}

CFIndex CFStringGetLength(CFStringRef theString) {
    World& world = World::current();
    note(world, "CFStringGetLength", theString);
    const Object* string = world.use(theString, Type::string, "CFStringGetLength");
    // Counts UTF-16 units, not characters: one character outside the Basic Multilingual Plane adds
    // 2. The ranges of CFStringGetCharacters use the same units.
    return string ? static_cast<CFIndex>(string->text.size()) : 0;
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer) {
    World& world = World::current();
    note(world, "CFStringGetCharacters", theString);
    const Object* string = world.use(theString, Type::string, "CFStringGetCharacters");
    if (!string) return;
    const auto size = static_cast<CFIndex>(string->text.size());
    // The end is tested by subtraction, since location + length could overflow. For 5 units,
    // location 3 leaves 2: length 2 passes and length 3 is a fault. Location 5 with length 0 is
    // allowed.
    if (range.location < 0 || range.length < 0 || range.location > size || range.length > size - range.location) {
        world.fault("CFStringGetCharacters: range outside the string");
        return;
    }
    // The buffer must have room for range.length units; no terminator is written after them.
    for (CFIndex i = 0; i < range.length; ++i) buffer[i] = string->text[static_cast<std::size_t>(range.location + i)];
}

// Works without a current world and leaves no record, so a CFSTR may be evaluated before a world
// exists.
CFStringRef __CFStringMakeConstantString(const char* cStr) {
    return reinterpret_cast<CFStringRef>(World::constant_string(cStr));
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    World& world = World::current();
    note(world, "CFNumberGetValue", number);
    const Object* object = world.use(number, Type::number, "CFNumberGetValue");
    if (!object) return false;
    if (theType == kCFNumberSInt64Type) {
        if (object->integer) {
            *static_cast<SInt64*>(valuePtr) = *object->integer;
            return true;
        }
        const double real = object->real;
        // 2 to the power 63 is the first double too large for SInt64, hence the strict upper bound
        // below, while its negative fits exactly.
        const double past = std::ldexp(1.0, 63);
        // The range is settled before the cast, which would be undefined for a value outside it;
        // NaN fails the comparisons. Real 2.0 gives 2 and true, while 2.5 writes 0 and returns
        // false.
        const bool exact = real >= -past && real < past && std::trunc(real) == real;
        *static_cast<SInt64*>(valuePtr) = exact ? static_cast<SInt64>(real) : 0;
        return exact;
    }
    if (theType == kCFNumberFloat64Type || theType == kCFNumberDoubleType) {
        *static_cast<double*>(valuePtr) = *number_as_double(*object);
        return true;
    }
    world.fault("CFNumberGetValue: number type " + std::to_string(theType) + " is not scripted");
    return false;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    World& world = World::current();
    note(world, "CFNumberIsFloatType", number);
    const Object* object = world.use(number, Type::number, "CFNumberIsFloatType");
    // A number counts as float when no integer was stored. A JSON integer above INT64_MAX is kept
    // as a real and so counts as float too.
    return object && !object->integer;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    World& world = World::current();
    note(world, "CFBooleanGetValue", boolean);
    const Object* object = world.use(boolean, Type::boolean, "CFBooleanGetValue");
    return object && object->boolean;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
    World& world = World::current();
    note(world, "CFArrayGetCount", theArray);
    const Object* array = world.use(theArray, Type::array, "CFArrayGetCount");
    return array ? static_cast<CFIndex>(array->items.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    World& world = World::current();
    note(world, "CFArrayGetValueAtIndex", theArray);
    const Object* array = world.use(theArray, Type::array, "CFArrayGetValueAtIndex");
    if (!array) return nullptr;
    if (idx < 0 || idx >= static_cast<CFIndex>(array->items.size())) {
        world.fault("CFArrayGetValueAtIndex: index outside the array");
        return nullptr;
    }
    // Lent under the Get rule: the array's hold keeps the item alive, so a caller that needs it
    // past the array's release must retain it first.
    return array->items[static_cast<std::size_t>(idx)];
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
    World& world = World::current();
    note(world, "CFDictionaryGetCount", theDict);
    const Object* dictionary = world.use(theDict, Type::dictionary, "CFDictionaryGetCount");
    return dictionary ? static_cast<CFIndex>(dictionary->entries.size()) : 0;
}

const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
    World& world = World::current();
    note(world, "CFDictionaryGetValue", theDict);
    const Object* dictionary = world.use(theDict, Type::dictionary, "CFDictionaryGetValue");
    // Both references are looked up before either is tested, so each bad one is reported. A key
    // that is merely absent gives null with no fault.
    const Object* wanted = world.use(key, "CFDictionaryGetValue");
    if (!dictionary || !wanted) return nullptr;
    return entry_value(*dictionary, *wanted);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values) {
    World& world = World::current();
    note(world, "CFDictionaryGetKeysAndValues", theDict);
    const Object* dictionary = world.use(theDict, Type::dictionary, "CFDictionaryGetKeysAndValues");
    if (!dictionary) return;
    // keys[i] and values[i] belong to the same entry. Either array may be null to skip it; one
    // that is given needs room for CFDictionaryGetCount pointers, all of them borrowed.
    for (std::size_t i = 0; i < dictionary->entries.size(); ++i) {
        if (keys) keys[i] = dictionary->entries[i].first;
        if (values) values[i] = dictionary->entries[i].second;
    }
}

CFURLRef CFURLCreateWithBytes(CFAllocatorRef, const UInt8* URLBytes, CFIndex length, CFStringEncoding encoding,
                              CFURLRef baseURL) {
    World& world = World::current();
    Line line = standin::call_line("CFURLCreateWithBytes");
    const auto text = encoding == kCFStringEncodingUTF8 ? strict_utf16(URLBytes, length) : std::nullopt;
    line["url"] = text ? foveal::common::to_utf8(*text) : std::string("(not scripted)");
    world.record(line, false);
    if (baseURL || !text) {
        world.fault("CFURLCreateWithBytes: only whole UTF-8 locations are scripted");
        return nullptr;
    }
    return reinterpret_cast<CFURLRef>(standin::make_url(world, *text, line));
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) {
    World& world = World::current();
    Line line = standin::call_line("CFURLCopyAbsoluteURL");
    line["object"] = world.describe(relativeURL);
    world.record(line, false);
    // The stand-in's locations have no base: each is absolute already.
    const Object* url = world.use(relativeURL, Type::url, "CFURLCopyAbsoluteURL");
    // A separate object is made rather than the argument retained, so the caller has to release
    // the copy as well as the original.
    return url ? reinterpret_cast<CFURLRef>(standin::make_url(world, url->text, line)) : nullptr;
}

CFStringRef CFURLGetString(CFURLRef anURL) {
    World& world = World::current();
    note(world, "CFURLGetString", anURL);
    const Object* url = world.use(anURL, Type::url, "CFURLGetString");
    // The string is held by the URL and not owned by the caller: releasing it is a fault, and it
    // dies with the URL unless retained.
    return url ? reinterpret_cast<CFStringRef>(url->url_string) : nullptr;
}

}  // extern "C"

// The Accessibility and window-server calls of the stand-in, answered from
// the desktop of the current request as the desktop file's contract says:
// attributes by name, "AXStringForRange" from the element's text, elements
// equal when they name the same element.
#include <ApplicationServices/ApplicationServices.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "common/utf.h"
#include "standin/world.h"

namespace sim = foveal::sim;
namespace standin = foveal::macos::standin;
using standin::Line;
using standin::Object;
using standin::Type;
using standin::World;

namespace {

// Joins several lambdas into one callable, so that std::visit picks the handler for the
// alternative held by ordinary overload resolution. An alternative that no handler accepts stops
// the build instead of being missed at run time.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Deduces the base types from the braces in Overloaded{...}; a lambda's type has no name that
// could be written out there.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Attribute names arrive as UTF-16, while the trace lines, the attribute tables and the literals
// compared here use UTF-8.
std::string text_of(const Object& string) { return foveal::common::to_utf8(string.text); }

// A range is traced as location and length, not start and end: [7,5] covers units 7 to 11.
Line range_line(CFRange range) { return Line::array({range.location, range.length}); }

// The object shares ownership of the desktop because it keeps a bare pointer to an element inside
// it. The element must therefore belong to the desktop passed, and it stays valid for as long as
// the object does, even once the world answers from another desktop.
Object* make_element(World& world, const std::shared_ptr<const sim::Desktop>& desktop, const sim::Element& element,
                     const Line& call) {
    Object* made = world.make(Type::element, call);
    made->desktop = desktop;
    made->element = &element;
    return made;
}

// The range is stored whatever the type, but it carries meaning for kAXValueTypeCFRange alone; a
// point is made with an empty range.
Object* make_value(World& world, AXValueType type, CFRange range, const Line& call) {
    Object* value = world.make(Type::value, call);
    value->value_type = type;
    value->range = range;
    return value;
}

// The scripted result of an attribute read: its error code, and the value it
// hands back (the caller's to release), if any.
AXError answer(World& world, const Object& asked, const sim::AttributeAnswer& scripted, const Line& call,
               CFTypeRef* value) {
    // Handlers write to *value just when they have something to hand back. For NoValue the read
    // succeeds with *value left as the caller set it, so the caller has to clear it beforehand and
    // test it even after success.
    return std::visit(Overloaded{
                          [&](const sim::ErrorAnswer& error) {
                              // With this switch on, an error comes with an object that the caller
                              // owns and must release, just as after a successful read.
                              if (world.failed_reads_return_values)
                                  *value = standin::make_string(world, u"value of a failed read", call);
                              // The scripted code goes through unchanged, so -25204 in the desktop
                              // is what the caller receives.
                              return static_cast<AXError>(error.code);
                          },
                          [&](const sim::NoValue&) { return kAXErrorSuccess; },
                          [&](const sim::StringAnswer& string) {
                              *value = standin::make_string(world, string.text, call);
                              return kAXErrorSuccess;
                          },
                          [&](const sim::NumberAnswer& number) {
                              Object* made = world.make(Type::number, call);
                              made->integer = number.integer;
                              // A number the file holds with a fraction, or beyond 64 bits:
                              // no integer reads from it exactly.
                              if (!number.integer) made->real = std::numeric_limits<double>::quiet_NaN();
                              *value = made;
                              return kAXErrorSuccess;
                          },
                          [&](const sim::BooleanAnswer& boolean) {
                              Object* made = world.make(Type::boolean, call);
                              made->boolean = boolean.value;
                              *value = made;
                              return kAXErrorSuccess;
                          },
                          [&](const sim::ElementAnswer& element) {
                              // The file was checked to name only elements it has.
                              *value =
                                  make_element(world, asked.desktop, *asked.desktop->find_element(element.name), call);
                              // The element is looked up in the desktop of the element asked, not
                              // in the world's current one, so elements reached from one another
                              // stay within one desktop. Each read makes a new object, even for an
                              // element handed out before.
                              return kAXErrorSuccess;
                          },
                          [&](const sim::RangeAnswer& range) {
                              *value = make_value(world, kAXValueTypeCFRange,
                                                  CFRangeMake(range.range.location, range.range.length), call);
                              return kAXErrorSuccess;
                          },
                          [&](const sim::PointAnswer&) {
                              *value = make_value(world, kAXValueTypeCGPoint, CFRangeMake(0, 0), call);
                              // The scripted coordinates are dropped: a point of 1,2 differs from
                              // a range by its type, and AXValueGetValue never reads it out.
                              return kAXErrorSuccess;
                          },
                      },
                      scripted);
}

// The units [location, location + length) of the element's text, cut at its
// end; a range that does not start inside or at the end of the text is an
// illegal argument.
AXError string_for_range(World& world, const Object& asked, const Object* parameter, const Line& call,
                         CFTypeRef* result) {
    // The caller has already checked that the object asked is an element; the parameter may still
    // be null or of any type.
    const sim::Element& element = *asked.element;
    // Tested before the parameter, so an element without text answers "unsupported" even when the
    // range is bad as well.
    if (!element.text) return kAXErrorAttributeUnsupported;
    if (!parameter || parameter->type != Type::value || parameter->value_type != kAXValueTypeCFRange)
        return kAXErrorIllegalArgument;
    const std::u16string& text = *element.text;
    const auto size = static_cast<CFIndex>(text.size());
    const CFRange range = parameter->range;
    // For the 12 units of "Hello, world", location 12 is accepted and gives an empty string, while
    // 13 is refused. Passing this test also keeps the subtraction below from going negative and
    // the casts to std::size_t exact.
    if (range.location < 0 || range.length < 0 || range.location > size) return kAXErrorIllegalArgument;
    // Comparing with what remains avoids adding location and length, which could overflow for a
    // huge length. The range [10,5] in 12 units gives min(5, 2) = 2 units.
    const CFIndex count = std::min(range.length, size - range.location);
    *result = standin::make_string(
        world, text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(count)), call);
    return kAXErrorSuccess;
}

// The element asked, named in the line; null (and no name) for anything else.
const Object* asked_element(World& world, CFTypeRef element, const char* name, Line& line) {
    // No type is demanded in this lookup, so the check that follows is what keeps the callers from
    // reading the element field of a string or a number.
    const Object* asked = world.use(element, name);
    if (asked && asked->type == Type::element) {
        line["element"] = asked->element->name;
        return asked;
    }
    return nullptr;
}

}  // namespace

extern "C" {

CFDictionaryRef CGSessionCopyCurrentDictionary(void) {
    World& world = World::current();
    // The same line goes into the trace and onto the dictionary made below, which ties the object
    // to the call that handed it out.
    const Line line = standin::call_line("CGSessionCopyCurrentDictionary");
    world.record(line, true);
    const auto desktop = world.desktop();
    // A desktop without a session gives NULL, and the call is in the trace all the same.
    if (!desktop->session) return nullptr;
    // The opaque references handed out here are Object pointers under another type. The caller
    // owns this one and releases it.
    return reinterpret_cast<CFDictionaryRef>(standin::make_property_list(world, *desktop->session, line));
}

Boolean AXIsProcessTrusted(void) {
    World& world = World::current();
    world.record(standin::call_line("AXIsProcessTrusted"), true);
    return world.desktop()->trusted;
}

CFTypeID AXUIElementGetTypeID(void) { return standin::type_id(Type::element); }
CFTypeID AXValueGetTypeID(void) { return standin::type_id(Type::value); }

// The pid is written to the trace but selects nothing: any pid gets the application element of the
// current desktop.
AXUIElementRef AXUIElementCreateApplication(pid_t pid) {
    World& world = World::current();
    Line line = standin::call_line("AXUIElementCreateApplication");
    line["pid"] = pid;
    world.record(line, true);
    const auto desktop = world.desktop();
    return reinterpret_cast<AXUIElementRef>(make_element(world, desktop, desktop->application_element(), line));
}

AXError AXUIElementSetMessagingTimeout(AXUIElementRef element, float timeoutInSeconds) {
    World& world = World::current();
    Line line = standin::call_line("AXUIElementSetMessagingTimeout");
    const Object* asked = asked_element(world, element, "AXUIElementSetMessagingTimeout", line);
    // Nothing is timed; the timeout shows in the trace alone. Widening keeps the float's own
    // value, so 0.1f is traced as about 0.1000000015, not as 0.1.
    line["seconds"] = static_cast<double>(timeoutInSeconds);
    world.record(line, true);
    return asked ? kAXErrorSuccess : kAXErrorIllegalArgument;
}

AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef* value) {
    World& world = World::current();
    Line line = standin::call_line("AXUIElementCopyAttributeValue");
    const Object* asked = asked_element(world, element, "AXUIElementCopyAttributeValue", line);
    // Element and name are both resolved before the line is recorded, and the line is recorded
    // before any return, so refused calls are traced too, with as much as could be identified.
    const Object* name = world.use(attribute, Type::string, "AXUIElementCopyAttributeValue");
    if (name) line["attribute"] = text_of(*name);
    world.record(line, true);
    if (!value) {
        world.fault("AXUIElementCopyAttributeValue: no place for the value");
        return kAXErrorIllegalArgument;
    }
    if (!asked || !name) return kAXErrorIllegalArgument;
    const sim::AttributeTable& attributes = asked->element->attributes;
    const auto found = attributes.find(text_of(*name));
    // An attribute missing from the table is an error, unlike one scripted without a value, which
    // succeeds and hands nothing back.
    if (found == attributes.end()) return kAXErrorAttributeUnsupported;
    return answer(world, *asked, found->second, line, value);
}

AXError AXUIElementCopyParameterizedAttributeValue(AXUIElementRef element, CFStringRef parameterizedAttribute,
                                                   CFTypeRef parameter, CFTypeRef* result) {
    World& world = World::current();
    const char* call = "AXUIElementCopyParameterizedAttributeValue";
    Line line = standin::call_line(call);
    const Object* asked = asked_element(world, element, call, line);
    const Object* name = world.use(parameterizedAttribute, Type::string, call);
    if (name) line["attribute"] = text_of(*name);
    const Object* argument = world.use(parameter, call);
    // A parameter of another type is left out of the line and judged later, if the answer depends
    // on it.
    if (argument && argument->type == Type::value && argument->value_type == kAXValueTypeCFRange)
        line["range"] = range_line(argument->range);
    world.record(line, true);
    if (!result) {
        world.fault(std::string(call) + ": no place for the result");
        return kAXErrorIllegalArgument;
    }
    if (!asked || !name) return kAXErrorIllegalArgument;
    const sim::AttributeTable& parameterized = asked->element->parameterized;
    // A scripted answer comes before the element's text and ignores the parameter. This is how a
    // case makes AXStringForRange return the number 1 or an error for an element that does have
    // text.
    if (const auto found = parameterized.find(text_of(*name)); found != parameterized.end())
        return answer(world, *asked, found->second, line, result);
    if (text_of(*name) == "AXStringForRange") return string_for_range(world, *asked, argument, line, result);
    return kAXErrorAttributeUnsupported;
}

AXValueRef AXValueCreate(AXValueType theType, const void* valuePtr) {
    World& world = World::current();
    Line line = standin::call_line("AXValueCreate");
    // The type is tested before the pointer is read, since the cast below is right for a CFRange
    // alone.
    if (theType != kAXValueTypeCFRange || !valuePtr) {
        line["type"] = static_cast<std::uint32_t>(theType);
        world.record(line, true);
        world.fault("AXValueCreate: only ranges are scripted");
        return nullptr;
    }
    // The range is copied, so the caller's variable need not outlive the call.
    const CFRange range = *static_cast<const CFRange*>(valuePtr);
    line["range"] = range_line(range);
    world.record(line, true);
    return reinterpret_cast<AXValueRef>(make_value(world, kAXValueTypeCFRange, range, line));
}

AXValueType AXValueGetType(AXValueRef value) {
    World& world = World::current();
    Line line = standin::call_line("AXValueGetType");
    // Described and recorded before the type is checked, so a call on the wrong kind of object
    // still leaves its line.
    line["object"] = world.describe(value);
    world.record(line, false);
    const Object* object = world.use(value, Type::value, "AXValueGetType");
    return object ? object->value_type : kAXValueTypeIllegal;
}

Boolean AXValueGetValue(AXValueRef value, AXValueType theType, void* valuePtr) {
    World& world = World::current();
    Line line = standin::call_line("AXValueGetValue");
    line["object"] = world.describe(value);
    world.record(line, false);
    const Object* object = world.use(value, Type::value, "AXValueGetValue");
    // Asking for a range from a point value ends here: false, no fault, and the caller's buffer
    // untouched.
    if (!object || object->value_type != theType) return false;
    // Reached when the types agree but are not a range, such as a point read as a point, for which
    // no coordinates were kept.
    if (theType != kAXValueTypeCFRange) {
        world.fault("AXValueGetValue: only ranges are scripted");
        return false;
    }
    *static_cast<CFRange*>(valuePtr) = object->range;
    return true;
}

}  // extern "C"

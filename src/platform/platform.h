// The desktop platform boundary: every operation of the operating system that
// the snapshot and the text capture rely on, in foveal's own terms. This
// header is the whole contract between the portable logic and a backend;
// backends live in one folder each beside it (sim/ is the scripted desktop)
// and name these things in their platform's own words only inside it.
//
// Ownership is structural. Everything a backend hands out is a move-only handle
// (std::unique_ptr to a backend object) whose destructor releases the
// underlying platform resource, so every exit of a caller releases what it
// obtained. Callers that are handed an object by reference only borrow it.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace foveal::platform {

// A value from one of the platform's property lists: the session dictionary
// and a bundle's information dictionary. Their shapes (maps with string keys,
// lists, strings, numbers, Booleans) are exactly JSON's.
using PropertyValue = nlohmann::json;

// A character range in the platform's own text units: UTF-16 code units on
// macOS and the scripted desktop, characters (code points) on the Linux
// accessibility bus. The logic only compares ranges with the counts of the
// same element, so each backend keeps to its own.
struct Range {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// The accessibility attributes foveal reads of an element.
enum class Attribute {
    focused_window,        // of the application: the window that has the focus
    title,                 // of a window
    document,              // of a window: the location of what it shows
    focused_element,       // of the application: the element that has the focus
    role,                  // what the element is (a text area, ...)
    subrole,               // what kind of it (a secure text field, ...)
    window,                // the window the element belongs to
    number_of_characters,  // the length of the element's text
    selected_range,        // the selection in the element's text
};

// The role and subrole values the logic compares with what the role and
// subrole attributes hold. Each backend spells them in its platform's terms
// (`Platform::role_value`), as it names the attributes.
enum class Role {
    text_area,          // a role: editable text of several lines
    secure_text_field,  // a subrole: a field whose text is never shown (a password)
};

// The attributes read with a parameter.
enum class ParameterizedAttribute {
    string_for_range,  // the text in the range the parameter holds
};

// Error codes that backends report for attribute reads and the messaging
// timeout, in the numbering of the macOS accessibility interface (which the
// scripted desktop's files also use). foveal itself only tells success from
// failure; the codes tell a trace's reader, and a backend's tests, why.
inline constexpr std::int32_t error_none = 0;
inline constexpr std::int32_t error_failure = -25200;
inline constexpr std::int32_t error_illegal_argument = -25201;
inline constexpr std::int32_t error_attribute_unsupported = -25205;
inline constexpr std::int32_t error_no_value = -25212;

// What an accessibility object is, as far as the logic ever asks.
enum class Kind { string, number, boolean, element, range, other };

// An accessibility object: an element (application, window, text area) or an
// attribute value. Elements and values share one type because an attribute
// can hold either, and a value of any kind has to be released the same way.
class Object {
public:
    virtual ~Object() = default;
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual Kind kind() const = 0;
    // The text of a string value, in UTF-16 code units (which may hold
    // unpaired surrogates); nothing for other kinds.
    virtual std::optional<std::u16string_view> string_value() const = 0;
    // A number value, when it converts to a signed 64-bit integer without loss.
    virtual std::optional<std::int64_t> integer_value() const = 0;
    // The range held by a range value; nothing for other kinds.
    virtual std::optional<Range> range_value() const = 0;
};
using Ref = std::unique_ptr<Object>;

// Outcome of an attribute read: an error code (0 is success) and, on success,
// a value that may still be missing.
struct AttributeResult {
    std::int32_t error = 0;
    Ref value;
};

// The value of a read that succeeded with a value of the given kind, else
// nothing: the one acceptance test that every attribute read goes through.
// A value of a kind holds what that kind promises (a string value a string,
// a range value a range); callers rely on it.
inline const Object* value_of_kind(const AttributeResult& result, Kind kind) {
    if (result.error != error_none || !result.value || result.value->kind() != kind) return nullptr;
    assert(kind != Kind::string || result.value->string_value());
    assert(kind != Kind::range || result.value->range_value());
    return result.value.get();
}

// The window server's session dictionary.
class SessionDictionary {
public:
    virtual ~SessionDictionary() = default;
    virtual std::optional<PropertyValue> value(std::string_view key) const = 0;
};

// The platform's record of a running application. A location is a file URL or
// a plain path, as the platform reports it.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;
    virtual std::optional<std::string> bundle_identifier() const = 0;
    virtual std::optional<std::string> executable_location() const = 0;
    virtual std::optional<std::string> localized_name() const = 0;
    virtual std::int32_t process_identifier() const = 0;
    virtual std::optional<std::string> bundle_location() const = 0;
};

// An application bundle, opened at a location.
class Bundle {
public:
    virtual ~Bundle() = default;
    // The key's value in the bundle's information dictionary, or nothing.
    virtual std::optional<PropertyValue> info_value(std::string_view key) const = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Request framing. The loop calls these around every request line; a
    // backend may use them to refresh its view of the desktop (the scripted
    // desktop switches desktops and closes its trace record here).
    virtual void request_begins() {}
    virtual void request_ended() {}

    // Gives the platform's event loop a slice of time on this thread; returns
    // by the end of the slice at the latest.
    virtual void run_loop_slice(double seconds) = 0;

    // A descriptor that is readable while events wait for the platform's
    // event loop; between requests the loop then gives the platform a slice
    // at once, so that no backlog of them builds up while the parent is
    // quiet. -1 (the default) when there is none to watch.
    virtual int events_descriptor() { return -1; }

    // The id of the one application whose focused text may ever be read on
    // this platform: its own counterpart of the allowed editor. A constant of
    // the backend, never something asked of the desktop.
    virtual std::string_view content_application_id() const = 0;

    // Workspace and session services.
    virtual std::unique_ptr<SessionDictionary> session_dictionary() = 0;
    virtual std::unique_ptr<RunningApplication> frontmost_application() = 0;
    virtual std::unique_ptr<Bundle> open_bundle(const std::string& location) = 0;

    // Accessibility services.
    virtual bool process_trusted() = 0;
    // Never null: the platform makes an element for any process id.
    virtual Ref create_application_element(std::int32_t pid) = 0;
    virtual std::int32_t set_messaging_timeout(const Object& element, float seconds) = 0;
    virtual AttributeResult copy_attribute(const Object& element, Attribute attribute) = 0;
    virtual AttributeResult copy_parameterized_attribute(const Object& element, ParameterizedAttribute attribute,
                                                         const Object& parameter) = 0;
    virtual Ref create_range_value(Range range) = 0;
    // How this platform's role and subrole attributes spell `role`.
    virtual std::u16string_view role_value(Role role) const = 0;
    virtual std::uint64_t hash(const Object& element) = 0;
    virtual bool equal(const Object& value, const Object& element) = 0;
};

}  // namespace foveal::platform

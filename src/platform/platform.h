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
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foveal::platform {

// Whether the screen is locked, as far as the platform can tell.
enum class ScreenLock {
    unlocked,
    locked,
    // The platform has no answer (no session, no lock service, an answer of
    // a shape it does not know). The gate lets such a request through, as on
    // a desktop that has no lock at all.
    unknown,
};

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
    window,                // the window the element belongs to
    number_of_characters,  // the length of the element's text
    selected_range,        // the selection in the element's text
};

// What an element is, as far as the content gate asks (`Platform::role`).
enum class Role {
    other,              // anything else, and whatever the platform cannot tell
    text_area,          // editable text of several lines
    secure_text_field,  // text that is never shown (a password), whatever else it is
};

// The attributes read with a parameter.
enum class ParameterizedAttribute {
    string_for_range,  // the text in the range the parameter holds
};

// Why an attribute read or the messaging timeout failed. foveal itself only
// tells success from failure; the kinds tell a backend's tests why, and each
// backend names its platform's own errors with them.
enum class Error {
    none,
    failure,                // the platform could not answer
    illegal_argument,       // the element, parameter or value is not one it takes
    attribute_unsupported,  // the element has no such attribute
    no_value,               // the attribute has no value now
};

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

// Outcome of an attribute read: an error (`Error::none` is success) and, on
// success, a value that may still be missing.
struct AttributeResult {
    Error error = Error::none;
    Ref value;
};

// The value of a read that succeeded with a value of the given kind, else
// nothing: the one acceptance test that every attribute read goes through.
// A value of a kind holds what that kind promises (a string value a string,
// a range value a range); callers rely on it.
inline const Object* value_of_kind(const AttributeResult& result, Kind kind) {
    if (result.error != Error::none || !result.value || result.value->kind() != kind) return nullptr;
    assert(kind != Kind::string || result.value->string_value());
    assert(kind != Kind::range || result.value->range_value());
    return result.value.get();
}

// The platform's record of a running application.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;
    // The application's id (a bundle id, a desktop entry's id), when it has one.
    virtual std::optional<std::string> application_id() const = 0;
    // Where its executable lies, as a file URL or a plain path; the id falls
    // back on its last component.
    virtual std::optional<std::string> executable_location() const = 0;
    // The name it shows a user, in the user's language.
    virtual std::optional<std::string> localized_name() const = 0;
    virtual std::int32_t process_identifier() const = 0;
    // The URL schemes the application declares it opens, in the order its
    // record lists them; none when it declares none or they cannot be read.
    // A malformed declaration adds nothing, whatever else it holds.
    virtual std::vector<std::string> url_schemes() const = 0;
};

// What ended a wait for the desktop's next announcement.
enum class WaitEnd {
    announced,  // the desktop said something that may change what is in front
    input,      // the descriptor given is readable (or hung up)
    deadline,   // the time given has come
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

    // Between two snapshots of a request that waits for a change: returns
    // once the desktop announces something that may change what is in front
    // (another window or application, a new title, the lock), `input` is
    // readable, or `deadline` comes, whichever is first. An announcement
    // made since the last snapshot counts: it returns at once. It waits on
    // descriptors and makes no call meanwhile. A backend treats the time
    // before and after as two requests (their deadlines, answers asked
    // ahead), the request framing's calls aside.
    virtual WaitEnd wait_for_announcement(int input, std::chrono::steady_clock::time_point deadline) = 0;

    // The id of the one application whose focused text may ever be read on
    // this platform: its own counterpart of the allowed editor. A constant of
    // the backend, never something asked of the desktop.
    virtual std::string_view content_application_id() const = 0;

    // Workspace and session services. The lock is asked first, before
    // anything else of the request; nothing may ask an application before it
    // has answered.
    virtual ScreenLock screen_lock() = 0;
    // The application in front; nothing when none is.
    virtual std::unique_ptr<RunningApplication> frontmost_application() = 0;

    // Accessibility services.
    // Whether this process may read other applications' elements at all.
    virtual bool process_trusted() = 0;
    // Never null: the platform makes an element for any process id.
    virtual Ref create_application_element(std::int32_t pid) = 0;
    // How long one read of the application's elements may wait for it.
    virtual Error set_messaging_timeout(const Object& element, float seconds) = 0;
    virtual AttributeResult copy_attribute(const Object& element, Attribute attribute) = 0;
    virtual AttributeResult copy_parameterized_attribute(const Object& element, ParameterizedAttribute attribute,
                                                         const Object& parameter) = 0;
    // A range value, the parameter of `string_for_range`; null when the
    // platform cannot make one.
    virtual Ref create_range_value(Range range) = 0;
    // What the element is; the content gate asks it before anything else of
    // the element, so a backend reads here whatever tells a secure field.
    virtual Role role(const Object& element) = 0;
    // A number that stays the same for the same element (window ids are made
    // of it).
    virtual std::uint64_t hash(const Object& element) = 0;
    // Whether an attribute's value is that very element.
    virtual bool equal(const Object& value, const Object& element) = 0;
};

}  // namespace foveal::platform

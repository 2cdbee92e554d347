// The stand-in for macOS that foveal's macOS backend runs against on Linux:
// the Core Foundation, Accessibility, window-server and workspace calls the
// backend makes, answered from a scripted desktop file (the format foveal-sim
// reads, through foveal-sim's own reader).
//
// The stand-in owns every object it hands out and counts the references to
// it: those the caller holds (a Create or Copy result, a CFRetain) apart from
// those its containers hold (what CFDictionaryGetValue and the like lend
// under the Get rule). A release the caller does not own, a call on an object
// already released, and an object still owned when a request ends are faults.
// Released objects are kept until the world ends, so a late use is seen
// without touching freed memory.
//
// Every call is recorded in the trace form foveal-sim writes; the calls that
// foveal-sim's trace names also go to the trace file, so that the two traces
// of one desktop and request can be compared line for line.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <ApplicationServices/ApplicationServices.h>

#include "platform/sim/desktop.h"
#include "platform/sim/trace.h"

namespace foveal::macos::standin {

using Line = sim::Trace::Line;

enum class Type {
    string,
    number,
    boolean,
    null,
    array,
    dictionary,
    url,
    element,
    value,
    running_application,
    bundle,
};

// One object the stand-in made.
struct Object {
    Type type = Type::null;
    long owned = 0;         // references the caller holds
    long held = 0;          // references containers hold
    bool constant = false;  // a CFSTR string: never released
    int releases = 0;
    std::uint64_t request = 0;
    std::string call;  // the call that handed it out, in trace form
    // What the object holds, by type.
    std::u16string text;                               // string; a URL's text
    std::optional<std::int64_t> integer;               // number, when integral
    double real = 0;                                   // number otherwise
    bool boolean = false;                              // boolean
    std::vector<Object*> items;                        // array
    std::vector<std::pair<Object*, Object*>> entries;  // dictionary
    Object* url_string = nullptr;                      // url: its text as a held string
    std::shared_ptr<const sim::Desktop> desktop;       // element, application, bundle
    const sim::Element* element = nullptr;             // element
    AXValueType value_type = kAXValueTypeIllegal;      // value
    CFRange range{0, 0};                               // value holding a range
    const sim::Application* application = nullptr;     // running application, bundle

    bool alive() const { return constant || owned + held > 0; }
    // How the object reads in the record, e.g. "AXUIElement win".
    std::string what() const;
};

// What became of one object handed out to the caller.
struct Handout {
    std::string call;  // the call that handed it out, in trace form
    std::string what;
    std::uint64_t request = 0;
    int releases = 0;
    bool owned = false;  // the caller still holds a reference
};

class World {
public:
    // The world that the C functions serve; there is at most one at a time.
    explicit World(std::shared_ptr<const sim::DesktopFile> file, std::optional<std::string> trace_path = std::nullopt);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The current world. A call without one is a fault that ends the program,
    // since there is nothing to answer from.
    static World& current();

    // Faults, in the order found, each also passed to `on_fault` at once.
    const std::vector<std::string>& faults() const { return faults_; }
    std::function<void(const std::string&)> on_fault;

    // A failed attribute read (a scripted error) also hands back a value,
    // which the caller owns like any other: real frameworks are free to.
    bool failed_reads_return_values = false;

    // Every call so far, in trace form.
    const std::vector<std::string>& calls() const { return calls_; }
    // Every object handed to the caller, in the order handed out.
    std::vector<Handout> handouts() const;
    // Objects of which the caller still holds a reference.
    long live() const;
    std::uint64_t request() const { return request_; }
    // The desktop the current request sees.
    std::shared_ptr<const sim::Desktop> desktop() const;

    // Ends the current request: writes its end line, reports whatever the
    // caller still holds as a leak, and moves on to the next desktop.
    void end_request();

    // The desktop's announcement while a request waits for a change: the
    // world moves on to the next desktop of its sequence, within the same
    // request. False when it has none left to move to.
    bool announce();

    // For the C functions. Records a call; a traced one also goes to the file.
    void record(const Line& line, bool traced);
    void fault(const std::string& problem);
    // A new object of `type`, handed out (owned once) by `call`, or made as
    // part of a container (owned by nobody yet; `hold` it).
    Object* make(Type type, const Line& call);
    Object* make_part(Type type);
    static void hold(Object* part);
    // The object behind `ref` for `call`, or null after reporting why it
    // cannot be used: NULL, never handed out, or already released.
    Object* use(const void* ref, const char* call);
    // The same, also requiring `type`.
    Object* use(const void* ref, Type type, const char* call);
    void release(const void* ref);
    void retain(const void* ref);
    // How `ref` reads in the record, without reporting anything about it.
    std::string describe(const void* ref) const;

    // CFSTR constants, shared by every world.
    static Object* constant_string(const char* text);

private:
    void destroy(Object* object);
    static std::unordered_set<const Object*>& constants();

    std::shared_ptr<const sim::DesktopFile> file_;
    sim::Trace trace_;
    std::deque<std::unique_ptr<Object>> objects_;
    std::unordered_set<const Object*> known_;
    std::vector<std::string> calls_;
    std::vector<std::string> faults_;
    std::uint64_t request_ = 0;
    // Desktops the world moved on by announcements.
    std::uint64_t announced_ = 0;
};

// Builders of objects from the desktop model, shared by the C functions.
Object* make_string(World& world, std::u16string text, const Line& call);
// A location holding its text as a string it lends (CFURLGetString).
Object* make_url(World& world, std::u16string text, const Line& call);
// A property-list value (JSON) as Core Foundation objects, handed out by `call`.
Object* make_property_list(World& world, const nlohmann::json& value, const Line& call);
// The type id that CFGetTypeID gives for objects of `type`.
CFTypeID type_id(Type type);
// The trace-form line {"call": name}.
Line call_line(const char* name);

}  // namespace foveal::macos::standin

// The stand-in for foveal's Objective-C part: the same functions as
// src/platform/macos/workspace.mm, in C++, answered from the current
// request's desktop. Every object they return is the caller's, as there.
//
// The per-line autorelease pool is where a request ends: whatever the caller
// still owns when its pool is drained has leaked.
#include "platform/macos/workspace.h"

#include <poll.h>

#include <cmath>

#include <string>

#include "common/utf.h"
#include "standin/world.h"

namespace foveal::macos::workspace {
namespace {

using standin::Line;
using standin::Object;
using standin::Type;
using standin::World;

// The type is checked because a bundle object has its application set as well; passing one here
// gives null.
const sim::Application* application_of(World& world, CFTypeRef application, const char* call) {
    const Object* object = world.use(application, Type::running_application, call);
    return object ? object->application : nullptr;
}

// A property of the running application, recorded but not traced (foveal-sim
// traces none of them).
const sim::Application* property(World& world, CFTypeRef application, const char* name, Line& line) {
    // Replaces the caller's line, which the caller then passes on when it makes the string or
    // location it returns, tying that object to this call.
    line = standin::call_line(name);
    line["object"] = world.describe(application);
    world.record(line, false);
    // Checked only after the record, so a call on a refused object still leaves its line.
    return application_of(world, application, name);
}

CFStringRef string_or_null(World& world, const std::optional<std::string>& text, const Line& line) {
    // A property the desktop leaves out is null, while one that is present but empty still becomes
    // an object that the caller must release.
    if (!text) return nullptr;
    return reinterpret_cast<CFStringRef>(standin::make_string(world, common::to_utf16(*text), line));
}

CFURLRef url_or_null(World& world, const std::optional<std::string>& text, const Line& line) {
    if (!text) return nullptr;
    return reinterpret_cast<CFURLRef>(standin::make_url(world, common::to_utf16(*text), line));
}

}  // namespace

CFTypeRef copy_frontmost_application() {
    World& world = World::current();
    const Line line = standin::call_line("frontmostApplication");
    world.record(line, true);
    const auto desktop = world.desktop();
    // A desktop may have no application in front. The call is recorded by then, and the caller
    // gets null.
    if (!desktop->frontmost) return nullptr;
    Object* application = world.make(Type::running_application, line);
    application->desktop = desktop;
    // Points into the desktop's own optional, so the shared desktop stored just above is what
    // keeps the application alive after this function returns.
    application->application = &*desktop->frontmost;
    return application;
}

CFStringRef copy_bundle_identifier(CFTypeRef application) {
    World& world = World::current();
    Line line;
    const sim::Application* app = property(world, application, "bundleIdentifier", line);
    return app ? string_or_null(world, app->application_id, line) : nullptr;
}

CFURLRef copy_executable_url(CFTypeRef application) {
    World& world = World::current();
    Line line;
    const sim::Application* app = property(world, application, "executableURL", line);
    return app ? url_or_null(world, app->executable_location, line) : nullptr;
}

CFStringRef copy_localized_name(CFTypeRef application) {
    World& world = World::current();
    Line line;
    const sim::Application* app = property(world, application, "localizedName", line);
    return app ? string_or_null(world, app->localized_name, line) : nullptr;
}

pid_t process_identifier(CFTypeRef application) {
    World& world = World::current();
    Line line;
    const sim::Application* app = property(world, application, "processIdentifier", line);
    // 0 is returned when the object was refused, so it does not name the application in that case.
    return app ? app->process_identifier : 0;
}

CFURLRef copy_bundle_url(CFTypeRef application) {
    World& world = World::current();
    Line line;
    const sim::Application* app = property(world, application, "bundleURL", line);
    return app ? url_or_null(world, app->bundle_location, line) : nullptr;
}

CFTypeRef create_bundle(CFURLRef location) {
    World& world = World::current();
    Line line = standin::call_line("NSBundle.initWithURL");
    const Object* url = world.use(location, Type::url, "NSBundle.initWithURL");
    // Converted to UTF-8 to be compared with the desktop's location below. A refused location is
    // recorded as empty text before the call returns null.
    const std::string text = url ? common::to_utf8(url->text) : std::string();
    line["url"] = text;
    world.record(line, true);
    if (!url) return nullptr;
    // The bundle of the frontmost application opens at its own location only.
    const auto desktop = world.desktop();
    const std::optional<sim::Application>& app = desktop->frontmost;
    // The locations must match character for character, with no normalising: one trailing slash
    // more or less makes a different location, and the result is null. An application without a
    // location matches nothing.
    if (!app || !app->bundle || app->bundle_location != text) return nullptr;
    Object* bundle = world.make(Type::bundle, line);
    bundle->desktop = desktop;
    // create_bundle sets this only for an application that has a bundle, and copy_info_value
    // depends on that when it dereferences the bundle unchecked.
    bundle->application = &*app;
    return bundle;
}

CFTypeRef copy_info_value(CFTypeRef bundle, CFStringRef key) {
    World& world = World::current();
    Line line = standin::call_line("objectForInfoDictionaryKey");
    // The key is checked before the record so that the line can name it, and the bundle
    // afterwards. A bad key therefore does not skip the check of the bundle.
    const Object* name = world.use(key, Type::string, "objectForInfoDictionaryKey");
    if (name) line["key"] = common::to_utf8(name->text);
    world.record(line, true);
    const Object* opened = world.use(bundle, Type::bundle, "objectForInfoDictionaryKey");
    if (!opened || !name) return nullptr;
    const auto& info = *opened->application->bundle;
    const auto found = info.find(common::to_utf8(name->text));
    // A property list holds no null: a null entry is no entry.
    if (found == info.end() || found->is_null()) return nullptr;
    // Converts the entry into a new tree on each call; releasing its root is up to the caller.
    return standin::make_property_list(world, *found, line);
}

// Does not wait: the seconds are recorded and the call returns at once.
void run_loop_slice(double seconds) {
    Line line = standin::call_line("runUntilDate");
    line["seconds"] = seconds;
    World::current().record(line, false);
}

// The sequence's next desktop is the announcement; without one the wait
// lasts until the input is readable or its time is up.
Woken run_until_announced(int input, double seconds) {
    World& world = World::current();
    world.record(standin::call_line("runUntilAnnounced"), false);
    if (world.announce()) return Woken::announced;
    pollfd readable{input, POLLIN, 0};
    const int ready = ::poll(&readable, input >= 0 ? 1 : 0, static_cast<int>(std::ceil(seconds * 1000)));
    return ready > 0 ? Woken::input : Woken::timeout;
}

void in_autorelease_pool(void (*work)(void*), void* context) {
    World::current().record(standin::call_line("autoreleasepool.push"), false);
    // Runs to its end on this thread before the pool is popped. If it threw, neither the pop line
    // nor end_request would follow.
    work(context);
    World& world = World::current();
    // Recorded ahead of end_request, so the line still belongs to the request that is about to
    // end.
    world.record(standin::call_line("autoreleasepool.pop"), false);
    world.end_request();
}

}  // namespace foveal::macos::workspace

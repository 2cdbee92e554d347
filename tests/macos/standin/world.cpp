/*
 * Keeps the books for the imitated macOS objects: which call handed them out, how many references
 * the caller and the containers hold, and what went wrong. A macOS call reaches the current World,
 * is recorded there, and has its references checked by use, which answers a bad one with a fault
 * and null. New objects enter through make or make_part; release and destroy take the counts down
 * again without freeing memory. One global pointer names the current World, so a World must exist
 * before it is asked for, and a second may not be built beside it. end_request closes a request by
 * reporting leaks and moving on.
 */
#include "standin/world.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "common/utf.h"

namespace foveal::macos::standin {
namespace {

World* current_world = nullptr;

std::string quoted(const std::u16string& text) {
    // The replace handler keeps dump from throwing on text that is not valid UTF-8, so describing
    // an object cannot fail for that reason.
    return nlohmann::json(common::to_utf8(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string range_text(CFRange range) {
    return "[" + std::to_string(range.location) + "," + std::to_string(range.length) + "]";
}

}  // namespace

// Also called on released objects, for fault texts, which works because they stay in memory. An
// element or running application must have its pointer set before it is described, since its case
// reads through it.
std::string Object::what() const {
    switch (type) {
        case Type::string: return "CFString " + quoted(text);
        case Type::number: return "CFNumber " + (integer ? std::to_string(*integer) : std::string("(not integral)"));
        case Type::boolean: return boolean ? "CFBoolean true" : "CFBoolean false";
        case Type::null: return "CFNull";
        case Type::array: return "CFArray of " + std::to_string(items.size());
        case Type::dictionary: return "CFDictionary of " + std::to_string(entries.size());
        case Type::url: return "CFURL " + quoted(text);
        case Type::element: return "AXUIElement " + element->name;
        case Type::value:
            return value_type == kAXValueTypeCFRange ? "AXValue range " + range_text(range)
                                                     : "AXValue of type " + std::to_string(value_type);
        case Type::running_application:
            return "NSRunningApplication " + std::to_string(application->process_identifier);
        case Type::bundle: return "NSBundle";
    }
    return "object";
}

World::World(std::shared_ptr<const sim::DesktopFile> file, std::optional<std::string> trace_path)
    : file_(std::move(file)), trace_(trace_path ? sim::Trace(*trace_path) : sim::Trace()) {
    if (current_world) {
        std::fputs("stand-in: a second world while one exists\n", stderr);
        std::abort();
    }
    current_world = this;
}

World::~World() { current_world = nullptr; }

World& World::current() {
    if (!current_world) {
        std::fputs("stand-in: a macOS call with no world to answer it\n", stderr);
        std::abort();
    }
    return *current_world;
}

std::shared_ptr<const sim::Desktop> World::desktop() const {
    // Shares ownership of the file while pointing at one desktop inside it, so an object that
    // keeps the result keeps the whole file loaded. Announcements add to the request number:
    // request 1 after one announcement asks for desktop 2.
    return {file_, &file_->for_request(request_ + announced_)};
}

bool World::announce() {
    // With 3 desktops, request 0 may announce twice: 0+0+1 and 0+1+1 are below 3, then 0+2+1 is
    // not, and false is returned.
    if (request_ + announced_ + 1 >= file_->desktops.size()) return false;
    ++announced_;
    return true;
}

void World::record(const Line& line, bool traced) {
    calls_.push_back(line.dump());
    if (traced) trace_.record([&] { return line; });
}

void World::fault(const std::string& problem) {
    faults_.push_back(problem);
    if (on_fault) on_fault(problem);
}

// A new part counts as not alive until hold or an owner raises a count, so it has to be held
// before use will accept it.
Object* World::make_part(Type type) {
    auto object = std::make_unique<Object>();
    object->type = type;
    object->request = request_;
    Object* made = object.get();
    objects_.push_back(std::move(object));
    known_.insert(made);
    return made;
}

Object* World::make(Type type, const Line& call) {
    Object* made = make_part(type);
    made->owned = 1;
    made->call = call.dump();
    return made;
}

void World::hold(Object* part) { ++part->held; }

std::unordered_set<const Object*>& World::constants() {
    static std::unordered_set<const Object*> set;
    return set;
}

Object* World::constant_string(const char* text) {
    // Constants outlive every world, as the strings of a binary do.
    static std::map<std::string, std::unique_ptr<Object>, std::less<>> table;
    // Keyed by content, so equal CFSTR texts share one Object and repeated calls add nothing.
    auto& slot = table[text];
    if (!slot) {
        slot = std::make_unique<Object>();
        slot->type = Type::string;
        slot->constant = true;
        slot->text = common::to_utf16(text);
        constants().insert(slot.get());
    }
    return slot.get();
}

Object* World::use(const void* ref, const char* call) {
    if (!ref) {
        fault(std::string(call) + ": NULL passed");
        return nullptr;
    }
    // Looked up by address before anything is read through it: a pointer the
    // stand-in never made is reported, not followed.
    const auto* object = static_cast<const Object*>(ref);
    // Constants are not in known_, so they must be checked first.
    if (constants().contains(object)) return const_cast<Object*>(object);
    if (!known_.contains(object)) {
        fault(std::string(call) + ": not an object the stand-in handed out");
        return nullptr;
    }
    if (!object->alive()) {
        fault(std::string(call) + ": used after release: " + object->what() + " from " + object->call);
        return nullptr;
    }
    return const_cast<Object*>(object);
}

Object* World::use(const void* ref, Type type, const char* call) {
    Object* object = use(ref, call);
    if (object && object->type != type) {
        fault(std::string(call) + ": wrong type of object: " + object->what());
        return nullptr;
    }
    return object;
}

void World::retain(const void* ref) {
    // Retaining a borrowed part makes the caller an owner too: the part then outlives its
    // container until the matching CFRelease.
    if (Object* object = use(ref, "CFRetain"); object && !object->constant) ++object->owned;
}

void World::release(const void* ref) {
    const auto* known_object = static_cast<const Object*>(ref);
    // Tested ahead of use, which would report the same object as used after release rather than
    // released too many times.
    if (ref && known_.contains(known_object) && !known_object->alive()) {
        fault("CFRelease: released too many times: " + known_object->what() + " from " + known_object->call);
        return;
    }
    Object* object = use(ref, "CFRelease");
    if (!object) return;
    if (object->constant) {
        fault("CFRelease: released a constant string nobody owns: " + object->what());
        return;
    }
    if (object->owned == 0) {
        // Only containers hold it: it was lent under the Get rule.
        fault("CFRelease: released a borrowed value: " + object->what());
        return;
    }
    ++object->releases;
    --object->owned;
    if (!object->alive()) destroy(object);
}

// Frees no memory: it withdraws the holds on the parts, and a part left with neither hold nor
// owner is taken down in turn. A part the caller retained survives, along with its own parts.
void World::destroy(Object* object) {
    auto drop = [this](Object* part) {
        if (!part) return;
        --part->held;
        if (!part->alive()) destroy(part);
    };
    for (Object* item : object->items) drop(item);
    for (auto& [key, value] : object->entries) {
        drop(key);
        drop(value);
    }
    drop(object->url_string);
    // The parts stay listed, so that a later use of one is reported.
}

std::vector<Handout> World::handouts() const {
    std::vector<Handout> list;
    for (const auto& object : objects_) {
        // A part that was lent and then retained has no call and is left out here, although live
        // counts it.
        if (object->call.empty()) continue;
        list.push_back({object->call, object->what(), object->request, object->releases, object->owned > 0});
    }
    return list;
}

long World::live() const {
    long count = 0;
    for (const auto& object : objects_)
        if (object->owned > 0) ++count;
    return count;
}

void World::end_request() {
    const long still = live();
    Line line;
    line["end"] = request_;
    line["live"] = still;
    record(line, true);
    if (still > 0) {
        // live counts objects of earlier requests too, but a leak is reported just in the request
        // that made the object. One leaked in request 0 keeps live above 0 in request 1 without a
        // second report.
        for (const auto& object : objects_)
            if (object->owned > 0 && object->request == request_)
                fault("leak: request " + std::to_string(request_) + " ended still owning " + object->what() + " from " +
                      object->call);
    }
    // Advanced last, because the end line and the leak check use the old number.
    ++request_;
}

std::string World::describe(const void* ref) const {
    const auto* object = static_cast<const Object*>(ref);
    if (!ref || !(constants().contains(object) || known_.contains(object))) return "(unknown)";
    return object->alive() ? object->what() : "(released) " + object->what();
}

Line call_line(const char* name) { return sim::Trace::call(name); }

CFTypeID type_id(Type type) {
    // Distinct and far from 0, which no object has.
    return 0x100 + static_cast<CFTypeID>(type);
}

Object* make_url(World& world, std::u16string text, const Line& call) {
    Object* url = world.make(Type::url, call);
    // Copied, not moved: the same text is moved into the lent string below.
    url->text = text;
    url->url_string = world.make_part(Type::string);
    url->url_string->text = std::move(text);
    World::hold(url->url_string);
    return url;
}

Object* make_string(World& world, std::u16string text, const Line& call) {
    Object* string = world.make(Type::string, call);
    string->text = std::move(text);
    return string;
}

namespace {

// Builds the tree depth first. Each child is held by its container before it is attached, while
// the root comes back unheld for make_property_list to own.
Object* property_part(World& world, const nlohmann::json& value) {
    if (value.is_object()) {
        Object* dictionary = world.make_part(Type::dictionary);
        for (const auto& [key, member] : value.items()) {
            Object* key_string = world.make_part(Type::string);
            key_string->text = common::to_utf16(key);
            World::hold(key_string);
            Object* part = property_part(world, member);
            World::hold(part);
            dictionary->entries.emplace_back(key_string, part);
        }
        return dictionary;
    }
    if (value.is_array()) {
        Object* array = world.make_part(Type::array);
        for (const auto& item : value) {
            Object* part = property_part(world, item);
            World::hold(part);
            array->items.push_back(part);
        }
        return array;
    }
    if (value.is_string()) {
        Object* string = world.make_part(Type::string);
        string->text = common::to_utf16(value.get_ref<const std::string&>());
        return string;
    }
    if (value.is_boolean()) {
        Object* boolean = world.make_part(Type::boolean);
        boolean->boolean = value.get<bool>();
        return boolean;
    }
    if (value.is_number()) {
        Object* number = world.make_part(Type::number);
        // An integer that fits SInt64 is stored as one, such as -5 or 7. 9223372036854775808 is
        // one past INT64_MAX and is kept as a real, like 1.5.
        if (value.is_number_integer() && !value.is_number_unsigned()) number->integer = value.get<std::int64_t>();
        else if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::uint64_t{INT64_MAX})
            number->integer = static_cast<std::int64_t>(value.get<std::uint64_t>());
        else number->real = value.get<double>();
        return number;
    }
    return world.make_part(Type::null);
}

}  // namespace

Object* make_property_list(World& world, const nlohmann::json& value, const Line& call) {
    Object* root = property_part(world, value);
    // The root did not come from make, so its ownership and call are set here; releasing it takes
    // the whole tree down through destroy, except for parts the caller retained.
    root->owned = 1;
    root->call = call.dump();
    return root;
}

}  // namespace foveal::macos::standin

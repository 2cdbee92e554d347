#include "platform/linux/atspi/front_frame.h"

#include <algorithm>
#include <climits>

#include <atspi/atspi-constants.h>

#include "platform/linux/atspi/object_tree.h"

namespace glance::platform::linux_desktop {
FrameLookup::FrameLookup(ActiveFrames& frames, Registry& registry) : frames_(frames), registry_(registry) {
    registry_.on_listed([this](const Registry::Connections& running) {
        std::erase_if(top_level_,
                      [&](const std::string& key) { return !running.count(key.substr(0, key.find('\n'))); });
        frames_.keep_only(running);
    });
}

void FrameLookup::clear() { top_level_.clear(); }

std::optional<std::string> application_id_of_path(std::string_view path) {
    const std::size_t marker = path.find("/a11y/");
    if (!path.starts_with("/") || marker == std::string_view::npos || marker == 0) return std::nullopt;
    const std::string_view prefix = path.substr(1, marker - 1);
    if (prefix.starts_with("org/a11y")) return std::nullopt;  // the accessibility bridges' own paths
    std::string id;
    std::size_t elements = 0;
    for (std::size_t start = 0; start <= prefix.size();) {
        const std::size_t end = std::min(prefix.find('/', start), prefix.size());
        const std::string_view element = prefix.substr(start, end - start);
        if (element.empty()) return std::nullopt;
        if (!id.empty()) id.push_back('.');
        id.append(element);
        ++elements;
        start = end + 1;
    }
    // An application id has at least two elements.
    if (elements < 2) return std::nullopt;
    return id;
}

std::vector<FrameLookup::FrameFacts> FrameLookup::read_frames(DBusConnection* bus,
                                                              const std::vector<ObjectPath>& frames,
                                                              common::Deadline deadline) {
    struct Calls {
        std::size_t states;
        std::size_t name;
        std::optional<std::size_t> parent;
    };
    AccessibilityCalls batch;
    const int timeout_ms = deadline.left_ms(0, accessibility_timeout_limit_ms);
    std::vector<Calls> calls;
    for (const ObjectPath& frame : frames) {
        Calls sent{batch.send(bus, accessible_call(frame, "GetState"), timeout_ms),
                   batch.send(bus, property_call(frame, "Name"), timeout_ms), std::nullopt};
        if (!top_level_.count(frame.bus_name + '\n' + frame.path))
            sent.parent = batch.send(bus, property_call(frame, "Parent"), timeout_ms);
        calls.push_back(sent);
    }
    batch.wait();
    std::vector<FrameFacts> facts;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        FrameFacts fact{frames[i], {}, false};
        const auto states = states_in(batch.reply(calls[i].states));
        const auto title = string_property_in(batch.reply(calls[i].name), window_name_limit);
        fact.active =
            states && has_state_bit(*states, ATSPI_STATE_ACTIVE) && !has_state_bit(*states, ATSPI_STATE_DEFUNCT);
        if (calls[i].parent) {
            const auto parent = object_property_in(batch.reply(*calls[i].parent));
            const bool top = parent && parent->path == root_path;
            if (top) note_top_level(frames[i]);
            fact.active = fact.active && top;
        }
        if (title) fact.title = *title;
        facts.push_back(std::move(fact));
    }
    return facts;
}

void FrameLookup::note_top_level(const ObjectPath& frame) {
    if (top_level_.size() >= front_frames_limit) top_level_.clear();
    top_level_.insert(frame.bus_name + '\n' + frame.path);
}

std::optional<FrontFrame> FrameLookup::choose(DBusConnection* bus, const std::vector<FrameFacts>& facts,
                                              std::optional<std::int32_t> compositor_pid, common::Deadline deadline) {
    std::vector<const FrameFacts*> active;
    for (const FrameFacts& fact : facts)
        if (fact.active) active.push_back(&fact);
    if (active.empty()) return std::nullopt;
    // Frames no event has named go by the registry's order, the latest
    // application first, except that the shell's own frame comes before
    // all: a switcher or lock screen up is in front of what it covers.
    std::vector<std::string> unknown;
    bool unlisted = false;
    for (const FrameFacts* fact : active) {
        if (registry_.application(fact->frame.bus_name)) continue;
        unknown.push_back(fact->frame.bus_name);
        unlisted = unlisted || !registry_.running().count(fact->frame.bus_name);
    }
    // An application the registry did not list when last read is known
    // only once it lists it: the list is read again (which learns what is
    // new on it), and a connection it does not list stays unknown.
    if (unlisted) registry_.refresh(bus, deadline);
    else if (!unknown.empty()) registry_.learn(bus, unknown, deadline);
    const auto rank = [&](const FrameFacts* fact) -> long {
        const auto* known = registry_.application(fact->frame.bus_name);
        if (known && compositor_pid && known->pid == compositor_pid) return LONG_MAX;
        return registry_.place(fact->frame.bus_name);
    };
    std::stable_sort(active.begin(), active.end(),
                     [&](const FrameFacts* a, const FrameFacts* b) { return rank(a) > rank(b); });
    std::vector<ObjectPath> ordered;
    ordered.reserve(active.size());
    for (const FrameFacts* fact : active) ordered.push_back(fact->frame);
    const auto chosen = frames_.frontmost(ordered);
    if (!chosen) return std::nullopt;
    const FrameFacts* fact =
        *std::find_if(active.begin(), active.end(), [&](const FrameFacts* f) { return f->frame == *chosen; });
    const auto* known = registry_.application(chosen->bus_name);
    if (!known || !known->pid) return std::nullopt;
    frames_.confirmed(*chosen);
    FrontFrame front;
    front.frame = *chosen;
    front.title = fact->title;
    front.pid = *known->pid;
    front.app_name = known->name;
    front.shell = compositor_pid && front.pid == *compositor_pid;
    return front;
}

std::optional<FrontFrame> FrameLookup::front(DBusConnection* bus, std::optional<std::int32_t> compositor_pid,
                                             common::Deadline deadline) {
    if (!bus) return std::nullopt;
    const auto candidates = frames_.candidates(front_candidates_limit);
    if (!candidates.empty()) {
        // The latest activation first, alone: when it still says ACTIVE it
        // is in front whatever the others say, and only its application is
        // asked. Then the others together.
        const std::vector<ObjectPath> first(candidates.begin(), candidates.begin() + 1);
        if (auto front = choose(bus, read_frames(bus, first, deadline), compositor_pid, deadline)) return front;
        const std::vector<ObjectPath> rest(candidates.begin() + 1, candidates.end());
        if (!rest.empty() && !deadline.passed()) {
            if (auto front = choose(bus, read_frames(bus, rest, deadline), compositor_pid, deadline)) return front;
        }
    }
    if (deadline.passed()) return std::nullopt;
    return scan(bus, compositor_pid, deadline);
}

// Every application's top-level frames, read in two rounds after the
// registry's list.
std::optional<FrontFrame> FrameLookup::scan(DBusConnection* bus, std::optional<std::int32_t> compositor_pid,
                                            common::Deadline deadline) {
    std::vector<ObjectPath> roots;
    if (!registry_.read(bus, deadline, roots) || deadline.passed()) return std::nullopt;
    AccessibilityCalls batch;
    const int timeout_ms = deadline.left_ms(0, accessibility_timeout_limit_ms);
    for (const ObjectPath& root : roots) batch.send(bus, accessible_call(root, "GetChildren"), timeout_ms);
    batch.wait();
    std::vector<ObjectPath> frames;
    for (std::size_t i = 0; i < roots.size() && frames.size() < front_frames_limit; ++i) {
        const auto children = children_in(batch.reply(i));
        if (!children) continue;
        for (const ObjectPath& child : *children) {
            if (frames.size() >= front_frames_limit) break;
            frames.push_back(child);
        }
    }
    if (frames.empty() || deadline.passed()) return std::nullopt;
    // Children of an application's root are its top-level frames.
    for (const ObjectPath& frame : frames) note_top_level(frame);
    return choose(bus, read_frames(bus, frames, deadline), compositor_pid, deadline);
}

}  // namespace glance::platform::linux_desktop

#include "platform/linux/atspi/front_frame.h"

#include <algorithm>
#include <climits>

#include <atspi/atspi-constants.h>

#include "platform/linux/atspi/frame_match.h"
#include "platform/linux/atspi/object_tree.h"

namespace foveal::platform::linux_desktop {
FrameLookup::FrameLookup(ActiveFrames& frames, Registry& registry) : frames_(frames), registry_(registry) {
    // The callback keeps `this`, so the lookup must stay alive at its address for as long as the
    // registry can call it.
    registry_.on_listed([this](const Registry::Connections& running) {
        // A key is connection, newline, path, so the part before the newline is the connection:
        // ":1.42\n/a/b" is dropped once ":1.42" is no longer running.
        std::erase_if(top_level_,
                      [&](const std::string& key) { return !running.count(key.substr(0, key.find('\n'))); });
        frames_.keep_only(running);
    });
}

void FrameLookup::clear() {
    top_level_.clear();
    unlisted_.clear();
    scanned_ = false;
}

std::optional<std::string> application_id_of_path(std::string_view path) {
    const std::size_t marker = path.find("/a11y/");
    // A marker at 0 means nothing stands before "/a11y/"; it is refused here because `marker - 1`
    // below would wrap around.
    if (!path.starts_with("/") || marker == std::string_view::npos || marker == 0) return std::nullopt;
    const std::string_view prefix = path.substr(1, marker - 1);
    if (prefix.starts_with("org/a11y")) return std::nullopt;  // the accessibility bridges' own paths
    std::string id;
    std::size_t elements = 0;
    // `<=` lets a trailing slash show up as an empty element. "/org//a11y/x" has the prefix
    // "org/": after "org", start is 4, equal to the size, the element is empty and the path is
    // refused. Without a trailing slash, start ends at size + 1 and the loop stops.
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
        FrameFacts fact{frames[i], {}, false, false};
        const auto states = states_in(batch.reply(calls[i].states));
        const auto title = string_property_in(batch.reply(calls[i].name), window_name_limit);
        const bool live = states && !has_state_bit(*states, ATSPI_STATE_DEFUNCT);
        fact.active = live && has_state_bit(*states, ATSPI_STATE_ACTIVE);
        fact.showing = live && has_state_bit(*states, ATSPI_STATE_SHOWING);
        if (calls[i].parent) {
            const auto parent = object_property_in(batch.reply(*calls[i].parent));
            const bool top = parent && parent->path == root_path;
            if (top) note_top_level(frames[i]);
            fact.active = fact.active && top;
            fact.showing = fact.showing && top;
        }
        if (title) fact.title = *title;
        facts.push_back(std::move(fact));
    }
    return facts;
}

void FrameLookup::note_top_level(const ObjectPath& frame) {
    // A full set is emptied rather than trimmed. Forgetting a frame costs one more Parent call
    // when it is next read.
    if (top_level_.size() >= front_frames_limit) top_level_.clear();
    top_level_.insert(frame.bus_name + '\n' + frame.path);
}

FrameLookup::Choice FrameLookup::choose(DBusConnection* bus, const std::vector<FrameFacts>& facts,
                                        std::optional<std::int32_t> compositor_pid, common::Deadline deadline) {
    std::vector<const FrameFacts*> active;
    for (const FrameFacts& fact : facts)
        if (fact.active && registry_.running().count(fact.frame.bus_name)) active.push_back(&fact);
    if (active.empty()) return {};
    std::vector<std::string> unknown;
    for (const FrameFacts* fact : active) {
        const auto* known = registry_.application(fact->frame.bus_name);
        if (!known || !known->pid) unknown.push_back(fact->frame.bus_name);
    }
    if (!unknown.empty()) registry_.learn(bus, unknown, deadline);
    const auto pid_of = [&](const FrameFacts* fact) -> std::optional<std::int32_t> {
        const auto* known = registry_.application(fact->frame.bus_name);
        return known ? known->pid : std::nullopt;
    };
    // Without its process a frame cannot be named.
    std::erase_if(active, [&](const FrameFacts* fact) { return !pid_of(fact); });
    if (active.empty()) return {};
    // The shell's own frame comes before all: a switcher or lock screen up
    // is in front of what it covers.
    const auto is_shell = [&](const FrameFacts* fact) { return compositor_pid && pid_of(fact) == compositor_pid; };
    if (std::any_of(active.begin(), active.end(), is_shell))
        std::erase_if(active, [&](const FrameFacts* fact) { return !is_shell(fact); });
    for (const FrameFacts* fact : active)
        if (pid_of(fact) != pid_of(active.front())) return {std::nullopt, true};
    // Frames no event has named go by the registry's order, the latest
    // application first.
    std::stable_sort(active.begin(), active.end(), [&](const FrameFacts* a, const FrameFacts* b) {
        return registry_.place(a->frame.bus_name) > registry_.place(b->frame.bus_name);
    });
    std::vector<ObjectPath> ordered;
    ordered.reserve(active.size());
    for (const FrameFacts* fact : active) ordered.push_back(fact->frame);
    const auto chosen = frames_.frontmost(ordered);
    if (!chosen) return {};
    const FrameFacts* fact =
        *std::find_if(active.begin(), active.end(), [&](const FrameFacts* f) { return f->frame == *chosen; });
    const auto* known = registry_.application(chosen->bus_name);
    frames_.confirmed(*chosen);
    FrontFrame front;
    front.frame = *chosen;
    front.title = fact->title;
    front.pid = *known->pid;
    front.app_name = known->name;
    front.shell = compositor_pid && front.pid == *compositor_pid;
    return {std::move(front), false};
}

// Refreshes the registry at most once per call, and only for a connection that is neither running
// nor already noted as unlisted. A failed refresh notes nothing, so the next request tries again.
std::vector<ObjectPath> FrameLookup::listed_candidates(DBusConnection* bus, common::Deadline deadline) {
    const auto unseen = [&](const ObjectPath& frame) {
        return !registry_.running().count(frame.bus_name) && !unlisted_.count(frame.bus_name);
    };
    auto all = frames_.candidates(activation_frames_limit);
    if (std::any_of(all.begin(), all.end(), unseen) && registry_.refresh(bus, deadline)) {
        for (const ObjectPath& frame : all) {
            if (registry_.running().count(frame.bus_name)) continue;
            // Emptying the set when it is full costs at most further refreshes for connections
            // already found unlisted.
            if (unlisted_.size() >= front_applications_limit) unlisted_.clear();
            unlisted_.insert(frame.bus_name);
        }
        // Taken again because a registry read runs the constructor's callback, which may have
        // dropped frames.
        all = frames_.candidates(activation_frames_limit);
    }
    std::vector<ObjectPath> listed;
    for (const ObjectPath& frame : all) {
        // The limit counts listed frames, so those of unlisted connections take no place: of six
        // frames with two unlisted, four are still read.
        if (listed.size() >= front_candidates_limit) break;
        if (registry_.running().count(frame.bus_name)) listed.push_back(frame);
    }
    return listed;
}

std::optional<FrontFrame> FrameLookup::front(DBusConnection* bus, std::optional<std::int32_t> compositor_pid,
                                             common::Deadline deadline) {
    if (!bus) return std::nullopt;
    const auto candidates = listed_candidates(bus, deadline);
    if (!candidates.empty()) {
        // All in one round: an application that answers late (or never) is
        // cut at its own call's bound, and the others are read meanwhile.
        auto choice = choose(bus, read_frames(bus, candidates, deadline), compositor_pid, deadline);
        if (choice.ambiguous) return std::nullopt;
        // Until every application's frames have been read once, the one
        // ACTIVE frame the events named need not be the only one: a frame
        // that was ACTIVE before foveal listened has sent no event, and
        // frames of several processes name no window.
        if (choice.front && scanned_) return std::move(choice.front);
    }
    if (deadline.passed()) return std::nullopt;
    return scan(bus, compositor_pid, deadline);
}

// Uses what the registry already holds and sends no call; an application whose process is not yet
// known is left out. One process may have several connections.
std::vector<std::string> FrameLookup::connections_of(std::int32_t pid) const {
    std::vector<std::string> connections;
    for (const std::string& connection : registry_.running()) {
        const auto* known = registry_.application(connection);
        if (known && known->pid == pid) connections.push_back(connection);
    }
    return connections;
}

std::optional<FrontFrame> FrameLookup::window_of(const std::vector<FrameFacts>& facts, std::int32_t pid,
                                                 const std::string& title, bool all) {
    std::vector<linux_desktop::FrameFacts> described;
    described.reserve(facts.size());
    for (const FrameFacts& fact : facts) described.push_back({fact.active, fact.showing, fact.title});
    const auto index = all ? frame_of_compositor_window(described, title) : frame_named(described, title);
    if (!index) return std::nullopt;
    const FrameFacts& fact = facts[*index];
    if (fact.active) frames_.confirmed(fact.frame);
    FrontFrame front;
    front.frame = fact.frame;
    front.title = fact.title;
    front.pid = pid;
    if (const auto* known = registry_.application(fact.frame.bus_name)) front.app_name = known->name;
    return front;
}

std::optional<FrontFrame> FrameLookup::front_of(DBusConnection* bus, std::int32_t pid, const std::string& title,
                                                common::Deadline deadline) {
    if (!bus || pid <= 0) return std::nullopt;
    auto connections = connections_of(pid);
    if (connections.empty()) {
        // An application that came since the registry was last read.
        if (!registry_.refresh(bus, deadline)) return std::nullopt;
        connections = connections_of(pid);
        if (connections.empty()) return std::nullopt;
    }
    const auto of_process = [&](const ObjectPath& frame) {
        return std::find(connections.begin(), connections.end(), frame.bus_name) != connections.end();
    };
    std::vector<ObjectPath> named;
    for (const ObjectPath& frame : frames_.candidates(activation_frames_limit)) {
        if (named.size() >= front_candidates_limit) break;
        if (of_process(frame)) named.push_back(frame);
    }
    if (!named.empty())
        if (auto front = window_of(read_frames(bus, named, deadline), pid, title, false)) return front;
    if (deadline.passed()) return std::nullopt;
    AccessibilityCalls batch;
    const int timeout_ms = deadline.left_ms(0, accessibility_timeout_limit_ms);
    for (const std::string& connection : connections)
        batch.send(bus, accessible_call({connection, std::string(root_path)}, "GetChildren"), timeout_ms);
    batch.wait();
    std::vector<ObjectPath> frames;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const auto children = children_in(batch.reply(i));
        if (!children) continue;
        for (const ObjectPath& child : *children) {
            if (frames.size() >= front_frames_limit) break;
            // Children of an application's root are its top-level frames.
            note_top_level(child);
            frames.push_back(child);
        }
    }
    if (frames.empty() || deadline.passed()) return std::nullopt;
    return window_of(read_frames(bus, frames, deadline), pid, title, true);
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
    const auto facts = read_frames(bus, frames, deadline);
    scanned_ = true;
    // What says ACTIVE now without an event stays in view: it may never
    // send one.
    for (const FrameFacts& fact : facts)
        if (fact.active) frames_.found_active(fact.frame);
    return choose(bus, facts, compositor_pid, deadline).front;
}

}  // namespace foveal::platform::linux_desktop

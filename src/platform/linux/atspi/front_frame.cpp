#include "platform/linux/atspi/front_frame.h"

#include <algorithm>
#include <climits>

#include <atspi/atspi-constants.h>
#include <glib.h>

namespace glance::platform::linux_desktop {
namespace {

constexpr const char* application_root = "/org/a11y/atspi/accessible/root";
// No call waits longer than this.
constexpr int call_limit_ms = 250;

int timeout_until(std::int64_t deadline_us) {
    const std::int64_t left_ms = (deadline_us - g_get_monotonic_time()) / 1000;
    return static_cast<int>(std::clamp<std::int64_t>(left_ms, 1, call_limit_ms));
}

bool out_of_time(std::int64_t deadline_us) { return g_get_monotonic_time() >= deadline_us; }

}  // namespace

void FrameLookup::clear() {
    applications_.clear();
    order_.clear();
    running_.clear();
    top_level_.clear();
}

std::optional<std::string> FrameLookup::connection_of(std::int32_t pid) const {
    for (const auto& [connection, application] : applications_)
        if (application.pid == pid && running_.count(connection)) return connection;
    return std::nullopt;
}

bool FrameLookup::refresh(DBusConnection* bus, std::int64_t deadline_us) {
    std::vector<ObjectPath> roots;
    return read_registry(bus, deadline_us, roots);
}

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

void FrameLookup::warm_up(DBusConnection* bus, std::int64_t deadline_us) {
    std::vector<ObjectPath> roots;
    read_registry(bus, deadline_us, roots);
}

bool FrameLookup::read_registry(DBusConnection* bus, std::int64_t deadline_us, std::vector<ObjectPath>& roots) {
    CallBatch batch;
    batch.send(bus, accessible_call({"org.a11y.atspi.Registry", application_root}, "GetChildren"),
               timeout_until(deadline_us));
    batch.wait();
    auto listed = children_in(batch.reply(0));
    if (!listed) return false;
    if (listed->size() > front_applications_limit) listed->resize(front_applications_limit);
    std::set<std::string, std::less<>> running;
    order_.clear();
    for (const ObjectPath& root : *listed) {
        if (root.bus_name.empty() || !running.insert(root.bus_name).second) continue;
        order_.push_back(root.bus_name);
        roots.push_back(root);
    }
    std::erase_if(applications_, [&](const auto& known) { return !running.count(known.first); });
    std::erase_if(top_level_, [&](const std::string& key) { return !running.count(key.substr(0, key.find('\n'))); });
    frames_.keep_only(running);
    running_ = std::move(running);
    learn(bus, order_, deadline_us);
    return true;
}

// Process ids and names of applications not yet known, in one round.
void FrameLookup::learn(DBusConnection* bus, const std::vector<std::string>& connections, std::int64_t deadline_us) {
    struct Asked {
        std::string connection;
        std::size_t pid_call;
        std::size_t name_call;
    };
    CallBatch batch;
    std::vector<Asked> asked;
    const int timeout_ms = timeout_until(deadline_us);
    for (const std::string& connection : connections) {
        const auto known = applications_.find(connection);
        if (known != applications_.end() && known->second.pid) continue;
        asked.push_back({connection, batch.send(bus, process_id_call(connection), timeout_ms),
                         batch.send(bus, property_call({connection, application_root}, "Name"), timeout_ms)});
    }
    if (asked.empty()) return;
    batch.wait();
    for (const Asked& call : asked) {
        const auto pid = number_in(batch.reply(call.pid_call));
        // Without its process the application cannot be told apart: it is
        // asked again next time.
        if (!pid || *pid == 0) continue;
        Application& application = applications_[call.connection];
        application.pid = static_cast<std::int32_t>(*pid);
        application.name = string_property_in(batch.reply(call.name_call));
    }
}

std::vector<FrameLookup::FrameFacts> FrameLookup::read_frames(DBusConnection* bus,
                                                              const std::vector<ObjectPath>& frames,
                                                              std::int64_t deadline_us) {
    struct Calls {
        std::size_t states;
        std::size_t name;
        std::optional<std::size_t> parent;
    };
    CallBatch batch;
    const int timeout_ms = timeout_until(deadline_us);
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
        const auto title = string_property_in(batch.reply(calls[i].name));
        fact.active =
            states && has_state_bit(*states, ATSPI_STATE_ACTIVE) && !has_state_bit(*states, ATSPI_STATE_DEFUNCT);
        if (calls[i].parent) {
            const auto parent = object_property_in(batch.reply(*calls[i].parent));
            const bool top = parent && parent->path == application_root;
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
                                              std::optional<std::int32_t> compositor_pid, std::int64_t deadline_us) {
    std::vector<const FrameFacts*> active;
    for (const FrameFacts& fact : facts)
        if (fact.active) active.push_back(&fact);
    if (active.empty()) return std::nullopt;
    // Frames no event has named go by the registry's order, the latest
    // application first, except that the shell's own frame comes before
    // all: a switcher or lock screen up is in front of what it covers.
    std::vector<std::string> unknown;
    for (const FrameFacts* fact : active)
        if (!applications_.count(fact->frame.bus_name)) unknown.push_back(fact->frame.bus_name);
    if (!unknown.empty()) learn(bus, unknown, deadline_us);
    const auto rank = [&](const FrameFacts* fact) -> long {
        const auto known = applications_.find(fact->frame.bus_name);
        if (known != applications_.end() && compositor_pid && known->second.pid == compositor_pid) return LONG_MAX;
        const auto at = std::find(order_.begin(), order_.end(), fact->frame.bus_name);
        return at == order_.end() ? -1 : static_cast<long>(at - order_.begin());
    };
    std::stable_sort(active.begin(), active.end(),
                     [&](const FrameFacts* a, const FrameFacts* b) { return rank(a) > rank(b); });
    std::vector<ObjectPath> ordered;
    for (const FrameFacts* fact : active) ordered.push_back(fact->frame);
    const auto chosen = frames_.frontmost(ordered);
    if (!chosen) return std::nullopt;
    const FrameFacts* fact =
        *std::find_if(active.begin(), active.end(), [&](const FrameFacts* f) { return f->frame == *chosen; });
    const auto known = applications_.find(chosen->bus_name);
    if (known == applications_.end() || !known->second.pid) return std::nullopt;
    frames_.confirmed(*chosen);
    FrontFrame front;
    front.frame = *chosen;
    front.title = fact->title;
    front.pid = *known->second.pid;
    front.app_name = known->second.name;
    front.shell = compositor_pid && front.pid == *compositor_pid;
    return front;
}

std::optional<FrontFrame> FrameLookup::front(DBusConnection* bus, std::optional<std::int32_t> compositor_pid,
                                             std::int64_t deadline_us) {
    if (!bus) return std::nullopt;
    const auto candidates = frames_.candidates(front_candidates_limit);
    if (!candidates.empty()) {
        // The latest activation first, alone: when it still says ACTIVE it
        // is in front whatever the others say, and only its application is
        // asked. Then the others together.
        const std::vector<ObjectPath> first(candidates.begin(), candidates.begin() + 1);
        if (auto front = choose(bus, read_frames(bus, first, deadline_us), compositor_pid, deadline_us)) return front;
        const std::vector<ObjectPath> rest(candidates.begin() + 1, candidates.end());
        if (!rest.empty() && !out_of_time(deadline_us)) {
            if (auto front = choose(bus, read_frames(bus, rest, deadline_us), compositor_pid, deadline_us))
                return front;
        }
    }
    if (out_of_time(deadline_us)) return std::nullopt;
    return scan(bus, compositor_pid, deadline_us);
}

// Every application's top-level frames, read in two rounds after the
// registry's list.
std::optional<FrontFrame> FrameLookup::scan(DBusConnection* bus, std::optional<std::int32_t> compositor_pid,
                                            std::int64_t deadline_us) {
    std::vector<ObjectPath> roots;
    if (!read_registry(bus, deadline_us, roots) || out_of_time(deadline_us)) return std::nullopt;
    CallBatch batch;
    const int timeout_ms = timeout_until(deadline_us);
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
    if (frames.empty() || out_of_time(deadline_us)) return std::nullopt;
    // Children of an application's root are its top-level frames.
    for (const ObjectPath& frame : frames) note_top_level(frame);
    return choose(bus, read_frames(bus, frames, deadline_us), compositor_pid, deadline_us);
}

}  // namespace glance::platform::linux_desktop

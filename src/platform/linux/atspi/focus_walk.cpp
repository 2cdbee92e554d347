#include "platform/linux/atspi/focus_walk.h"

#include <algorithm>

#include <atspi/atspi-constants.h>

namespace foveal::platform::linux_desktop {

bool BusWalkReader::out_of_time() const { return deadline_.passed(); }

std::vector<Reading> BusWalkReader::round(const std::vector<ObjectPath>& objects, const char* method,
                                          CallBatch& batch) {
    // A call cut to the time left that goes unanswered says nothing about
    // the application yet: it is asked again next time.
    const int timeout_ms = deadline_.left_ms(0, call_limit_ms_);
    const bool cut = timeout_ms < call_limit_ms_;
    for (const ObjectPath& object : objects) batch.send(connection_, accessible_call(object, method), timeout_ms);
    batch.wait();
    std::vector<Reading> readings;
    readings.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const Outcome& outcome = batch.outcome(i);
        if (outcome.answered()) {
            readings.push_back(Reading::read);
        } else if (outcome.unanswered()) {
            if (!cut) timed_out_ = true;
            readings.push_back(cut ? Reading::unfinished : Reading::failed);
        } else {
            readings.push_back(Reading::failed);
        }
    }
    return readings;
}

namespace {

// Each call's answer in a round: `read` of its reply into `field` where the
// call was answered, failed where the reply does not read.
template <typename Answer, typename Value>
std::vector<Answer> answers_of(const std::vector<Reading>& readings, CallBatch& batch,
                               std::optional<Value> (*read)(DBusMessage*), Value Answer::*field) {
    std::vector<Answer> answers(readings.size());
    for (std::size_t i = 0; i < readings.size(); ++i) {
        answers[i].reading = readings[i];
        if (readings[i] != Reading::read) continue;
        auto value = read(batch.reply(i));
        if (value) answers[i].*field = std::move(*value);
        else answers[i].reading = Reading::failed;
    }
    return answers;
}

}  // namespace

std::vector<ChildrenReading> BusWalkReader::children(const std::vector<ObjectPath>& parents) {
    AccessibilityCalls batch;
    const auto readings = round(parents, "GetChildren", batch);
    return answers_of(readings, batch, children_in, &ChildrenReading::children);
}

std::vector<StatesReading> BusWalkReader::states(const std::vector<ObjectPath>& objects) {
    AccessibilityCalls batch;
    const auto readings = round(objects, "GetState", batch);
    return answers_of(readings, batch, states_in, &StatesReading::states);
}

namespace {

std::string key_of(const ObjectPath& object) { return object.bus_name + '\n' + object.path; }

}  // namespace

FocusWalk::FocusWalk(ObjectPath root) : root_(std::move(root)) {
    to_expand_.push_back(root_);
    seen_.insert(key_of(root_));
}

FocusWalk::Result FocusWalk::go_on(WalkReader& reader) {
    while (!to_check_.empty() || !to_expand_.empty()) {
        if (reader.out_of_time()) return Result::cut_short;
        if (!to_check_.empty()) {
            if (check_states(reader)) return Result::found;
            // What is left to check was cut short: it goes first next time,
            // so that the walk keeps its order.
            if (!to_check_.empty()) return Result::cut_short;
            continue;
        }
        expand(reader);
        if (!to_expand_.empty()) return Result::cut_short;
    }
    return Result::not_found;
}

// One round of states: the first focused object ends the walk; the others
// on screen (GTK 4.8 marks only its windows SHOWING and everything it shows
// VISIBLE, so either will do) are expanded next, unless they manage their
// descendants (lists of many rows, which hand out objects on demand).
bool FocusWalk::check_states(WalkReader& reader) {
    const std::vector<ObjectPath> asked = std::move(to_check_);
    to_check_.clear();
    const auto readings = reader.states(asked);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const StatesReading reading = i < readings.size() ? readings[i] : StatesReading{};
        if (reading.reading == Reading::unfinished) {
            to_check_.push_back(asked[i]);
            continue;
        }
        if (reading.reading == Reading::failed) continue;
        const std::uint64_t states = reading.states;
        if (has_state_bit(states, ATSPI_STATE_DEFUNCT)) continue;
        if (has_state_bit(states, ATSPI_STATE_FOCUSED)) {
            found_ = asked[i];
            to_check_.clear();
            to_expand_.clear();
            return true;
        }
        if (!has_state_bit(states, ATSPI_STATE_SHOWING) && !has_state_bit(states, ATSPI_STATE_VISIBLE)) continue;
        if (has_state_bit(states, ATSPI_STATE_MANAGES_DESCENDANTS)) continue;
        to_expand_.push_back(asked[i]);
    }
    return false;
}

std::optional<FocusAmongItems> focus_among(const std::vector<CacheItem>& items, const ObjectPath& root) {
    std::map<std::string, const CacheItem*, std::less<>> by_key;
    for (const CacheItem& item : items) by_key.emplace(key_of(item.object), &item);
    for (const CacheItem& item : items) {
        if (item.object == root || !has_state_bit(item.states, ATSPI_STATE_FOCUSED)) continue;
        if (has_state_bit(item.states, ATSPI_STATE_DEFUNCT)) continue;
        // Up through live objects to the application, each step within the
        // cache; a chain that breaks off or loops is no answer.
        FocusAmongItems focus{item.object, {}};
        const CacheItem* current = &item;
        bool reached = false;
        while (focus.ancestors.size() <= items.size()) {
            focus.ancestors.push_back(current->parent);
            if (current->parent == root) {
                reached = true;
                break;
            }
            const auto parent = by_key.find(key_of(current->parent));
            if (parent == by_key.end() || has_state_bit(parent->second->states, ATSPI_STATE_DEFUNCT)) break;
            current = parent->second;
        }
        if (reached) return focus;
    }
    return std::nullopt;
}

std::vector<ObjectPath> FocusWalk::ancestry() const {
    std::vector<ObjectPath> ancestors;
    if (found_.path.empty()) return ancestors;
    for (auto parent = parents_.find(key_of(found_)); parent != parents_.end() && ancestors.size() <= taken_;
         parent = parents_.find(key_of(ancestors.back())))
        ancestors.push_back(parent->second);
    return ancestors;
}

// One round of children, taken into the walk while the object limit allows.
void FocusWalk::expand(WalkReader& reader) {
    const std::vector<ObjectPath> asked = std::move(to_expand_);
    to_expand_.clear();
    const auto readings = reader.children(asked);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const ChildrenReading* reading = i < readings.size() ? &readings[i] : nullptr;
        if (!reading || reading->reading == Reading::failed) continue;
        if (reading->reading == Reading::unfinished) {
            to_expand_.push_back(asked[i]);
            continue;
        }
        const std::size_t count = std::min(reading->children.size(), child_limit);
        for (std::size_t k = 0; k < count && taken_ < focus_walk_object_limit; ++k) {
            const std::string key = key_of(reading->children[k]);
            if (!seen_.insert(key).second) continue;
            parents_.emplace(key, asked[i]);
            to_check_.push_back(reading->children[k]);
            ++taken_;
        }
    }
}

}  // namespace foveal::platform::linux_desktop

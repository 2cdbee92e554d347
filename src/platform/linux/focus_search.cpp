#include "platform/linux/focus_search.h"

#include "platform/linux/object_tree.h"

namespace glance::platform::linux_desktop {
namespace {

MatchRule focused_rule() {
    const GArrayHandle wanted(g_array_new(FALSE, FALSE, sizeof(AtspiStateType)));
    const AtspiStateType focused = ATSPI_STATE_FOCUSED;
    g_array_append_val(wanted.get(), focused);
    const StateSet states(atspi_state_set_new(wanted.get()));
    return MatchRule(
        atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                             ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
}

}  // namespace

void FocusSearch::events_taken() {
    if (walk_ && focus_.focused_in(walk_->application)) walk_.reset();
}

AttributeResult FocusSearch::focused_element(const Element& application) {
    AtspiAccessible* root = application.accessible();
    // Where the toolkit can search (GTK 3), it is asked, and its answer holds.
    if (const GObjectHandle<AtspiCollection> collection = adopt(atspi_accessible_get_collection_iface(root))) {
        const auto rule = focused_rule();
        bool answered = false;
        auto found = rule ? first_match(collection.get(), rule.get(), answered) : nullptr;
        if (answered) {
            // The search reports what the toolkit believes; the object itself
            // has the last word.
            AtspiStateSet* found_states = found ? readings_.states(found.get()) : nullptr;
            if (!has_state(found_states, ATSPI_STATE_FOCUSED)) return failure(error_no_value);
            // Known from now on as the focused object, so that its window is
            // found once, not on every request.
            const char* name = application_of(root);
            if (name && !same_object(focus_.focused_in(name), found.get())) focus_.remember(name, share(found.get()));
            return element_result(std::move(found));
        }
    }
    const char* name = application_of(root);
    if (!name) return failure(error_no_value);
    if (AtspiAccessible* tracked = focus_.focused_in(name)) {
        AtspiStateSet* tracked_states = readings_.states(tracked);
        if (has_state(tracked_states, ATSPI_STATE_FOCUSED) && !has_state(tracked_states, ATSPI_STATE_DEFUNCT))
            return element_result(share(tracked));
        focus_.forget(name);
    }
    auto found = walk(root, name);
    if (found) focus_.remember(name, share(found.get()));
    return element_result(std::move(found));
}

// A walk over the objects on screen, breadth first, for toolkits that offer
// no search of their own and whose focus the tracker does not know: what an
// application focused before the tracker listened. Each request walks for a
// bounded time; a walk cut short goes on where it stopped at the next
// request, until it has seen the node limit. GTK 4.8 marks only its windows
// SHOWING and everything it shows VISIBLE, so either state lets the walk go
// down.
GObjectHandle<AtspiAccessible> FocusSearch::walk(AtspiAccessible* root, const char* application) {
    if (!walk_ || walk_->application != application) {
        walk_.emplace();
        walk_->application = application;
        walk_->queue.push_back(share(root));
    }
    const gint64 deadline_us = g_get_monotonic_time() + gint64{focus_search_time_limit_ms} * 1000;
    auto& queue = walk_->queue;
    while (walk_->next < queue.size()) {
        if (g_get_monotonic_time() >= deadline_us) return nullptr;
        const std::size_t index = walk_->next++;
        AtspiAccessible* current = queue[index].get();
        const StateSet states = states_of(current);
        if (!states || has_state(states.get(), ATSPI_STATE_DEFUNCT)) continue;
        if (index > 0 && has_state(states.get(), ATSPI_STATE_FOCUSED)) {
            auto found = share(current);
            walk_.reset();
            return found;
        }
        if (index > 0 && !has_state(states.get(), ATSPI_STATE_SHOWING) && !has_state(states.get(), ATSPI_STATE_VISIBLE))
            continue;
        if (has_state(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS)) continue;
        auto children = children_of(current);
        if (!children) continue;
        for (auto& child : *children) {
            if (queue.size() >= static_cast<std::size_t>(focus_search_node_limit)) break;
            queue.push_back(std::move(child));
        }
    }
    // Seen in full: the next request starts afresh.
    walk_.reset();
    return nullptr;
}

}  // namespace glance::platform::linux_desktop

#include "platform/linux/focus_search.h"

#include <algorithm>

#include <glib.h>

#include "platform/linux/front_frame.h"
#include "platform/linux/object_tree.h"
#include "platform/linux/runtime.h"

namespace glance::platform::linux_desktop {
namespace {

constexpr const char* cache_path = "/org/a11y/atspi/cache";
// Applications whose last search is remembered, at most.
constexpr std::size_t resting_limit = 64;

MatchRule focused_rule() {
    const GArrayHandle wanted(g_array_new(FALSE, FALSE, sizeof(AtspiStateType)));
    const AtspiStateType focused = ATSPI_STATE_FOCUSED;
    g_array_append_val(wanted.get(), focused);
    const StateSet states(atspi_state_set_new(wanted.get()));
    return MatchRule(
        atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                             ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
}

// The connection an application's calls go over: its own peer-to-peer one
// where it offers one, else the accessibility bus.
DBusConnection* connection_of(AtspiAccessible* accessible) {
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    if (object->app && object->app->bus) return object->app->bus;
    return atspi_get_a11y_bus();
}

}  // namespace

void FocusSearch::events_taken() {
    if (walk_ && focus_.focused_in(walk_->application)) walk_.reset();
    std::erase_if(resting_, [this](const auto& entry) { return focus_.focused_in(entry.first) != nullptr; });
}

bool FocusSearch::resting(const std::string& application) const {
    const auto since = resting_.find(application);
    return since != resting_.end() && g_get_monotonic_time() - since->second < gint64{focus_search_rest_ms} * 1000;
}

void FocusSearch::rest(const std::string& application) {
    if (resting_.size() >= resting_limit && !resting_.count(application)) resting_.erase(resting_.begin());
    resting_[application] = g_get_monotonic_time();
}

// The object the application's focus events named, while its own state
// still says it holds the focus: one call, where a search would cost many.
AtspiAccessible* FocusSearch::tracked_focus(const char* application) {
    AtspiAccessible* tracked = focus_.focused_in(application);
    if (!tracked) return nullptr;
    AtspiStateSet* tracked_states = readings_.states(tracked);
    if (has_state(tracked_states, ATSPI_STATE_FOCUSED) && !has_state(tracked_states, ATSPI_STATE_DEFUNCT)) return tracked;
    focus_.forget(application);
    return nullptr;
}

// The toolkit's own search (GTK 3), when it offers one: nothing when it has
// none or did not answer, else what it found (null for no focus).
std::optional<GObjectHandle<AtspiAccessible>> FocusSearch::toolkit_search(AtspiAccessible* root,
                                                                          const char* application) {
    const GObjectHandle<AtspiCollection> collection = adopt(atspi_accessible_get_collection_iface(root));
    if (!collection) return std::nullopt;
    const auto rule = focused_rule();
    if (!rule) return std::nullopt;
    bool answered = false;
    const gint64 started_us = g_get_monotonic_time();
    auto found = first_match(collection.get(), rule.get(), answered);
    if (!answered) {
        // Unanswered for the whole per-call limit: the toolkit is still busy
        // with it, and asking again would only keep it so.
        if (g_get_monotonic_time() - started_us >= gint64{accessibility_timeout_limit_ms} * 1000 * 9 / 10)
            rest(application);
        return GObjectHandle<AtspiAccessible>();
    }
    // The search reports what the toolkit believes; the object itself has
    // the last word.
    AtspiStateSet* found_states = found ? readings_.states(found.get()) : nullptr;
    if (!has_state(found_states, ATSPI_STATE_FOCUSED)) return GObjectHandle<AtspiAccessible>();
    return found;
}

AttributeResult FocusSearch::focused_element(const Element& application) {
    AtspiAccessible* root = application.accessible();
    const char* name = application_of(root);
    if (!name) return failure(error_no_value);
    if (AtspiAccessible* tracked = tracked_focus(name)) return element_result(share(tracked));
    if (resting(name)) return failure(error_no_value);
    if (auto searched = toolkit_search(root, name)) {
        // Known from now on as the focused object, so that its window is
        // found once, not on every request.
        if (*searched) focus_.remember(name, share(searched->get()));
        return element_result(std::move(*searched));
    }
    auto found = walk(root, name);
    return element_result(std::move(found));
}

// The walk for toolkits that offer no search of their own and whose focus
// the tracker does not know: what an application focused before glance
// listened. It goes on where the last request's walk stopped.
GObjectHandle<AtspiAccessible> FocusSearch::walk(AtspiAccessible* root, const char* application) {
    const gint64 deadline_us = g_get_monotonic_time() + gint64{focus_search_time_limit_ms} * 1000;
    const ObjectPath root_object{application, std::string(path_of(root))};
    std::optional<FocusAmongItems> focus;
    if (!walk_ || walk_->application != application) {
        // A toolkit that keeps a cache of what it made accessible holds the
        // focused object and its ancestors in it: one call finds both.
        focus = cached_focus(connection_of(root), root_object, deadline_us);
        if (!focus && resting(application)) return nullptr;
        if (!focus) walk_.emplace(Walk{application, FocusWalk(root_object)});
    }
    if (!focus) {
        BusWalkReader reader(connection_of(root), deadline_us, accessibility_timeout_limit_ms);
        const FocusWalk::Result result = walk_->walk.go_on(reader);
        if (reader.timed_out()) rest(application);
        if (result == FocusWalk::Result::cut_short) return nullptr;
        if (result == FocusWalk::Result::not_found) {
            // Seen in full: the next request starts afresh.
            walk_.reset();
            return nullptr;
        }
        focus = FocusAmongItems{walk_->walk.found(), walk_->walk.ancestry()};
        walk_.reset();
    }
    auto found = accessible_for(focus->found);
    if (!found) return nullptr;
    focus_.remember(application, share(found.get()));
    // The way down came through the object's ancestors: its window (the
    // ancestor just below the application) is kept beside it at once.
    const auto& ancestors = focus->ancestors;
    if (ancestors.size() >= 2) {
        auto window = accessible_for(ancestors[ancestors.size() - 2]);
        auto parent = accessible_for(ancestors.front());
        if (window && parent) focus_.keep_window(application, found.get(), std::move(window), std::move(parent));
    }
    return found;
}

std::optional<FocusAmongItems> FocusSearch::cached_focus(DBusConnection* connection, const ObjectPath& root,
                                                         std::int64_t deadline_us) {
    const std::int64_t left_ms = (deadline_us - g_get_monotonic_time()) / 1000;
    const int timeout_ms = static_cast<int>(std::clamp<std::int64_t>(left_ms, 1, accessibility_timeout_limit_ms));
    CallBatch batch;
    batch.send(connection, method_call({root.bus_name, cache_path}, "org.a11y.atspi.Cache", "GetItems"), timeout_ms);
    batch.wait();
    if (batch.outcome(0) == CallBatch::Outcome::timed_out && timeout_ms >= accessibility_timeout_limit_ms)
        rest(root.bus_name);
    const auto items = cache_items_in(batch.reply(0), cache_items_limit);
    if (!items) return std::nullopt;
    return focus_among(*items, root);
}

}  // namespace glance::platform::linux_desktop

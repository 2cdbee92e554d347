#include "platform/linux/atspi/focus_search.h"

#include <algorithm>

#include <atspi/atspi-constants.h>

#include "platform/linux/atspi/object_tree.h"
#include "platform/linux/atspi/runtime.h"

namespace foveal::platform::linux_desktop {
namespace {

constexpr const char* cache_path = "/org/a11y/atspi/cache";
// Applications whose last search is remembered, at most.
constexpr std::size_t resting_limit = 64;

constexpr std::uint64_t focused_state = std::uint64_t{1} << ATSPI_STATE_FOCUSED;

}  // namespace

void FocusSearch::events_taken() {
    if (walk_ && focus_.focused_in(walk_->application)) walk_.reset();
    std::erase_if(resting_, [this](const auto& entry) { return focus_.focused_in(entry.first) != nullptr; });
}

bool FocusSearch::resting(const std::string& application) const {
    const auto since = resting_.find(application);
    return since != resting_.end() && !since->second.passed();
}

void FocusSearch::rest(const std::string& application) {
    if (resting_.size() >= resting_limit && !resting_.count(application)) resting_.erase(resting_.begin());
    resting_.insert_or_assign(application, common::Deadline::in_ms(focus_search_rest_ms));
}

// The object the application's focus events named, while its own state
// still says it holds the focus: one call, where a search would cost many.
std::optional<ObjectPath> FocusSearch::tracked_focus(const std::string& application) {
    const ObjectPath* tracked = focus_.focused_in(application);
    if (!tracked) return std::nullopt;
    // With its states, what the logic asks of the focused object next (its
    // role, whether it is a secure field), in the same round.
    readings_.read({*tracked}, Readings::secure_proof);
    const auto& tracked_states = readings_.states(*tracked);
    if (has_state(tracked_states, ATSPI_STATE_FOCUSED) && !has_state(tracked_states, ATSPI_STATE_DEFUNCT))
        return *tracked;
    focus_.forget(application);
    return std::nullopt;
}

// The toolkit's own search (GTK 3), when it offers one: nothing when it has
// none, else what it found (nothing inside for no focus, or no answer).
std::optional<std::optional<ObjectPath>> FocusSearch::toolkit_search(const ObjectPath& root) {
    if (!readings_.offers(root, collection_interface_name).value_or(false)) return std::nullopt;
    const auto search = first_match(readings_.bus(), root, MatchRule{focused_state, {}});
    const auto& found = search.value;
    if (!found) {
        // Unanswered for the whole per-call limit: the toolkit is still busy
        // with it, and asking again would only keep it so.
        if (search.ran_out && readings_.bus().timeout_ms >= accessibility_timeout_limit_ms) rest(root.bus_name);
        return std::optional<ObjectPath>();
    }
    // The search reports what the toolkit believes; the object itself has
    // the last word, asked with what the logic asks of it next.
    if (!found->path.empty()) readings_.read({*found}, Readings::secure_proof);
    if (found->path.empty() || !has_state(readings_.states(*found), ATSPI_STATE_FOCUSED))
        return std::optional<ObjectPath>();
    return std::optional<ObjectPath>(*found);
}

AttributeResult FocusSearch::focused_element(const Element& application) {
    if (!application.object()) return failure(Error::no_value);
    const ObjectPath& root = *application.object();
    const std::string& name = root.bus_name;
    if (auto tracked = tracked_focus(name)) return element_result(std::move(tracked));
    if (resting(name)) return failure(Error::no_value);
    if (auto searched = toolkit_search(root)) {
        // Known from now on as the focused object, so that its window is
        // found once, not on every request.
        if (*searched) focus_.remember(**searched);
        return element_result(std::move(*searched));
    }
    return element_result(walk(root));
}

// The walk for toolkits that offer no search of their own and whose focus
// the tracker does not know: what an application focused before foveal
// listened. It goes on where the last request's walk stopped.
std::optional<ObjectPath> FocusSearch::walk(const ObjectPath& root) {
    const std::string& application = root.bus_name;
    const auto deadline = readings_.bus().within(focus_search_time_limit_ms);
    std::optional<FocusAmongItems> focus;
    if (!walk_ || walk_->application != application) {
        // A toolkit that keeps a cache of what it made accessible holds the
        // focused object and its ancestors in it: one call finds both.
        focus = cached_focus(root, deadline);
        if (!focus && resting(application)) return std::nullopt;
        if (!focus) walk_.emplace(Walk{application, FocusWalk(root)});
    }
    if (!focus) {
        BusWalkReader reader(readings_.bus().connection, deadline, accessibility_timeout_limit_ms);
        const FocusWalk::Result result = walk_->walk.go_on(reader);
        if (reader.timed_out()) rest(application);
        if (result == FocusWalk::Result::cut_short) return std::nullopt;
        if (result == FocusWalk::Result::not_found) {
            // Seen in full: the next request starts afresh.
            walk_.reset();
            return std::nullopt;
        }
        focus = FocusAmongItems{walk_->walk.found(), walk_->walk.ancestry()};
        walk_.reset();
    }
    if (focus->found.bus_name.empty() || focus->found.path.empty()) return std::nullopt;
    focus_.remember(focus->found);
    // The way down came through the object's ancestors: its window (the
    // ancestor just below the application) is kept beside it at once.
    const auto& ancestors = focus->ancestors;
    if (ancestors.size() >= 2) focus_.keep_window(focus->found, ancestors[ancestors.size() - 2]);
    return focus->found;
}

std::optional<FocusAmongItems> FocusSearch::cached_focus(const ObjectPath& root, common::Deadline deadline) {
    const int timeout_ms = deadline.left_ms(0, accessibility_timeout_limit_ms);
    AccessibilityCalls batch;
    batch.send(readings_.bus().connection, method_call({root.bus_name, cache_path}, "org.a11y.atspi.Cache", "GetItems"),
               timeout_ms);
    batch.wait();
    if (batch.outcome(0).unanswered() && timeout_ms >= accessibility_timeout_limit_ms) rest(root.bus_name);
    const auto items = cache_items_in(batch.reply(0), cache_items_limit);
    if (!items) return std::nullopt;
    return focus_among(*items, root);
}

}  // namespace foveal::platform::linux_desktop

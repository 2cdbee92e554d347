/*
 * Turns libatspi's raw pointers and error slots into owning handles and empty results, so callers
 * need not free anything or look at a GError. Children are fetched with one call per index, while
 * a search hands the toolkit a match rule and takes back one object. The accessors for path and
 * states read a single object and leave the walking to the two others.
 */
#include "platform/linux/object_tree.h"

#include <algorithm>

namespace glance::platform::linux_desktop {
namespace {

// The array libatspi hands out for matches, owning both the array and the
// references it holds.
struct MatchesRelease {
    void operator()(GArray* matches) const {
        for (guint i = 0; i < matches->len; ++i) {
            AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
            // Entries can be null, and g_object_unref must not be given one.
            if (match) g_object_unref(match);
        }
        // TRUE frees the element storage along with the array's header, so the references have to
        // be dropped before this.
        g_array_free(matches, TRUE);
    }
};
using Matches = std::unique_ptr<GArray, MatchesRelease>;

}  // namespace

std::string_view path_of(AtspiAccessible* accessible) {
    // The view points into the object's own string and must not outlive the object.
    const char* path = ATSPI_OBJECT(accessible)->path;
    return path ? std::string_view(path) : std::string_view();
}

StateSet states_of(AtspiAccessible* accessible) { return StateSet(atspi_accessible_get_state_set(accessible)); }

bool has_state(AtspiStateSet* set, AtspiStateType state) { return set && atspi_state_set_contains(set, state); }

std::optional<std::vector<GObjectHandle<AtspiAccessible>>> children_of(AtspiAccessible* accessible) {
    ErrorSlot error;
    const gint count = atspi_accessible_get_child_count(accessible, error.out());
    if (error.failed() || count < 0) return std::nullopt;
    std::vector<GObjectHandle<AtspiAccessible>> children;
    // A reported count of 2000 reads indexes 0 to 511 and stops.
    for (gint i = 0; i < std::min(count, child_limit); ++i) {
        ErrorSlot child_error;
        auto child = adopt(atspi_accessible_get_child_at_index(accessible, i, child_error.out()));
        // An application that stops answering would cost a timeout per
        // child; the first failed read ends the walk instead.
        if (child_error.failed()) break;
        // A null child without an error is skipped, so a position in the result may differ from
        // the index in the parent.
        if (child) children.push_back(std::move(child));
    }
    return children;
}

GObjectHandle<AtspiAccessible> first_match(AtspiCollection* collection, AtspiMatchRule* rule, bool& answered) {
    answered = false;
    ErrorSlot error;
    const Matches matches(atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE,
                                                       error.out()));
    if (error.failed() || !matches) return nullptr;
    answered = true;
    if (matches->len == 0) return nullptr;
    // The array gives up its reference when matches goes out of scope, so the result needs one of
    // its own.
    return share(g_array_index(matches.get(), AtspiAccessible*, 0));
}

GObjectHandle<AtspiAccessible> first_match(AtspiAccessible* root, AtspiMatchRule* rule) {
    const GObjectHandle<AtspiCollection> collection = adopt(atspi_accessible_get_collection_iface(root));
    if (!collection) return nullptr;
    bool answered = false;
    return first_match(collection.get(), rule, answered);
}

}  // namespace glance::platform::linux_desktop

// A walk over an application's objects for the one that holds the focus, for
// toolkits that offer no search of their own (GTK 4) and whose focus no event
// has told. It goes breadth first one level at a time: the children of every
// object of a level are asked in one round of calls, then the states of all
// those children in another, so that a tree of a hundred objects costs a few
// dozen round trips instead of hundreds.
//
// The walk is bounded: at most `focus_walk_object_limit` objects in all, and
// it stops when its reader runs out of time. Cut short, it goes on where it
// stopped the next time it is asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/deadline.h"
#include "platform/linux/atspi/messages.h"
#include "platform/linux/atspi/object_tree.h"

namespace foveal::platform::linux_desktop {

inline constexpr std::size_t focus_walk_object_limit = 1024;

// How one read of a round went: read; failed (an error, or the application
// did not answer within the whole per-call limit, so asking again would not
// help); or unfinished (cut short by the request's own time limit, to be
// asked again).
enum class Reading { read, failed, unfinished };

struct ChildrenReading {
    Reading reading = Reading::failed;
    std::vector<ObjectPath> children;
};
struct StatesReading {
    Reading reading = Reading::failed;
    std::uint64_t states = 0;
};

// Where the walk's rounds of calls go; one answer per object asked, in order.
class WalkReader {
public:
    virtual ~WalkReader() = default;
    virtual std::vector<ChildrenReading> children(const std::vector<ObjectPath>& parents) = 0;
    virtual std::vector<StatesReading> states(const std::vector<ObjectPath>& objects) = 0;
    // No further round fits in this request.
    virtual bool out_of_time() const = 0;
};

// The reader that asks the bus: each round's calls go out together on the
// application's connection, each bounded by the per-call limit and by the
// time left until `deadline`.
class BusWalkReader final : public WalkReader {
public:
    BusWalkReader(DBusConnection* connection, common::Deadline deadline, int call_limit_ms)
        : connection_(connection), deadline_(deadline), call_limit_ms_(call_limit_ms) {}
    std::vector<ChildrenReading> children(const std::vector<ObjectPath>& parents) override;
    std::vector<StatesReading> states(const std::vector<ObjectPath>& objects) override;
    bool out_of_time() const override;
    // Some call went unanswered for the whole per-call limit: the
    // application is busy or stopped.
    bool timed_out() const { return timed_out_; }

private:
    // Sends one call per object and sorts out how each went.
    std::vector<Reading> round(const std::vector<ObjectPath>& objects, const char* method, CallBatch& batch);

    DBusConnection* connection_;
    common::Deadline deadline_;
    int call_limit_ms_;
    bool timed_out_ = false;
};

class FocusWalk {
public:
    explicit FocusWalk(ObjectPath root);

    enum class Result { found, not_found, cut_short };
    // Goes on with the walk until it finds the focus, has seen all it may,
    // or the reader runs out of time.
    Result go_on(WalkReader& reader);

    const ObjectPath& root() const { return root_; }
    // The focused object, after `found`.
    const ObjectPath& found() const { return found_; }
    // The found object's ancestors, its parent first and the root last: the
    // walk came down through them, so its window is known without a climb.
    std::vector<ObjectPath> ancestry() const;
    // Objects taken into the walk so far.
    std::size_t taken() const { return taken_; }

private:
    bool check_states(WalkReader& reader);
    void expand(WalkReader& reader);

    ObjectPath root_;
    ObjectPath found_;
    // Objects whose children are asked next, and children whose states are.
    std::vector<ObjectPath> to_expand_;
    std::vector<ObjectPath> to_check_;
    std::size_t taken_ = 0;
    // Every object taken, so that a tree listing an object twice (or as its
    // own descendant) is not walked around in circles.
    std::set<std::string, std::less<>> seen_;
    // Each object's parent, as the walk found it.
    std::map<std::string, ObjectPath, std::less<>> parents_;
};

// The focused object among what an application's cache holds, and its
// ancestors up to the application (its parent first, the root last): a
// toolkit that makes objects accessible as they are needed (GTK 4) has made
// the focused one and its ancestors so already. Nothing when no live object
// there holds the focus, or its ancestry does not reach `root` within the
// cache.
struct FocusAmongItems {
    ObjectPath found;
    std::vector<ObjectPath> ancestors;
};
std::optional<FocusAmongItems> focus_among(const std::vector<CacheItem>& items, const ObjectPath& root);

// Items read from one cache, at most.
inline constexpr std::size_t cache_items_limit = 65536;

}  // namespace foveal::platform::linux_desktop

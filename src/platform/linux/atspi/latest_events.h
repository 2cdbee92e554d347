// Events that arrived from the bus, held until they are taken in between
// requests. Only the latest matter: past `limit`, each new one drops the
// oldest, so that a flood costs bounded memory.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace foveal::platform::linux_desktop {

template <typename Event, std::size_t limit>
class LatestEvents {
public:
    void add(Event event) {
        if (events_.size() >= limit) events_.erase(events_.begin());
        events_.push_back(std::move(event));
    }
    // The events held, in the order they came; none are held after.
    std::vector<Event> take() {
        std::vector<Event> taken = std::move(events_);
        events_.clear();
        return taken;
    }
    // The events not yet taken in.
    const std::vector<Event>& waiting() const { return events_; }
    void clear() { events_.clear(); }

private:
    std::vector<Event> events_;
};

}  // namespace foveal::platform::linux_desktop

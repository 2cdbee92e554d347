#include "common/readiness.h"

#include <cerrno>
#include <vector>

#include <poll.h>

#include "common/deadline.h"

namespace foveal::common {

std::optional<Readiness> first_readable(std::span<const int> descriptors,
                                        std::chrono::steady_clock::time_point deadline) {
    std::vector<pollfd> polled;
    polled.reserve(descriptors.size());
    for (const int descriptor : descriptors) polled.push_back({descriptor, POLLIN, 0});
    const Deadline until(deadline);
    for (;;) {
        // poll takes at most about 24 days; a wait never lasts that long,
        // and the loop goes on waiting if it did.
        const int ready = ::poll(polled.data(), polled.size(), until.left_ms(0, 1 << 30));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return std::nullopt;
        for (std::size_t i = 0; i < polled.size(); ++i)
            if (polled[i].revents != 0)
                return Readiness{
                    i, (polled[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (polled[i].revents & POLLIN) == 0};
        if (until.passed()) return std::nullopt;
    }
}

}  // namespace foveal::common

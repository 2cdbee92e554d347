// The outcome of a read made against a deadline, which tells a read cut
// short by the time from one that found nothing.
#pragma once

#include <optional>
#include <utility>

namespace foveal::platform::linux_desktop {

template <typename T>
struct Timed {
    std::optional<T> value;  // nothing when the read found nothing, or ran out
    bool ran_out = false;    // the time ran out before the read was done

    static Timed found(T value) { return {std::move(value), false}; }
    static Timed none() { return {std::nullopt, false}; }
    static Timed out_of_time() { return {std::nullopt, true}; }
};

}  // namespace foveal::platform::linux_desktop

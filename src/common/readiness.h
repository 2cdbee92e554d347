// Waiting on descriptors until one of them is readable or a deadline comes:
// the one way every backend waits for the desktop's announcements while a
// request waits for a change.
#pragma once

#include <chrono>
#include <optional>
#include <span>

namespace foveal::common {

struct Readiness {
    std::size_t index = 0;  // in the descriptors waited on
    bool hung_up = false;   // the other end closed, or the descriptor failed
};

// The first of `descriptors` that is readable, hung up or failed (a
// negative descriptor is never one), or nothing once `deadline` has come.
// A signal that interrupts the wait only resumes it.
std::optional<Readiness> first_readable(std::span<const int> descriptors,
                                        std::chrono::steady_clock::time_point deadline);

}  // namespace foveal::common

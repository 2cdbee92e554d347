// Waiting for and reading input through POSIX's descriptors, with the
// watched descriptor polled beside the input.
#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "channel/line_reader.h"

namespace foveal::channel {

// Returns once the input is readable (or ended, or failed), handing the
// watched descriptor's readiness on meanwhile.
void LineReader::wait_for_input() {
    while (watching_ && watch_.descriptor && watch_.readable) {
        const int watched = watch_.descriptor();
        if (watched < 0) return;
        pollfd fds[2] = {{fd_, POLLIN, 0}, {watched, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) watching_ = false;
        if (fds[1].revents != 0) watch_.readable();
    }
}

bool LineReader::fill() {
    if (at_end_) return false;
    begin_ = 0;
    wait_for_input();
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got > 0) {
            end_ = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        // A parent may hand over a non-blocking pipe: wait for input as a
        // blocking read would, rather than take "no data yet" for the end.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, -1) >= 0 || errno == EINTR) continue;
        }
        end_ = 0;
        at_end_ = true;
        return false;
    }
}

}  // namespace foveal::channel

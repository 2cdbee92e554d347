// Reading input through the C runtime's descriptors on Windows. Its pipes
// cannot be polled beside another handle, and no backend there has events
// of its own to hand on, so the reader only waits in the read itself.
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "channel/line_reader.h"

namespace foveal::channel {

bool LineReader::fill() {
    if (at_end_) return false;
    begin_ = 0;
    for (;;) {
        const int got =
            ::_read(fd_, buffer_.data(), static_cast<unsigned>(std::min<std::size_t>(buffer_.size(), INT_MAX)));
        if (got > 0) {
            end_ = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        end_ = 0;
        at_end_ = true;
        return false;
    }
}

}  // namespace foveal::channel

// A request that waits for a change: answered once what is in front differs
// from the reply the parent already has, or once its time is up. Nothing is
// kept between requests: what is compared comes with each request.
#pragma once

#include <functional>

#include "platform/platform.h"
#include "records/reply.h"
#include "records/request.h"

namespace foveal::channel {

// Whether `reply` tells of something else than the parent's reply did: one
// of the compared keys holds another value, or is present on one side only.
bool differs(const records::KnownReply& known, const records::Reply& reply);

// What ends a wait early: the next request line, already read ahead or on
// its way on `descriptor`.
struct NextLine {
    int descriptor = -1;
    std::function<bool()> read_ahead;
};

// Takes snapshots with `snapshot` until one differs from the parent's reply,
// the wait's time is up, or the next line comes, and returns the last one
// (the snapshot of that moment, which may equal what the parent has). The
// desktop's announcements, and nothing else, prompt a new snapshot.
records::Reply answer_when_changed(const records::ChangeWait& wait, const std::function<records::Reply()>& snapshot,
                                   platform::Platform& platform, const NextLine& next);

}  // namespace foveal::channel

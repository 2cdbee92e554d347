// The request loop: one JSON request per input line, exactly one flushed JSON
// reply line per request, in order.
#pragma once

#include <cstdio>
#include <functional>
#include <string_view>

#include "channel/change_wait.h"
#include "channel/line_reader.h"
#include "platform/platform.h"
#include "records/reply.h"
#include "records/request.h"

namespace foveal::channel {

// What a decoded request gets for its reply. The channel knows nothing of how
// a reply is found: the executables hand it the snapshot's `read`.
using Answerer = std::function<records::Reply(const records::Request&, platform::Platform&)>;

// Answers one line (terminator removed): writes exactly one reply line to
// `output` and flushes it. Nothing escapes it; any failure becomes the
// fallback line. A request that waits for a change ends its wait early when
// `next` says the next line has come.
void answer(std::string_view line, const Answerer& answerer, platform::Platform& platform, std::FILE* output,
            const NextLine& next = {});

// What tells a waiting request that the reader's next line has come.
NextLine next_line_of(const LineReader& reader);

// One line as `serve` handles it: the platform's request framing and its
// run-loop slice around the reply.
void serve_line(const Line& line, const Answerer& answerer, platform::Platform& platform, std::FILE* output,
                const NextLine& next = {});

// Reads request lines from `input_fd` until input ends or cannot be read, and
// answers each. Returns the exit status, which is always 0.
int serve(const Answerer& answerer, platform::Platform& platform, int input_fd, std::FILE* output);

}  // namespace foveal::channel

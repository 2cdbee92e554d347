#include "platform/macos/pooled_loop.h"

#include "channel/line_reader.h"
#include "platform/macos/workspace.h"

namespace foveal::macos {
namespace {

struct Pass {
    const channel::Line& line;
    const channel::Answerer& answerer;
    platform::Platform& platform;
    std::FILE* output;
    const channel::NextLine& next;
};

void serve_pass(void* context) {
    const Pass& pass = *static_cast<const Pass*>(context);
    // serve_line turns every failure into the fallback line; nothing may
    // unwind through the Objective-C pool around it.
    try {
        channel::serve_line(pass.line, pass.answerer, pass.platform, pass.output, pass.next);
    } catch (...) {
    }
}

}  // namespace

int serve_in_pools(const channel::Answerer& answerer, platform::Platform& platform, int input_fd, std::FILE* output) {
    channel::LineReader reader(input_fd);
    while (auto line = reader.next()) {
        const channel::NextLine next = channel::next_line_of(reader);
        Pass pass{*line, answerer, platform, output, next};
        workspace::in_autorelease_pool(serve_pass, &pass);
    }
    return 0;
}

}  // namespace foveal::macos

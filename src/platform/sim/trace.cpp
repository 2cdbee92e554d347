#include "platform/sim/trace.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/sim/files.h"

namespace foveal::sim {

LiveToken::LiveToken(std::shared_ptr<LiveCount> count) : count_(std::move(count)) { ++count_->value; }

LiveToken::~LiveToken() { --count_->value; }

Trace::Trace(const std::string& path) : file_(open_for_appending(path)) {
    if (file_) return;
    const int error = errno;
    throw TraceFileError("foveal-sim: cannot open trace file " + path + ": " + std::strerror(error));
}

void Trace::write(const Line& line) {
    // Names come from the caller and may be ill-formed UTF-8; a trace line
    // must still be written, so such bytes are replaced.
    const std::string text = line.dump(-1, ' ', false, Line::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), file_.get());
    std::fflush(file_.get());
}

Trace::Line Trace::call(std::string_view name) {
    Line line;
    line["call"] = name;
    return line;
}

}  // namespace foveal::sim

// Bookkeeping that the scripted desktop shares with every object it hands
// out: the trace record and the count of objects still alive. Both are held
// through shared_ptr so that objects and desktop may be released in any order.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace foveal::sim {

struct LiveCount {
    long value = 0;
};

// Counts its owner as alive for as long as the owner exists.
class LiveToken {
public:
    explicit LiveToken(std::shared_ptr<LiveCount> count);
    ~LiveToken();
    LiveToken(const LiveToken&) = delete;
    LiveToken& operator=(const LiveToken&) = delete;

private:
    std::shared_ptr<LiveCount> count_;
};

// A trace file that cannot be opened. what() is the whole diagnostic line
// without its line end: "foveal-sim: cannot open trace file FILE: REASON".
class TraceFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One compact JSON line per record, written through at once so that a reader
// sees every operation even if the program is killed. A trace without a file
// records nothing. A file that cannot be opened is an error at start; later
// write failures are ignored because tracing must never change what foveal
// answers.
class Trace {
public:
    using Line = nlohmann::ordered_json;

    Trace() = default;
    // Opens `path` for appending; throws TraceFileError when it cannot.
    explicit Trace(const std::string& path);

    // Builds and writes a line only when there is a trace file, so that an
    // untraced desktop pays nothing for tracing.
    template <typename BuildLine>
    void record(BuildLine&& build_line) {
        if (file_) write(build_line());
    }

    // A line that starts with {"call": name}; further keys follow in the
    // order they are added.
    static Line call(std::string_view name);

private:
    void write(const Line& line);

    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace foveal::sim

/*
 * Collects the cases of all tables in one list and checks a case against a runner, which is either
 * foveal-sim as a process or the request loop called in this process. Tables add themselves during
 * static initialization; gtest asks for the list later, when it registers the parameterized tests.
 * An in-process run feeds the loop from a file of request lines, catches its replies in memory and
 * fills the same Outcome as a process run, so expect_case judges both alike.
 */
#include "e2e_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "channel/loop.h"
#include "snapshot/read.h"

namespace foveal::e2e {
namespace {

// A function-local static is built on first use, so tables defined in different source files can
// add to it in whatever order their initializers run.
std::vector<Case>& tables() {
    static std::vector<Case> all;
    return all;
}

// What the loop writes, collected in memory.
class MemoryOutput {
public:
    MemoryOutput() : file_(::open_memstream(&buffer_, &size_)) {}
    ~MemoryOutput() {
        // Closing comes first: it flushes the stream, which may still move buffer_, and only then
        // is the pointer final and ours to free.
        if (file_) std::fclose(file_);
        std::free(buffer_);
    }
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;

    std::FILE* file() const { return file_; }
    std::string text() {
        // buffer_ and size_ are up to date only after a flush or a close.
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    // Declared last because open_memstream is given the addresses of the two members above; their
    // default initializers must have run before the call.
    std::FILE* file_;
};

Outcome serve_in_process(const BackendFactory& make, const std::string& desktop_path,
                         const std::vector<std::string>& requests) {
    Outcome outcome;
    const TempDir dir;
    std::string input;
    for (const std::string& line : requests) input += line + "\n";
    const std::string input_path = dir.write("requests.jsonl", input);
    const std::string trace_path = dir.path("trace.jsonl");
    std::ostringstream diagnostics;
    MemoryOutput output;
    {
        // The backend lives only in this block, so whatever it writes while being destroyed is in
        // the trace and the diagnostics before they are read below.
        const std::unique_ptr<platform::Platform> backend = make(desktop_path, trace_path, diagnostics);
        if (!backend) {
            ADD_FAILURE() << "the backend could not be made from " << desktop_path;
            return outcome;
        }
        const int fd = ::open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            ADD_FAILURE() << "cannot open " << input_path;
            return outcome;
        }
        outcome.status = channel::serve(snapshot::read, *backend, fd, output.file());
        ::close(fd);
    }
    const std::string written = output.text();
    outcome.replies = split_lines(written);
    if (!written.empty() && written.back() != '\n')
        ADD_FAILURE() << "the last reply has no line feed: " << outcome.replies.back();
    outcome.errors = diagnostics.str();
    outcome.calls = requests_of_trace(read_lines(trace_path));
    EXPECT_EQ(outcome.status, 0) << "exit status of the loop";
    EXPECT_EQ(outcome.replies.size(), requests.size()) << "one reply line per request line";
    EXPECT_EQ(outcome.calls.size(), requests.size()) << "one end line per request line";
    EXPECT_EQ(outcome.errors, "") << "diagnostics of a valid desktop";
    return outcome;
}

}  // namespace

std::vector<Case> laid_over(const Json& base, std::vector<Case> cases) {
    for (Case& c : cases) c.desktop = overlay(base, Json::parse(c.desktop.text));
    return cases;
}

std::vector<Case> table(const std::string& group, std::vector<Case> cases) {
    // Only the listed copy gets the prefix: case "NoTitle" of group "Window" is listed as
    // "Window_NoTitle" but returned as "NoTitle".
    for (const Case& c : cases) {
        Case named = c;
        named.name = group + "_" + c.name;
        tables().push_back(std::move(named));
    }
    return cases;
}

std::vector<Case> every_case() { return tables(); }

Outcome run_foveal_sim(const std::string& desktop_path, const std::vector<std::string>& requests) {
    return run_file(desktop_path, requests);
}

Runner in_process(BackendFactory make) {
    return [make = std::move(make)](const std::string& desktop_path, const std::vector<std::string>& requests) {
        return serve_in_process(make, desktop_path, requests);
    };
}

void expect_case(const Case& c, const Runner& run) {
    const TempDir dir;
    const Outcome out = run(dir.write("desktop.json", c.desktop.text), {c.request});
    // An ASSERT leaves the function, so replies[0] is not touched when there is no reply.
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(out.replies[0], c.reply);
    if (c.calls) {
        ASSERT_EQ(out.calls.size(), 1u);
        EXPECT_EQ(out.calls[0], *c.calls);
    }
}

TEST_P(EndToEnd, AnswersTheRequest) { expect_case(GetParam()); }

}  // namespace foveal::e2e

// What the Linux backend pays to read desktop entries: one entry read and
// parsed as a request that passes the exclusion gates does, at the sizes
// entries have on real systems (a few KiB; up to tens of KiB with many
// translations), and the scan of a whole applications folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/linux/apps/application_index.h"

namespace {

namespace fs = std::filesystem;
using namespace foveal::platform::linux_desktop;

// An entry of about `bytes` bytes: a few keys, then translated comments, as
// entries of widely translated applications are.
std::string entry_text(std::size_t bytes) {
    std::string text = "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes %U\nStartupWMClass=Notes\n"
                       "MimeType=text/plain;x-scheme-handler/notes;\n";
    for (int i = 0; text.size() < bytes; ++i)
        text += "Comment[l" + std::to_string(i) + "]=Write down what matters, in a language of its own\n";
    return text;
}

class Folder {
public:
    Folder() : path_(fs::temp_directory_path() / ("foveal-entry-bench-" + std::to_string(getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    fs::path write(const std::string& name, const std::string& text) const {
        const fs::path file = path_ / name;
        std::ofstream(file) << text;
        return file;
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void BM_read_desktop_entry(benchmark::State& state) {
    const Folder folder;
    const auto file = folder.write("notes.desktop", entry_text(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto entry = read_desktop_entry(file);
        if (!entry || !entry->raw("StartupWMClass")) state.SkipWithError("the entry was not read");
        benchmark::DoNotOptimize(entry);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_read_desktop_entry)->Arg(512)->Arg(8 << 10)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);

// A first scan of a folder of N entries of 2 KiB each.
void BM_scan_folder(benchmark::State& state) {
    const Folder folder;
    const auto count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) folder.write("app" + std::to_string(i) + ".desktop", entry_text(2048));
    for (auto _ : state) {
        ApplicationIndex index({folder.path()}, {"C"});
        index.refresh();
        if (index.records().size() != static_cast<std::size_t>(count)) state.SkipWithError("entries were missed");
        benchmark::DoNotOptimize(index.records().data());
    }
}
BENCHMARK(BM_scan_folder)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

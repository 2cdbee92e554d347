// The scripted desktop's watch on its desktop file: every way a test may
// switch the desktop is seen by the next request, and only then may the
// file's stamp go unasked.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "platform/sim/file_watch.h"
#include "platform/sim/scripted_desktop.h"

namespace foveal::sim {
namespace {

using e2e::TempDir;

// Makes a small desktop whose pid tells which version of the file was read. One-digit pids give
// contents of equal length, so a change from 1 to 2 cannot be found by the file's size. The tests
// either drive a ScriptedDesktop through a request, a switch and a second request, or ask a
// FileWatch directly.
std::string desktop_with_pid(int pid) { return R"({"frontmost":{"processIdentifier":)" + std::to_string(pid) + "}}"; }

// Rewrites that keep the size, so that only the watch or the modification
// time can tell; the content always changes the pid from 1 to 2.
struct Switch {
    const char* name;
    // Makes the change at `path`, which lies in `dir` as desktop.json. An ASSERT inside such a
    // function leaves that function only, and the calling test goes on to its own checks.
    std::function<void(const TempDir&, const std::string& path)> apply;
};

const Switch switches[] = {
    {"rewritten in place",
     [](const TempDir& dir, const std::string&) { dir.write("desktop.json", desktop_with_pid(2)); }},
    {"replaced by a rename",
     [](const TempDir& dir, const std::string& path) {
         // Written in the same folder, so the rename stays within one file system and puts the new
         // file in place in one step.
         const std::string fresh = dir.write("fresh.json", desktop_with_pid(2));
         ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
     }},
    {"removed and made again",
     [](const TempDir& dir, const std::string& path) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         dir.write("desktop.json", desktop_with_pid(2));
     }},
    {"replaced by a link to another file",
     [](const TempDir& dir, const std::string& path) {
         const std::string target = dir.write("target.json", desktop_with_pid(2));
         // symlink() fails when the name is already taken, so the old file has to go first.
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
     }},
};

TEST(FileWatch, EverySwitchOfTheDesktopIsSeenByTheNextRequest) {
    for (const auto& change : switches) {
        // A folder of its own for each switch, so every round starts from a regular file with pid
        // 1.
        TempDir dir;
        const std::string path = dir.write("desktop.json", desktop_with_pid(1));
        std::ostringstream diagnostics;
        ScriptedDesktop desktop(path, std::nullopt, diagnostics);
        // The first request reads pid 1 before the switch; without it the second could pass by
        // reading the file for the first time.
        desktop.request_begins();
        EXPECT_EQ(desktop.frontmost_application()->process_identifier(), 1) << change.name;
        desktop.request_ended();

        change.apply(dir, path);
        desktop.request_begins();
        const auto frontmost = desktop.frontmost_application();
        ASSERT_TRUE(frontmost) << change.name;
        EXPECT_EQ(frontmost->process_identifier(), 2) << change.name;
        desktop.request_ended();
        // An empty log shows that no request met a missing or invalid file.
        EXPECT_EQ(diagnostics.str(), "") << change.name;
    }
}

TEST(FileWatch, OnlyTheFilesOwnNameCounts) {
    TempDir dir;
    const std::string path = dir.write("desktop.json", desktop_with_pid(1));
    FileWatch watch(path);
    // Without a working watch maybe_changed() cannot rule out a change, so the checks for false
    // below would have no meaning.
    if (!watch.watching()) GTEST_SKIP() << "the temporary folder's file system is not one the watch trusts";
    EXPECT_FALSE(watch.maybe_changed());
    dir.write("trace.jsonl", "{}\n");
    // The name begins with the watched name, so a match on the prefix alone would report it.
    dir.write("desktop.json.tmp", "{}");
    EXPECT_FALSE(watch.maybe_changed()) << "a neighbour's change";
    // A new modification time alone, as `touch` gives, counts.
    ASSERT_EQ(::utimes(path.c_str(), nullptr), 0);
    // This call also uses up the report, which is why the same question on the next line gets
    // false.
    EXPECT_TRUE(watch.maybe_changed());
    EXPECT_FALSE(watch.maybe_changed()) << "each change is reported once";
}

TEST(FileWatch, LinksAndLostFoldersAreAlwaysAskedAgain) {
    {
        TempDir dir;
        const std::string target = dir.write("target.json", desktop_with_pid(1));
        const std::string link = dir.path("desktop.json");
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        FileWatch watch(link);
        // A link's target can change without anything happening to the link's own name, so a link
        // is not watched and the answer stays "maybe".
        EXPECT_FALSE(watch.watching());
        EXPECT_TRUE(watch.maybe_changed());
    }
    {
        TempDir dir;
        const std::string folder = dir.path("inner");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string path = folder + "/desktop.json";
        dir.write("inner/desktop.json", desktop_with_pid(1));
        FileWatch watch(path);
        if (!watch.watching()) GTEST_SKIP() << "the temporary folder's file system is not one the watch trusts";
        // Moving the folder takes the file away from its path without touching the file's name
        // inside the folder.
        ASSERT_EQ(std::rename(folder.c_str(), (folder + "-moved").c_str()), 0);
        EXPECT_TRUE(watch.maybe_changed());
        EXPECT_FALSE(watch.watching());
        // Asked a second time: once the watch is lost, the answer is not used up as a single
        // change would be.
        EXPECT_TRUE(watch.maybe_changed());
    }
}

}  // namespace
}  // namespace foveal::sim

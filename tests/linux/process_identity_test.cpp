#include "platform/linux/process_identity.h"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glance::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

TEST(ProcessIdentity, FlatpakInfoNamesTheApplication) {
    struct Case {
        const char* text;
        std::optional<std::string> name;
    };
    // The name counts only inside [Application], wherever that section stands, and blanks around
    // key and value are cut: " name = org.example.Notes " gives "org.example.Notes". An empty
    // value is the same as no name.
    const Case cases[] = {
        {"[Application]\nname=org.gnome.TextEditor\nruntime=runtime/org.gnome.Platform/x86_64/45\n", "org.gnome.TextEditor"},
        {"[Instance]\ninstance-id=1\n[Application]\n name = org.example.Notes \n", "org.example.Notes"},
        {"[Runtime]\nname=org.gnome.Platform\n", std::nullopt},
        {"[Application]\nruntime=x\n", std::nullopt},
        {"[Application]\nname=\n", std::nullopt},
        {"name=org.example.Outside\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(flatpak_info_application(c.text), c.name) << c.text;
}

class ProcessFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // Pid and test name keep tests that run at the same time out of each other's folders.
        root_ = fs::temp_directory_path() / ("glance-process-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder under the same pid.
        fs::remove_all(root_);
        fs::create_directories(root_ / "proc" / "42" / "root");
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "other-bin");
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path program(const fs::path& path, fs::perms perms = fs::perms::owner_all) const {
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, perms);
        return path;
    }
    fs::path root_;
};

TEST_F(ProcessFolder, ProgramsAreFoundOnTheSearchPath) {
    program(root_ / "bin" / "notes");
    program(root_ / "other-bin" / "notes");
    program(root_ / "other-bin" / "plain", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(root_ / "bin" / "folder");
    // Holds a relative entry and, between the two colons, an empty one; neither may stop the
    // search from reaching the absolute folders. Both of those have "notes", so the order decides.
    const std::string search = "relative:" + (root_ / "bin").string() + "::" + (root_ / "other-bin").string();
    struct Case {
        std::string program;
        std::optional<fs::path> found;
    };
    const Case cases[] = {
        {"notes", root_ / "bin" / "notes"},      // the first folder that has it
        {"plain", std::nullopt},                 // not executable
        {"folder", std::nullopt},                // no regular file
        {"missing", std::nullopt},
        {"/opt/anything", fs::path("/opt/anything")},  // absolute: as it stands
        {"bin/notes", std::nullopt},             // relative with a folder
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_program(c.program, search), c.found) << c.program;
    EXPECT_EQ(resolve_program("notes", ""), std::nullopt);
}

TEST_F(ProcessFolder, TheExecutableIsTheFileTheLinkNames) {
    const ProcessFiles proc{root_ / "proc"};
    const auto notes = program(root_ / "bin" / "notes");
    fs::create_symlink(notes, root_ / "proc" / "42" / "exe");
    EXPECT_EQ(executable_path(proc, 42), notes.string());
    EXPECT_EQ(executable_file(proc, 42), file_at(notes));
    // Same name and same content in another folder is still another file, so the comparison can't
    // rest on either.
    EXPECT_NE(executable_file(proc, 42), file_at(program(root_ / "other-bin" / "notes")));
    // Pid 43 has no folder in the tree, like a process that has ended.
    EXPECT_EQ(executable_file(proc, 43), std::nullopt);
    EXPECT_EQ(executable_path(proc, 43), std::nullopt);

    // The info file is looked for under the process's own root folder, so the answer changes once
    // it is written there.
    EXPECT_EQ(flatpak_application(proc, 42), std::nullopt);
    std::ofstream(root_ / "proc" / "42" / "root" / ".flatpak-info") << "[Application]\nname=org.example.Notes\n";
    EXPECT_EQ(flatpak_application(proc, 42), "org.example.Notes");
}

// The real /proc: this process runs the test binary.
TEST(ProcessIdentity, ReadsThisProcess) {
    const ProcessFiles proc;
    const auto pid = static_cast<std::int32_t>(getpid());
    const auto path = executable_path(proc, pid);
    // Stops here without a path, since the next line dereferences it.
    ASSERT_TRUE(path);
    EXPECT_EQ(executable_file(proc, pid), file_at(*path));
}

}  // namespace
}  // namespace glance::platform::linux_desktop

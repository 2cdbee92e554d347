/*
 * Checks how a process is tied to an application through its Flatpak info, its systemd unit and
 * cgroup path, its launch environment, its bus name and its executable. The parsing functions take
 * plain strings, so their cases need no running service. The functions that read files take a
 * ProcessFiles, which the fixture points at a temporary folder laid out like /proc with a made-up
 * process 42. The last test uses a default ProcessFiles on the running process instead.
 */
#include "platform/linux/apps/process_identity.h"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_folder.h"

namespace foveal::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// The name counts only inside the [Application] section: the same key under [Runtime], or before
// any section, gives nothing. Spaces around key and value are dropped, and an empty name is
// treated like a missing one.
TEST(ProcessIdentity, FlatpakInfoNamesTheApplication) {
    struct Case {
        const char* text;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"[Application]\nname=org.gnome.TextEditor\nruntime=runtime/org.gnome.Platform/x86_64/45\n",
         "org.gnome.TextEditor"},
        {"[Instance]\ninstance-id=1\n[Application]\n name = org.example.Notes \n", "org.example.Notes"},
        {"[Runtime]\nname=org.gnome.Platform\n", std::nullopt},
        {"[Application]\nruntime=x\n", std::nullopt},
        {"[Application]\nname=\n", std::nullopt},
        {"name=org.example.Outside\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(flatpak_info_application(c.text), c.name) << c.text;
}

TEST(ProcessIdentity, UnitsNamedForDesktopIds) {
    struct Case {
        const char* unit;
        std::optional<std::string> id;
    };
    // The id is what remains once "app-", an optional launcher and the trailing part are removed:
    // "app-gnome-org.gnome.TextEditor-4242.scope" loses "gnome" and "4242". Because '-' separates
    // the parts, a '-' inside an id arrives escaped as \x2d and is decoded only after the split. A
    // service may lack the trailing part or carry it after '@'; a scope must have a nonempty one.
    const Case cases[] = {
        {"app-gnome-org.gnome.TextEditor-4242.scope", "org.gnome.TextEditor"},
        {"app-org.kde.konsole-0123456789abcdef0123456789abcdef.scope", "org.kde.konsole"},
        {"app-flatpak-org.gnome.TextEditor-120522.scope", "org.gnome.TextEditor"},
        {"app-gnome-org.gnome.Terminal@3.service", "org.gnome.Terminal"},
        {"app-org.kde.dolphin@0123abcd.service", "org.kde.dolphin"},
        {"app-org.example.Notes.service", "org.example.Notes"},
        {"app-gnome-kde4\\x2dkonsole-77.scope", "kde4-konsole"},  // an escaped '-'
        {"app-gnome-bad\\x2-77.scope", std::nullopt},             // a broken escape
        {"app-gnome-a\\x2fb-77.scope", std::nullopt},             // a '/' is no id
        {"app-a-b-c-d.scope", std::nullopt},                      // too many parts
        {"app-org.example.Notes.scope", std::nullopt},            // a scope has a random part
        {"app-gnome-org.example.Notes-.scope", std::nullopt},
        {"vte-spawn-0123.scope", std::nullopt},
        {"session-2.scope", std::nullopt},
        {"app.slice", std::nullopt},
        {"dbus.service", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_id_of_unit(c.unit), c.id) << c.unit;
}

TEST(ProcessIdentity, CgroupGivesItsInnermostApplicationUnitFirst) {
    EXPECT_EQ(cgroup_desktop_ids("0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                 "app-gnome-org.gnome.TextEditor-4242.scope\n"),
              std::vector<std::string>{"org.gnome.TextEditor"});
    // The path names Outer before Inner, and the result reverses that order so that the unit
    // closest to the process comes first.
    EXPECT_EQ(cgroup_desktop_ids("0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                 "app-org.example.Outer.service/app-gnome-org.example.Inner-7.scope\n"),
              (std::vector<std::string>{"org.example.Inner", "org.example.Outer"}));
    // cgroup v1: one line per hierarchy, the same unit in several.
    EXPECT_EQ(cgroup_desktop_ids("12:pids:/user.slice/app-gnome-org.example.Notes-9.scope\n"
                                 "1:name=systemd:/user.slice/app-gnome-org.example.Notes-9.scope\n"),
              std::vector<std::string>{"org.example.Notes"});
    // Without an application unit the answer is an empty list, not an error.
    EXPECT_TRUE(cgroup_desktop_ids("0::/user.slice/user-1000.slice/session-2.scope\n").empty());
    EXPECT_TRUE(cgroup_desktop_ids("0::/\n").empty());
    EXPECT_TRUE(cgroup_desktop_ids("").empty());
}

TEST(ProcessIdentity, TheLaunchedDesktopFileCountsForItsOwnProcessOnly) {
    using namespace std::string_literals;
    // The entries are separated by zero bytes as in /proc/<pid>/environ. The s suffix keeps them
    // all; a plain C string would end after HOME.
    const std::string launched = "HOME=/home/u\0GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/notes.desktop\0"
                                 "GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0"s;
    EXPECT_EQ(launched_desktop_file(launched, 4242), "/usr/share/applications/notes.desktop");
    // A child that inherited its parent's environment.
    EXPECT_EQ(launched_desktop_file(launched, 4243), std::nullopt);
    // The file without the process number, or the number without the file, proves nothing.
    EXPECT_EQ(launched_desktop_file("GIO_LAUNCHED_DESKTOP_FILE=/a.desktop\0"s, 4242), std::nullopt);
    EXPECT_EQ(launched_desktop_file("GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0"s, 4242), std::nullopt);
    // An empty file value is refused although the number matches.
    EXPECT_EQ(launched_desktop_file("GIO_LAUNCHED_DESKTOP_FILE=\0GIO_LAUNCHED_DESKTOP_FILE_PID=4242"s, 4242),
              std::nullopt);
    // The number is compared whole: 42420 starts with 4242 but is another process. The two entries
    // may come in either order.
    EXPECT_EQ(launched_desktop_file("GIO_LAUNCHED_DESKTOP_FILE_PID=42420\0GIO_LAUNCHED_DESKTOP_FILE=/a.desktop"s, 4242),
              std::nullopt);
}

TEST(ProcessIdentity, BusNamesStandForDesktopIds) {
    EXPECT_EQ(desktop_id_of_bus_name("org.gnome.TextEditor", 4242), "org.gnome.TextEditor");
    // The suffix is cut only because it equals the process number passed in.
    EXPECT_EQ(desktop_id_of_bus_name("org.kde.konsole-4242", 4242), "org.kde.konsole");
    // Another process's number is part of the name.
    EXPECT_EQ(desktop_id_of_bus_name("org.kde.konsole-77", 4242), "org.kde.konsole-77");
    // A unique name such as :1.42 is handed out by the bus for a connection and tells nothing
    // about the application.
    EXPECT_EQ(desktop_id_of_bus_name(":1.42", 4242), std::nullopt);
    EXPECT_EQ(desktop_id_of_bus_name("", 4242), std::nullopt);
}

// Gives each test a fresh folder with two program folders and a process 42. Process 43 is
// deliberately absent, so tests can use it for a process that does not exist.
class ProcessFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "proc" / "42" / "root");
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "other-bin");
    }
    fs::path program(const fs::path& path, fs::perms perms = fs::perms::owner_all) const {
        // The temporary stream closes at the end of this statement, so the text is written before
        // the permissions change.
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, perms);
        return path;
    }
    // Must stay declared before root_, since members are initialized in declaration order and
    // root_ takes its path from here.
    const linux_test::TestFolder folder_{"foveal-process"};
    const fs::path root_ = folder_.path();
};

TEST_F(ProcessFolder, ProgramsAreFoundOnTheSearchPath) {
    program(root_ / "bin" / "notes");
    program(root_ / "other-bin" / "notes");
    program(root_ / "other-bin" / "plain", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(root_ / "bin" / "folder");
    // Besides the two real folders the search path holds a relative entry in front and an empty
    // one in the middle. Neither may keep a later folder from being searched.
    const std::string search = "relative:" + (root_ / "bin").string() + "::" + (root_ / "other-bin").string();
    struct Case {
        std::string program;
        std::optional<fs::path> found;
    };
    const Case cases[] = {
        {"notes", root_ / "bin" / "notes"},  // the first folder that has it
        {"plain", std::nullopt},             // not executable
        {"folder", std::nullopt},            // no regular file
        {"missing", std::nullopt},
        {"/opt/anything", fs::path("/opt/anything")},  // absolute: as it stands
        {"bin/notes", std::nullopt},                   // relative with a folder
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_program(c.program, search), c.found) << c.program;
    // With an empty search path a bare name is not found, even though the program exists.
    EXPECT_EQ(resolve_program("notes", ""), std::nullopt);
}

TEST_F(ProcessFolder, TheExecutableIsTheFileTheLinkNames) {
    const ProcessFiles proc{root_ / "proc"};
    const auto notes = program(root_ / "bin" / "notes");
    // Linux shows a process's program as the symbolic link /proc/<pid>/exe, which is imitated
    // here.
    fs::create_symlink(notes, root_ / "proc" / "42" / "exe");
    EXPECT_EQ(executable_path(proc, 42), notes.string());
    EXPECT_EQ(executable_file(proc, 42), file_at(notes));
    // The second program has the same name and the same content, so only the identity of the file
    // can tell them apart.
    EXPECT_NE(executable_file(proc, 42), file_at(program(root_ / "other-bin" / "notes")));
    EXPECT_EQ(executable_file(proc, 43), std::nullopt);
    EXPECT_EQ(executable_path(proc, 43), std::nullopt);

    // Asked before and after the file appears: without .flatpak-info under the process's root
    // folder there is no Flatpak application.
    EXPECT_EQ(flatpak_application(proc, 42), std::nullopt);
    std::ofstream(root_ / "proc" / "42" / "root" / ".flatpak-info") << "[Application]\nname=org.example.Notes\n";
    EXPECT_EQ(flatpak_application(proc, 42), "org.example.Notes");
}

// The real /proc: this process runs the test binary.
TEST(ProcessIdentity, ReadsThisProcess) {
    const ProcessFiles proc;
    const auto pid = static_cast<std::int32_t>(getpid());
    const auto path = executable_path(proc, pid);
    // Stops here on failure, because the next line dereferences the path.
    ASSERT_TRUE(path);
    EXPECT_EQ(executable_file(proc, pid), file_at(*path));
}

}  // namespace
}  // namespace foveal::platform::linux_desktop

/*
 * Tests how the application behind the front window is identified, against a made-up file system
 * in a temporary folder. The fixture lays out entry folders, program folders and a proc tree for
 * one process; a test fills these, builds an ApplicationIndex over the entries and passes it on
 * with the window's claims. The answers checked are the id and the source that gave it, the name,
 * the URL schemes, and whether the process runs the program its entry names. Session-bus names are
 * handed in as plain lists, so no bus is needed.
 */
#include "platform/linux/apps/front_application.h"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "test_folder.h"

namespace foveal::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// The number is also spelled out in the proc/4242 paths and in the "-4242" bus name below, so
// these must change together.
constexpr std::int32_t pid = 4242;
// Given to FrontSources as the application whose program is checked; for another id
// runs_entry_program stays false even when the program matches.
constexpr std::string_view editor_id = "org.gnome.TextEditor";

class Front : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto* folder : {"user", "system", "bin", "usr-bin", "proc/4242/root"})
            fs::create_directories(root_ / folder);
        // The program folders are joined with a colon as in PATH, and bin is searched before
        // usr-bin. The OnWayland test relies on that order when both hold a file of the same name.
        sources_ = {ProcessFiles{root_ / "proc"}, (root_ / "bin").string() + ":" + (root_ / "usr-bin").string(),
                    std::string(editor_id)};
    }

    // Supplies the group header and the type, so tests pass only the keys that matter to them.
    // Writing the same name again replaces the entry.
    void entry(const std::string& folder, const std::string& name, const std::string& keys) const {
        std::ofstream(root_ / folder / (name + ".desktop")) << "[Desktop Entry]\nType=Application\n" << keys;
    }
    // Every file made here has the same bytes, so two programs can be told apart only by which
    // file they are, not by their content.
    fs::path program(const std::string& name) const {
        const fs::path path = root_ / "bin" / name;
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    fs::path process() const { return root_ / "proc" / "4242"; }
    // The process runs this file.
    void runs(const fs::path& executable) const {
        const fs::path link = process() / "exe";
        // Creating a symlink fails where one already exists, so the link from an earlier case has
        // to go first. Removing a missing file is no error.
        fs::remove(link);
        fs::create_symlink(executable, link);
    }
    // The process runs in this application's Flatpak; in none for null.
    void in_flatpak(const char* application) const {
        const fs::path info = process() / "root" / ".flatpak-info";
        // Removed first so that a null application really means no sandbox, even after a case that
        // had one.
        fs::remove(info);
        if (application) std::ofstream(info) << "[Application]\nname=" << application << "\n";
    }
    // One of the process's own files (its environment, its control group).
    void process_file(const std::string& name, const std::string& text) const {
        // Opening the file empties it, so an empty text wipes what the previous case wrote. Binary
        // mode fits the environment, which contains null bytes.
        std::ofstream(process() / name, std::ios::binary) << text;
    }
    // An environment that says a launcher started the entry `name` as the
    // process `launched_pid`.
    std::string launched(const std::string& name, std::int32_t launched_pid) const {
        // Variables end in a null byte, as in the kernel's environ file. The byte is appended as a
        // one-character string because a literal would be cut off at it. Child processes inherit
        // both variables, so only a number equal to the process's own shows that the launcher
        // started this very process.
        const std::string file = (root_ / "system" / (name + ".desktop")).string();
        return "GIO_LAUNCHED_DESKTOP_FILE=" + file + std::string(1, '\0') +
               "GIO_LAUNCHED_DESKTOP_FILE_PID=" + std::to_string(launched_pid) + std::string(1, '\0');
    }
    // The user folder comes before the system one, and the language list C selects the
    // untranslated names.
    ApplicationIndex index(ApplicationIndex::Limits limits = {}) const {
        return ApplicationIndex({root_ / "user", root_ / "system"}, {"C"}, limits);
    }
    // Leaves the claims order and the bus names at their defaults; tests about the order of
    // sources call describe_front_application directly.
    FrontApplication describe(ApplicationIndex& applications, const WindowClaims& claims) const {
        return describe_front_application(applications, pid, claims, sources_);
    }

    // Members are initialized in the order they are declared, so the folder must stay above root_,
    // which reads its path.
    const linux_test::TestFolder folder_{"foveal-front"};
    const fs::path root_ = folder_.path();
    FrontSources sources_;
};

TEST_F(Front, TakesItsIdAndNameFromTheFirstMatchingEntry) {
    entry("system", "org.example.Notes", "Name=Notes\nStartupWMClass=Notes\nExec=notes\n");
    runs(program("notes"));
    auto applications = index();
    // The claims are the application id, here absent, and then two window class names. The entry
    // matches through its StartupWMClass.
    const auto front = describe(applications, {std::nullopt, "notes", "Notes"});
    EXPECT_EQ(front.pid, pid);
    EXPECT_EQ(front.id, "org.example.Notes");
    EXPECT_EQ(front.name, "Notes");
    EXPECT_EQ(front.executable, (root_ / "bin" / "notes").string());
    EXPECT_EQ(front.entry_location, (root_ / "system" / "org.example.Notes.desktop").string());
    EXPECT_TRUE(front.url_schemes.empty());
    // Only the content application's program is checked.
    EXPECT_FALSE(front.runs_entry_program);

    // No entry matches, so there is no id or location, and the name falls back to the last claim
    // even though the process still runs notes.
    const auto unknown = describe(applications, {std::nullopt, "xterm", "XTerm"});
    EXPECT_EQ(unknown.id, std::nullopt);
    EXPECT_EQ(unknown.name, "XTerm");
    EXPECT_EQ(unknown.entry_location, std::nullopt);
}

// A web application's launcher that claims the browser's window class and
// sorts first names the window, and the browser's entry still makes it a
// browser's.
TEST_F(Front, SchemesComeFromEveryMatchingEntry) {
    entry("system", "a-mail", "Name=Mail\nStartupWMClass=Chromium\nMimeType=x-scheme-handler/mailto;\n");
    entry("system", "chromium",
          "Name=Chromium\nStartupWMClass=Chromium\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
    entry("system", "zz-viewer", "Name=Viewer\nStartupWMClass=Viewer\n");
    auto applications = index();
    // Both a-mail and chromium match the class. The first gives the id and name, while the schemes
    // of both are joined in entry order: mailto, then http and https.
    const auto front = describe(applications, {std::nullopt, "chromium", "Chromium"});
    EXPECT_EQ(front.id, "a-mail");
    EXPECT_EQ(front.name, "Mail");
    EXPECT_EQ(front.url_schemes, (std::vector<std::string>{"mailto", "http", "https"}));
    EXPECT_EQ(running_application(front)->url_schemes(), front.url_schemes);
    EXPECT_TRUE(describe(applications, {std::nullopt, "viewer", "Viewer"}).url_schemes.empty());
}

// While the index cannot be complete, an entry not read could be the
// browser's: every window counts as one that declares https.
TEST_F(Front, AnIncompleteIndexMakesEveryWindowABrowsers) {
    for (int i = 0; i < 5; ++i) entry("user", "filler" + std::to_string(i), "Name=Filler\n");
    entry("system", "org.example.Notes", "Name=Notes\nStartupWMClass=Notes\n");
    // The user folder holds five entries and the limit is three, so that folder is cut short. The
    // system folder has just one entry, which is still read, and so Notes keeps its id.
    auto applications = index({.entries_per_directory = 3});
    const auto known = describe(applications, {std::nullopt, "notes", "Notes"});
    EXPECT_EQ(known.id, "org.example.Notes");
    // Notes declares no schemes itself; https comes only from the index being incomplete.
    EXPECT_EQ(known.url_schemes, std::vector<std::string>{"https"});
    EXPECT_EQ(known.entry_location, (root_ / "system" / "org.example.Notes.desktop").string());
    const auto unknown = describe(applications, {std::nullopt, "xterm", "XTerm"});
    EXPECT_EQ(unknown.id, std::nullopt);
    EXPECT_EQ(unknown.url_schemes, std::vector<std::string>{"https"});
    // With no entry to point to, the location is the folder that was cut short. It must be set,
    // because running_application drops schemes that have no location.
    EXPECT_EQ(unknown.entry_location, (root_ / "user").string());
    EXPECT_EQ(running_application(unknown)->url_schemes(), std::vector<std::string>{"https"});
    // Schemes that no entry's location vouches for are none.
    auto unlocated = unknown;
    unlocated.entry_location.reset();
    EXPECT_TRUE(running_application(unlocated)->url_schemes().empty());
}

// The editor's id opens the content gate only for a process that runs the
// program the editor's entry names.
TEST_F(Front, TheEditorsTextNeedsTheEditorsProgram) {
    const auto editor = program("gnome-text-editor");
    const auto impostor = program("python3");
    struct Case {
        const char* what;
        std::string keys;
        WindowClaims claims;
        fs::path runs;
        // Null means the process runs in no Flatpak.
        const char* flatpak;
        bool permitted;
    };
    // The id is the editor's, but the class names belong to a Python program, as when a script
    // sets its own application id.
    const WindowClaims by_id{std::string(editor_id), "notes_app.py", "Notes_app.py"};
    // Outside a sandbox the program found through TryExec or Exec must be the file the process
    // runs. That is why python3 passes when TryExec names it and fails when only Exec names the
    // editor. In a Flatpak the sandbox's id decides instead: the editor's passes although the
    // process runs python3, and another's fails although the process runs the editor's file.
    const Case cases[] = {
        {"the editor, by its application id", "Exec=gnome-text-editor %U\n", by_id, editor, nullptr, true},
        {"the editor, by its absolute Exec", "Exec=" + editor.string() + " %U\n", by_id, editor, nullptr, true},
        {"TryExec before Exec", "TryExec=python3\nExec=gnome-text-editor\n", by_id, impostor, nullptr, true},
        {"another program claiming the editor's application id", "Exec=gnome-text-editor %U\n", by_id, impostor,
         nullptr, false},
        {"an entry named for the editor claiming another program's class",
         "Exec=gnome-text-editor\nStartupWMClass=Sketch\n",
         {std::nullopt, "sketch", "Sketch"},
         impostor,
         nullptr,
         false},
        {"a program found nowhere on the path", "Exec=text-editor-elsewhere\n", by_id, editor, nullptr, false},
        {"an entry that names no program", "Name=No program\n", by_id, editor, nullptr, false},
        {"the editor's Flatpak", "Exec=/usr/bin/flatpak run org.gnome.TextEditor\n", by_id, impostor,
         "org.gnome.TextEditor", true},
        {"another Flatpak claiming the editor's id", "Exec=gnome-text-editor\n", by_id, editor, "org.example.Sketch",
         false},
    };
    // The entry, the exe link and the sandbox file are all replaced in each round, so no case sees
    // the state of the one before.
    for (const auto& c : cases) {
        fs::remove(root_ / "system" / "org.gnome.TextEditor.desktop");
        entry("system", std::string(editor_id), "Name=Text Editor\n" + c.keys);
        fs::last_write_time(root_ / "system", fs::last_write_time(root_ / "system") + std::chrono::seconds(5));
        runs(c.runs);
        in_flatpak(c.flatpak);
        auto applications = index();
        const auto front = describe(applications, c.claims);
        // The id stays what its source says: the sandbox's, else the entry's.
        EXPECT_EQ(front.id, c.flatpak ? c.flatpak : editor_id) << c.what;
        EXPECT_EQ(front.runs_entry_program, c.permitted) << c.what;
    }
}

// The same program under another name (a link on the path) is the same file.
TEST_F(Front, ALinkToTheProgramIsTheProgram) {
    const auto editor = program("gnome-text-editor");
    // Exec=text-editor is found in usr-bin and leads to bin/gnome-text-editor, the file that the
    // process's exe link names. Comparing paths or names would miss this match.
    fs::create_symlink(editor, root_ / "usr-bin" / "text-editor");
    entry("system", std::string(editor_id), "Exec=text-editor\n");
    runs(editor);
    auto applications = index();
    EXPECT_TRUE(describe(applications, {std::string(editor_id), std::nullopt, std::nullopt}).runs_entry_program);
    // Another copy of the same bytes is another program.
    fs::copy_file(editor, root_ / "usr-bin" / "copy");
    // The same index serves again: only the exe link has changed, and it is read anew at each
    // call.
    runs(root_ / "usr-bin" / "copy");
    EXPECT_FALSE(describe(applications, {std::string(editor_id), std::nullopt, std::nullopt}).runs_entry_program);
}

// Which source names the application, in order.
TEST_F(Front, TheProcessesOwnSourcesInTheirOrder) {
    entry("system", "org.example.Notes", "Name=Notes\nStartupWMClass=Notes\n");
    entry("system", "org.example.Launched", "Name=Launched\n");
    entry("system", "org.example.Unit", "Name=Unit\n");
    entry("system", "org.example.Term", "Name=Term\n");
    entry("system", "org.example.Surfer", "Name=Surfer\nStartupWMClass=Surfer\nMimeType=x-scheme-handler/https;\n");
    const std::string launcher = launched("org.example.Launched", pid);
    // Process 1 was the one launched, so the process under test merely inherited the variables.
    const std::string inherited = launched("org.example.Launched", 1);
    // Dropping the app-gnome- prefix and the -9 suffix leaves org.example.Unit. The number is not
    // compared with the process id, unlike the launcher's.
    const std::string unit = "0::/user.slice/app.slice/app-gnome-org.example.Unit-9.scope\n";
    // Has the same form, but no entry is called org.example.Gone, so the search must pass over it.
    const std::string unknown_unit = "0::/user.slice/app.slice/app-gnome-org.example.Gone-9.scope\n";
    const WindowClaims notes{std::nullopt, "notes", "Notes"};
    const WindowClaims nothing{std::nullopt, "python3", "Python3"};
    struct Case {
        const char* what;
        const char* flatpak;
        std::string cgroup;
        std::string environment;
        WindowClaims claims;
        ClaimsOrder order;
        std::optional<std::string> id;
        IdentitySource source;
    };
    // Several cases offer more than one usable source, so the expected id shows which ranks
    // higher. A Flatpak comes first in both orders. After it, window_first takes matching claims
    // before the unit, while process_first takes the unit, then the launcher's file, and the
    // claims only later.
    const Case cases[] = {
        {"X11: the window's claims first", nullptr, unit, launcher, notes, ClaimsOrder::window_first,
         "org.example.Notes", IdentitySource::window},
        {"X11: Flatpak before the window", "org.example.Flat", unit, launcher, notes, ClaimsOrder::window_first,
         "org.example.Flat", IdentitySource::flatpak},
        {"X11: the unit stands in for claims that match nothing", nullptr, unit, launcher, nothing,
         ClaimsOrder::window_first, "org.example.Unit", IdentitySource::systemd_unit},
        {"Wayland: the unit before the claims", nullptr, unit, launcher, notes, ClaimsOrder::process_first,
         "org.example.Unit", IdentitySource::systemd_unit},
        {"Wayland: Flatpak before the unit", "org.example.Flat", unit, launcher, notes, ClaimsOrder::process_first,
         "org.example.Flat", IdentitySource::flatpak},
        {"the launcher's file when the unit names no entry", nullptr, unknown_unit, launcher, notes,
         ClaimsOrder::process_first, "org.example.Launched", IdentitySource::launcher},
        {"an inherited launcher's file counts for nothing", nullptr, "", inherited, notes, ClaimsOrder::process_first,
         "org.example.Notes", IdentitySource::window},
        {"nothing at all: no id, the executable's name stands", nullptr, "", "", nothing, ClaimsOrder::process_first,
         std::nullopt, IdentitySource::none},
    };
    for (const auto& c : cases) {
        in_flatpak(c.flatpak);
        process_file("cgroup", c.cgroup);
        process_file("environ", c.environment);
        // A new index for each case keeps one lookup from depending on what an earlier one left
        // behind.
        auto applications = index();
        const auto front = describe_front_application(applications, pid, c.claims, sources_, c.order);
        EXPECT_EQ(front.id, c.id) << c.what;
        EXPECT_EQ(front.source, c.source) << c.what;
    }
}

// On Wayland, a process nothing else names is the application of the one
// entry whose Exec runs its executable, as a desktop shell takes it; its name
// is that entry's.
TEST_F(Front, OnWaylandTheEntryWhoseExecRunsTheExecutable) {
    const fs::path viewer = program("viewer");
    // Has the name and bytes of the first viewer. A bare "viewer" resolves to the one in bin, so
    // only an Exec with the full path reaches this one.
    const fs::path other_viewer = root_ / "usr-bin" / "viewer";
    std::ofstream(other_viewer) << "#!/bin/sh\n";
    fs::permissions(other_viewer, fs::perms::owner_all);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;  // id, keys
        std::optional<std::string> id;
    };
    const std::string absolute = "Exec=" + viewer.string() + " %u\n";
    // A single entry that runs the program without options wins over those that add options. If
    // there is none, a single entry with options is accepted. Two equals on either level are
    // ambiguous and give no id, as with --writer and --calc. Entries for which exec_program gives
    // nothing, such as a terminal application, are not candidates.
    const Case cases[] = {
        {"the one entry that runs it",
         {{"org.example.Viewer", "Name=Document Viewer\nExec=viewer %U\n"}},
         "org.example.Viewer"},
        {"named by its full path", {{"org.example.Viewer", "Name=Document Viewer\n" + absolute}}, "org.example.Viewer"},
        {"the one that runs it plainly, beside its settings",
         {{"org.example.Viewer", "Name=Document Viewer\nExec=viewer %U\n"},
          {"org.example.Viewer-settings", "Name=Viewer Settings\nExec=viewer --preferences\n"}},
         "org.example.Viewer"},
        {"one entry with options",
         {{"org.example.Viewer", "Name=Document Viewer\nExec=viewer --new-window\n"}},
         "org.example.Viewer"},
        {"two that run it plainly: either could be it",
         {{"org.example.Viewer", "Name=Document Viewer\nExec=viewer %U\n"},
          {"org.example.Other", "Name=Other\nExec=viewer\n"}},
         std::nullopt},
        {"several modes of one program",
         {{"org.example.Writer", "Name=Writer\nExec=viewer --writer %U\n"},
          {"org.example.Calc", "Name=Calc\nExec=viewer --calc %U\n"}},
         std::nullopt},
        {"another file of the same name",
         {{"org.example.Viewer", "Name=Document Viewer\nExec=" + other_viewer.string() + "\n"}},
         std::nullopt},
        {"an interpreter handed a script",
         {{"org.example.Viewer", "Name=Document Viewer\nExec=viewer main.py\n"}},
         std::nullopt},
        {"a terminal application",
         {{"org.example.Viewer", "Name=Document Viewer\nExec=viewer\nTerminal=true\n"}},
         std::nullopt},
        {"no entry runs it", {{"org.example.Notes", "Name=Notes\nExec=notes\n"}}, std::nullopt},
    };
    runs(viewer);
    // These names equal no whole id and no class in the cases above; org.example.Viewer is not
    // matched by its last part. The id can therefore come only from the executable.
    const WindowClaims nothing{std::nullopt, "viewer", "viewer"};
    for (const auto& c : cases) {
        // The folder is emptied because a leftover entry that runs the viewer would make the next
        // case ambiguous.
        fs::remove_all(root_ / "system");
        fs::create_directories(root_ / "system");
        for (const auto& [id, keys] : c.entries) entry("system", id, keys);
        auto applications = index();
        const auto front = describe_front_application(applications, pid, nothing, sources_, ClaimsOrder::process_first);
        EXPECT_EQ(front.id, c.id) << c.what;
        if (c.id) {
            EXPECT_EQ(front.source, IdentitySource::executable) << c.what;
            EXPECT_EQ(front.name, applications.by_id(*c.id)->name) << c.what;
        }
    }

    // Claims that name an entry come first; on X11 the executable names no entry.
    fs::remove_all(root_ / "system");
    fs::create_directories(root_ / "system");
    entry("system", "org.example.Viewer", "Name=Document Viewer\nExec=viewer %U\n");
    entry("system", "viewer", "Name=By its id\n");
    auto applications = index();
    // Both entries now fit, one by its id and one by its Exec, and the match by id is preferred.
    EXPECT_EQ(describe_front_application(applications, pid, nothing, sources_, ClaimsOrder::process_first).id,
              "viewer");
    // With the id match gone, only the Exec match is left. Under process_first it would be found,
    // as in the first case, so the empty result is due to window_first alone.
    fs::remove(root_ / "system" / "viewer.desktop");
    // The index is replaced, so the removed entry cannot be answered from the old one.
    applications = index();
    EXPECT_EQ(describe_front_application(applications, pid, nothing, sources_, ClaimsOrder::window_first).id,
              std::nullopt);
}

// A session-bus name the process owns names it when it is the id of an
// entry, KDE's "-PID" suffix dropped; the first such name in the order given.
TEST_F(Front, TheBusNameThatIsAnEntrysId) {
    entry("system", "org.xfce.mousepad", "Name=Mousepad\n");
    entry("system", "org.kde.konsole", "Name=Konsole\n");
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::optional<std::string> id;
    };
    // The suffix -4242 is dropped because it equals the process id, leaving org.kde.konsole; -17
    // stays, and no entry has that longer name. When two names fit, their order in the list
    // decides, not the order of the entries.
    const Case cases[] = {
        {"a GApplication's own id", {"org.xfce.mousepad"}, "org.xfce.mousepad"},
        {"KDE's id with the process's number", {"org.kde.konsole-4242"}, "org.kde.konsole"},
        {"another process's number is not stripped", {"org.kde.konsole-17"}, std::nullopt},
        {"a name no entry has, then one that has", {"org.gtk.Actions", "org.kde.konsole"}, "org.kde.konsole"},
        {"the first that names an entry", {"org.kde.konsole", "org.xfce.mousepad"}, "org.kde.konsole"},
        {"a unique name is no id", {":1.42"}, std::nullopt},
        {"ids are matched exactly", {"org.xfce.Mousepad"}, std::nullopt},
        {"no names", {}, std::nullopt},
    };
    auto applications = index();
    // bus_name_identity is called here without describe_front_application around it, so the test
    // refreshes the index itself before ids are looked up.
    applications.refresh();
    for (const auto& c : cases) {
        const auto identity = bus_name_identity(applications, pid, c.names);
        // Reduces the result to an optional id, so that a missing identity compares equal to the
        // empty expectation.
        EXPECT_EQ(identity ? std::optional(identity->id) : std::nullopt, c.id) << c.what;
        if (identity) {
            EXPECT_EQ(identity->source, IdentitySource::bus_name) << c.what;
        }
    }
}

// On Wayland the bus names come after the launcher's variable and before the
// accessible names; on X11 the window's claims that match come first.
TEST_F(Front, TheBusNamesPlaceAmongTheSources) {
    entry("system", "org.example.Notes", "Name=Notes\nStartupWMClass=Notes\n");
    entry("system", "org.example.Launched", "Name=Launched\n");
    entry("system", "org.example.Owned", "Name=Owned\n");
    const std::string launcher = launched("org.example.Launched", pid);
    const WindowClaims notes{std::nullopt, "notes", "Notes"};
    const WindowClaims nothing{std::nullopt, "python3", "python3"};
    // Every case is given this name, so the ones that expect another id show a source that ranks
    // above the bus.
    const std::vector<std::string> owned{"org.example.Owned"};
    struct Case {
        const char* what;
        std::string environment;
        WindowClaims claims;
        ClaimsOrder order;
        std::optional<std::string> id;
        IdentitySource source;
    };
    // In the second case the claims match Notes, yet the bus name wins; the fourth has the same
    // claims and environment, and window_first alone turns the result round.
    const Case cases[] = {
        {"Wayland: the launcher before the bus", launcher, notes, ClaimsOrder::process_first, "org.example.Launched",
         IdentitySource::launcher},
        {"Wayland: the bus before the accessible names", "", notes, ClaimsOrder::process_first, "org.example.Owned",
         IdentitySource::bus_name},
        {"Wayland: the bus for names that match nothing", "", nothing, ClaimsOrder::process_first, "org.example.Owned",
         IdentitySource::bus_name},
        {"X11: the window's claims", "", notes, ClaimsOrder::window_first, "org.example.Notes", IdentitySource::window},
    };
    for (const auto& c : cases) {
        // No control group or sandbox file is written in this test, so neither a unit nor a
        // Flatpak can name the process.
        process_file("environ", c.environment);
        auto applications = index();
        const auto front = describe_front_application(applications, pid, c.claims, sources_, c.order, owned);
        EXPECT_EQ(front.id, c.id) << c.what;
        EXPECT_EQ(front.source, c.source) << c.what;
        if (c.source == IdentitySource::bus_name) {
            // The name comes from the entry found through the bus, not from the window's claims.
            EXPECT_EQ(front.name, "Owned") << c.what;
        }
    }
}

// A browser started from a terminal runs in the terminal's unit: the unit
// names it, and the browser's entry, which its claims match, still makes it
// a browser's.
TEST_F(Front, ABrowserInAnotherApplicationsUnitIsABrowser) {
    entry("system", "org.example.Term", "Name=Term\n");
    entry("system", "org.example.Surfer", "Name=Surfer\nStartupWMClass=Surfer\nMimeType=x-scheme-handler/https;\n");
    // The process has no launcher variables or sandbox file, so the unit is the first source that
    // names an entry.
    process_file("cgroup", "0::/app.slice/app-gnome-org.example.Term-9.scope\n");
    auto applications = index();
    const auto front = describe_front_application(applications, pid, {std::nullopt, "surfer", "Surfer"}, sources_,
                                                  ClaimsOrder::process_first);
    EXPECT_EQ(front.id, "org.example.Term");
    // Term declares no schemes, so https can only come from Surfer, which the claims match.
    // Schemes are thus gathered from matching entries even when another source has settled the id.
    EXPECT_EQ(front.url_schemes, std::vector<std::string>{"https"});
}

}  // namespace
}  // namespace foveal::platform::linux_desktop

/*
 * Tests how an ApplicationIndex finds desktop entries in a list of applications folders and
 * matches windows to them. A test writes small .desktop files into its own folder tree under the
 * temporary directory, builds an index and calls refresh() before it asks by_id(), match() or
 * records(). The rescan test writes more files after a refresh() and calls it again to have them
 * seen. The size limit is checked on read_desktop_entry() itself, and the named pipe both through
 * the index and directly.
 */
#include "platform/linux/application_index.h"

#include <chrono>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glance::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

class Index : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps apart test programs that run at the same time, and the test name
        // keeps apart the tests within one process.
        root_ = fs::temp_directory_path() / ("glance-index-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown(), and its folder may come up again under a
        // reused process id. A path that does not exist is no error for remove_all().
        fs::remove_all(root_);
        user_ = root_ / "user" / "applications";
        system_ = root_ / "system" / "applications";
        fs::create_directories(user_);
        fs::create_directories(system_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    static std::string application(const std::string& name, const std::string& extra = "") {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + extra;
    }
    // Order matters: user_ comes before system_, so its entries win when both hold the same id.
    // SetUp() does not create "missing", so an index built here also has to cope with a folder
    // that is absent. The locale list is just "C", which keeps names independent of the machine's
    // language.
    ApplicationIndex index() const { return ApplicationIndex({user_, system_, root_ / "missing"}, {"C"}); }

    fs::path root_;
    fs::path user_;
    fs::path system_;
};

// A folder below the applications folder becomes part of the id, joined by a dash:
// kde/org.example.Term.desktop is kde-org.example.Term, and the bare file name finds nothing.
TEST_F(Index, FindsEntriesByIdAcrossFolders) {
    write(system_ / "org.example.Notes.desktop", application("Notes"));
    write(system_ / "kde" / "org.example.Term.desktop", application("Term"));
    auto applications = index();
    applications.refresh();
    const auto* notes = applications.by_id("org.example.Notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->name, "Notes");
    EXPECT_EQ(notes->path, (system_ / "org.example.Notes.desktop").string());
    const auto* term = applications.by_id("kde-org.example.Term");
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(term->name, "Term");
    EXPECT_EQ(applications.by_id("org.example.Term"), nullptr);
}

// The id decides what is hidden, not the name. The user's notes entry replaces the system's, and a
// user entry with Hidden=true still takes its id, so "gone" is not found although the system
// folder has a visible one.
TEST_F(Index, TheUserFolderHidesTheSystemOne) {
    write(system_ / "notes.desktop", application("System Notes"));
    write(user_ / "notes.desktop", application("My Notes"));
    write(system_ / "gone.desktop", application("Gone"));
    write(user_ / "gone.desktop", application("Gone", "Hidden=true\n"));
    auto applications = index();
    applications.refresh();
    ASSERT_NE(applications.by_id("notes"), nullptr);
    EXPECT_EQ(applications.by_id("notes")->name, "My Notes");
    EXPECT_EQ(applications.by_id("gone"), nullptr);
}

// Both conditions count: link.desktop has the right suffix but the wrong Type, notes.txt has valid
// contents but the wrong suffix.
TEST_F(Index, SkipsWhatIsNoApplication) {
    write(system_ / "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\n");
    write(system_ / "notes.txt", application("Text"));
    auto applications = index();
    applications.refresh();
    EXPECT_TRUE(applications.records().empty());
}

// The values given to match() are application id, instance name and class name. notes.desktop fits
// this window twice, by its file id and by StartupWMClass=Notes, and still loses to the entry the
// application id names.
TEST_F(Index, MatchesTheApplicationIdFirst) {
    write(system_ / "org.example.Notes.desktop", application("Notes"));
    write(system_ / "notes.desktop", application("Other", "StartupWMClass=Notes\n"));
    auto applications = index();
    applications.refresh();
    const auto* record = applications.match({"org.example.Notes", "notes", "Notes"});
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->id, "org.example.Notes");
}

TEST_F(Index, MatchesTheWindowClassAgainstStartupWMClass) {
    write(system_ / "a-editor.desktop", application("Editor", "StartupWMClass=Sketchpad\n"));
    write(system_ / "sketchpad.desktop", application("Other"));
    auto applications = index();
    applications.refresh();
    const auto* record = applications.match({std::nullopt, "sketchpad", "Sketchpad"});
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->id, "a-editor");
    // An application id that names no entry is passed over.
    record = applications.match({"org.example.Unknown", "sketchpad", "Sketchpad"});
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->id, "a-editor");
}

// The order desktop shells use: the instance name before the class name,
// and any StartupWMClass before any file id.
TEST_F(Index, TheInstanceNameComesBeforeTheClassName) {
    write(system_ / "chromium.desktop", application("Chromium", "StartupWMClass=Chromium\n"));
    write(system_ / "mail-app.desktop", application("Mail", "StartupWMClass=crx_mail\n"));
    write(system_ / "crx_chat.desktop", application("Chat"));
    write(system_ / "Term.desktop", application("Term by file"));
    write(system_ / "z-term.desktop", application("Term by class", "StartupWMClass=Term\n"));
    auto applications = index();
    applications.refresh();
    struct Case {
        const char* instance;
        const char* klass;
        const char* id;
    };
    const Case cases[] = {
        {"crx_mail", "Chromium", "mail-app"},  // StartupWMClass, by instance
        {"chromium", "Chromium", "chromium"},  // StartupWMClass, by class
        {"crx_chat", "Chromium", "chromium"},  // a StartupWMClass before a file id
        {"crx_chat", "Other", "crx_chat"},     // file id, by instance
        {"term", "Term", "z-term"},            // StartupWMClass before a file id that differs in case
    };
    for (const auto& c : cases) {
        const auto* record = applications.match({std::nullopt, c.instance, c.klass});
        ASSERT_NE(record, nullptr) << c.instance;
        EXPECT_EQ(record->id, c.id) << c.instance << " " << c.klass;
    }
}

TEST_F(Index, MatchesTheWindowClassAgainstFileIds) {
    write(system_ / "firefox-esr.desktop", application("Firefox ESR"));
    write(system_ / "Gimp.desktop", application("GIMP"));
    auto applications = index();
    applications.refresh();
    const auto* exact = applications.match({std::nullopt, "firefox-esr", "Firefox-esr"});
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->id, "firefox-esr");
    const auto* folded = applications.match({std::nullopt, "gimp-2.10", "gimp"});
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(folded->id, "Gimp");
    EXPECT_EQ(applications.match({std::nullopt, "xterm", "XTerm"}), nullptr);
    EXPECT_EQ(applications.match({}), nullptr);
}

TEST_F(Index, RescansWhenAFolderChanges) {
    auto applications = index();
    applications.refresh();
    EXPECT_EQ(applications.by_id("late"), nullptr);
    write(system_ / "late.desktop", application("Late"));
    // A folder's time stamp may not move within the file system's resolution;
    // setting it makes the change visible however fast the test runs.
    fs::last_write_time(system_, fs::last_write_time(system_) + std::chrono::seconds(5));
    applications.refresh();
    ASSERT_NE(applications.by_id("late"), nullptr);

    // This folder was absent at the earlier refresh() calls, so its appearing is itself the change
    // and no time stamp has to be moved.
    fs::create_directories(root_ / "missing");
    write(root_ / "missing" / "new.desktop", application("New"));
    applications.refresh();
    EXPECT_NE(applications.by_id("new"), nullptr);
}

TEST_F(Index, ReadsAtMostTheSizeLimit) {
    // The Comment value alone is as long as the limit, so StartupWMClass lies beyond it and is cut
    // off, while Name near the start is still read. An oversized file thus gives a partial entry
    // here, an absent one gives none.
    std::string big = application("Big") + "Comment=" + std::string(desktop_entry_size_limit, 'x') + "\nStartupWMClass=Big\n";
    write(system_ / "big.desktop", big);
    const auto entry = read_desktop_entry(system_ / "big.desktop");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->string("Name"), "Big");
    EXPECT_FALSE(entry->raw("StartupWMClass"));
    EXPECT_FALSE(read_desktop_entry(system_ / "absent.desktop"));
}

// A named pipe called *.desktop is no entry: opening it for reading would wait
// for a writer that never comes.
TEST_F(Index, ANamedPipeIsNeverWaitedOn) {
    write(user_ / "notes.desktop", application("Notes"));
    const fs::path pipe = user_ / "pipe.desktop";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto applications = index();
    auto scan = std::async(std::launch::async, [&] {
        applications.refresh();
        return read_desktop_entry(pipe).has_value();
    });
    // A hang guard, not a measurement: a scan stuck on the pipe is released
    // by opening its other end, so that the test ends either way.
    const bool finished = scan.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    for (int attempt = 0; !finished && attempt < 2; ++attempt) {
        // With O_NONBLOCK this open() fails at once when nobody has the pipe open for reading, so
        // the guard itself cannot hang. Two attempts are made because refresh() and
        // read_desktop_entry() could each be stuck once.
        const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) close(writer);
        scan.wait_for(std::chrono::seconds(5));
    }
    scan.wait();
    ASSERT_TRUE(finished) << "the scan waited on the named pipe";
    EXPECT_FALSE(scan.get());
    EXPECT_NE(applications.by_id("notes"), nullptr);
    EXPECT_EQ(applications.by_id("pipe"), nullptr);
}

}  // namespace
}  // namespace glance::platform::linux_desktop

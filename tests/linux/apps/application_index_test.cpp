/*
 * Runs the application index over real desktop entry files in a test folder. A test writes
 * entries, calls refresh() and then asks by id or by a window's names, since the index answers
 * from what the last refresh read. Later refreshes go by the time stamps of folders, so tests that
 * change a folder also move its stamp on. Beyond lookup, the tests pin down which folder wins, in
 * what order matches come, when the index calls itself incomplete and how many entries it reads
 * again.
 */
#include "platform/linux/apps/application_index.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <future>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_folder.h"

namespace foveal::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for every test, so no entries or folders carry over from one to
// the next.
class Index : public ::testing::Test {
protected:
    // Only the user and system folders are made. The index is also given a third, "missing", which
    // stays absent unless a test creates it.
    void SetUp() override {
        user_ = root_ / "user" / "applications";
        system_ = root_ / "system" / "applications";
        fs::create_directories(user_);
        fs::create_directories(system_);
    }

    static void write(const fs::path& path, const std::string& text) {
        // Lets a test write into a folder below, such as "kde", without making it first.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    static std::string application(const std::string& name, const std::string& extra = "") {
        // The extra text lands in the same group, right after the name, so each line in it must
        // bring its own line feed.
        return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + extra;
    }
    // The order of the folders is their precedence: an id found in the user's folder hides the
    // same id in the system's.
    ApplicationIndex index() const { return ApplicationIndex({user_, system_, root_ / "missing"}, {"C"}); }
    ApplicationIndex index(ApplicationIndex::Limits limits) const {
        return ApplicationIndex({user_, system_, root_ / "missing"}, {"C"}, limits);
    }
    // Keeps the order of the records, so that a comparison also checks the ranking of the matches.
    static std::vector<std::string> ids(const std::vector<const ApplicationRecord*>& records) {
        std::vector<std::string> out;
        for (const auto* record : records) out.push_back(record->id);
        return out;
    }
    // A folder's time stamp may not move within the file system's
    // resolution; moving it on makes a change visible however fast the test
    // runs.
    static void touch(const fs::path& folder) {
        // Adds to the folder's present stamp rather than to the clock, so a second touch moves it
        // on again.
        fs::last_write_time(folder, fs::last_write_time(folder) + std::chrono::seconds(5));
    }

    // Must stay above root_: members are initialised in the order they are declared, and root_ is
    // taken from this one.
    const linux_test::TestFolder folder_{"foveal-index"};
    const fs::path root_ = folder_.path();
    fs::path user_;
    fs::path system_;
};

TEST_F(Index, FindsEntriesByIdAcrossFolders) {
    write(system_ / "org.example.Notes.desktop", application("Notes"));
    write(system_ / "kde" / "org.example.Term.desktop", application("Term"));
    auto applications = index();
    applications.refresh();
    const auto* notes = applications.by_id("org.example.Notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->name, "Notes");
    EXPECT_EQ(notes->path, (system_ / "org.example.Notes.desktop").string());
    // The id is the path below the applications folder with slashes turned into dashes and the
    // suffix dropped: kde/org.example.Term.desktop becomes "kde-org.example.Term". The bare file
    // name, tried last, finds nothing.
    const auto* term = applications.by_id("kde-org.example.Term");
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(term->name, "Term");
    EXPECT_EQ(applications.by_id("org.example.Term"), nullptr);
}

TEST_F(Index, TheUserFolderHidesTheSystemOne) {
    write(system_ / "notes.desktop", application("System Notes"));
    write(user_ / "notes.desktop", application("My Notes"));
    write(system_ / "gone.desktop", application("Gone"));
    // A hidden entry still claims its id. The lookup below gives nothing rather than falling back
    // to the system's "Gone".
    write(user_ / "gone.desktop", application("Gone", "Hidden=true\n"));
    auto applications = index();
    applications.refresh();
    ASSERT_NE(applications.by_id("notes"), nullptr);
    EXPECT_EQ(applications.by_id("notes")->name, "My Notes");
    EXPECT_EQ(applications.by_id("gone"), nullptr);
}

TEST_F(Index, SkipsWhatIsNoApplication) {
    // Each file fails one test only: this one has the right suffix but the wrong type, the next a
    // valid entry under the wrong suffix.
    write(system_ / "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\n");
    write(system_ / "notes.txt", application("Text"));
    auto applications = index();
    applications.refresh();
    EXPECT_TRUE(applications.records().empty());
}

TEST_F(Index, MatchesTheApplicationIdFirst) {
    write(system_ / "org.example.Notes.desktop", application("Notes"));
    // Fits the window twice, by its file id and by its StartupWMClass, and still loses to the
    // entry named by the application id.
    write(system_ / "notes.desktop", application("Other", "StartupWMClass=Notes\n"));
    auto applications = index();
    applications.refresh();
    const auto* record = applications.match({"org.example.Notes", "notes", "Notes"});
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->id, "org.example.Notes");
}

TEST_F(Index, MatchesTheWindowClassAgainstStartupWMClass) {
    write(system_ / "a-editor.desktop", application("Editor", "StartupWMClass=Sketchpad\n"));
    // Its file id equals the instance name exactly, yet the other entry wins because a
    // StartupWMClass counts before a file id.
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
    // In the third case no StartupWMClass is "crx_chat", so the class name is tried next and finds
    // chromium, although crx_chat.desktop exists. With the class "Other" nothing claims the
    // window, and the file id gets its turn.
    const Case cases[] = {
        {"crx_mail", "Chromium", "mail-app"},  // StartupWMClass, by instance
        {"chromium", "Chromium", "chromium"},  // StartupWMClass, by class
        {"crx_chat", "Chromium", "chromium"},  // a StartupWMClass before a file id
        {"crx_chat", "Other", "crx_chat"},     // file id, by instance
        {"term", "Term", "z-term"},            // StartupWMClass before a file id that differs in case
    };
    for (const auto& c : cases) {
        const auto* record = applications.match({std::nullopt, c.instance, c.klass});
        // Asserts rather than expects, because the next line reads through the pointer.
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
    // The instance name "gimp-2.10" fits no file, so the class name decides, and "gimp" finds
    // "Gimp" with case ignored.
    const auto* folded = applications.match({std::nullopt, "gimp-2.10", "gimp"});
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(folded->id, "Gimp");
    EXPECT_EQ(applications.match({std::nullopt, "xterm", "XTerm"}), nullptr);
    // A window that gives no names at all matches nothing, rather than the first entry.
    EXPECT_EQ(applications.match({}), nullptr);
}

TEST_F(Index, RescansWhenAFolderChanges) {
    auto applications = index();
    applications.refresh();
    EXPECT_EQ(applications.by_id("late"), nullptr);
    write(system_ / "late.desktop", application("Late"));
    // Without this the new file might leave the folder's stamp looking unchanged, and the refresh
    // would rightly skip it.
    touch(system_);
    applications.refresh();
    ASSERT_NE(applications.by_id("late"), nullptr);

    // No touch is needed here: a folder that was absent at the last refresh and now exists is a
    // change in itself.
    fs::create_directories(root_ / "missing");
    write(root_ / "missing" / "new.desktop", application("New"));
    applications.refresh();
    EXPECT_NE(applications.by_id("new"), nullptr);
}

TEST_F(Index, ReadsAtMostTheSizeLimit) {
    // The comment's value alone is as long as the limit, so the name falls inside the part that is
    // read and StartupWMClass beyond it.
    std::string big =
        application("Big") + "Comment=" + std::string(desktop_entry_size_limit, 'x') + "\nStartupWMClass=Big\n";
    write(system_ / "big.desktop", big);
    const auto entry = read_desktop_entry(system_ / "big.desktop");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->string("Name"), "Big");
    // The reader gives what it found before the limit instead of refusing the file, so a key past
    // the limit looks just like one that was never there.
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
    // Runs on another thread so that this one can notice a hang. Both the index's scan and a
    // direct read of the pipe are tried.
    auto scan = std::async(std::launch::async, [&] {
        applications.refresh();
        return read_desktop_entry(pipe).has_value();
    });
    // A hang guard, not a measurement: a scan stuck on the pipe is released
    // by opening its other end, so that the test ends either way.
    const bool finished = scan.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Two rounds, because the scan has two places to get stuck: the refresh and the direct read.
    for (int attempt = 0; !finished && attempt < 2; ++attempt) {
        // Opening a pipe for writing without blocking succeeds only if a reader has it open or is
        // waiting to. Closing it again then gives that reader an end of file.
        const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) close(writer);
        scan.wait_for(std::chrono::seconds(5));
    }
    // The scan uses the index by reference, so it must be over before the index is read below or
    // destroyed.
    scan.wait();
    ASSERT_TRUE(finished) << "the scan waited on the named pipe";
    EXPECT_FALSE(scan.get());
    EXPECT_NE(applications.by_id("notes"), nullptr);
    EXPECT_EQ(applications.by_id("pipe"), nullptr);
}

// A window may match several entries: a browser's, and a web application's
// launcher that claims the browser's window class.
TEST_F(Index, AllMatchingEntriesAreFound) {
    write(system_ / "a-mail.desktop", application("Mail", "StartupWMClass=Chromium\n"));
    write(system_ / "chromium.desktop",
          application("Chromium", "StartupWMClass=Chromium\nMimeType=x-scheme-handler/https;\n"));
    // Differs from the system's file in case only, so it is an id of its own and hides nothing.
    write(user_ / "Chromium.desktop", application("Chromium by id"));
    write(system_ / "org.example.Chat.desktop", application("Chat", "StartupWMClass=crx_chat\n"));
    auto applications = index();
    applications.refresh();
    // The two entries with a fitting StartupWMClass come first, then the one that fits by file id,
    // though it lies in the user's folder. The entry "chromium" fits both ways and is listed once.
    EXPECT_EQ(ids(applications.matches({std::nullopt, "chromium", "Chromium"})),
              (std::vector<std::string>{"a-mail", "chromium", "Chromium"}));
    // The entry named by the application id leads. It also fits through its StartupWMClass and is
    // still listed once.
    EXPECT_EQ(ids(applications.matches({"org.example.Chat", "crx_chat", "Chromium"})),
              (std::vector<std::string>{"org.example.Chat", "a-mail", "chromium", "Chromium"}));
    EXPECT_EQ(applications.match({std::nullopt, "chromium", "Chromium"})->id, "a-mail");
    // match() gives just the first of the matches, here one without schemes. The https of the
    // second shows up only to a caller that looks at all of them.
    EXPECT_EQ(applications.match({std::nullopt, "chromium", "Chromium"})->url_schemes, std::vector<std::string>{});
    EXPECT_EQ(applications.by_id("chromium")->url_schemes, std::vector<std::string>{"https"});
    EXPECT_TRUE(applications.matches({std::nullopt, "xterm", "XTerm"}).empty());
}

// A crowded folder keeps its surplus out, and only its own: the entries of
// the other folders are all there, and the index says it is not complete.
TEST_F(Index, ACrowdedFolderHidesNoOtherFolder) {
    for (int i = 0; i < 30; ++i) write(user_ / ("filler" + std::to_string(i) + ".desktop"), application("Filler"));
    write(system_ / "org.example.Surfer.desktop",
          application("Surfer", "StartupWMClass=Surfer\nMimeType=x-scheme-handler/https;\n"));
    // 20 of the 30 fillers are kept, and the system's one entry makes 21. A limit shared between
    // the folders would have left no room for it.
    auto applications = index({.entries_per_directory = 20});
    applications.refresh();
    ASSERT_NE(applications.by_id("org.example.Surfer"), nullptr);
    EXPECT_EQ(applications.records().size(), 21u);
    EXPECT_FALSE(applications.complete());
    EXPECT_EQ(applications.incomplete_directory(), user_);

    // Room made: the surplus is read when its folder changes.
    for (int i = 0; i < 15; ++i) fs::remove(user_ / ("filler" + std::to_string(i) + ".desktop"));
    // 15 fillers are left, under the limit of 20, so all of them fit: with the system's entry that
    // makes 16.
    touch(user_);
    applications.refresh();
    EXPECT_TRUE(applications.complete());
    EXPECT_EQ(applications.records().size(), 16u);
}

// With the real limit: 20,000 entries in the user's folder leave the
// system's entries found.
TEST_F(Index, TwentyThousandUserEntriesHideNoSystemEntry) {
    const std::string filler = application("Filler");
    for (int i = 0; i < 20000; ++i) write(user_ / ("filler" + std::to_string(i) + ".desktop"), filler);
    write(system_ / "org.example.Surfer.desktop", application("Surfer", "MimeType=x-scheme-handler/https;\n"));
    auto applications = index();
    applications.refresh();
    EXPECT_NE(applications.by_id("org.example.Surfer"), nullptr);
    // Exactly at the limit the index is still complete; the one entry added next tips it over.
    EXPECT_TRUE(applications.complete());
    write(user_ / "one-more.desktop", filler);
    touch(user_);
    applications.refresh();
    EXPECT_NE(applications.by_id("org.example.Surfer"), nullptr);
    EXPECT_FALSE(applications.complete());
}

// Each case changes the system folder in one way and says whether the index may still call itself
// complete afterwards.
TEST_F(Index, WhatLeavesTheIndexIncomplete) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool complete;
    };
    const Case cases[] = {
        {"folders within the limits",
         [](const fs::path& d) { write(d / "a" / "b" / "c" / "deep.desktop", application("Deep")); }, true},
        {"a folder too deep",
         [](const fs::path& d) { write(d / "a" / "b" / "c" / "d" / "deeper.desktop", application("Deeper")); }, false},
        {"too many folders",
         [](const fs::path& d) {
             // Five folders against the limit of four set in the loop below.
             for (int i = 0; i < 5; ++i) fs::create_directories(d / std::to_string(i));
         },
         false},
        {"an entry too large",
         [](const fs::path& d) {
             write(d / "big.desktop",
                   application("Big") + "Comment=" + std::string(desktop_entry_size_limit, 'x') + "\n");
         },
         false},
        {"an entry at the size limit",
         [](const fs::path& d) {
             // Fills the file to the last byte: the head, then limit - head - 1 letters, then the
             // line feed add up to the limit exactly. One byte more would make it too large.
             const std::string head = application("Full") + "Comment=";
             write(d / "full.desktop", head + std::string(desktop_entry_size_limit - head.size() - 1, 'x') + "\n");
         },
         true},
        // A link back up holds nothing that was not seen.
        {"a folder linked to its parent", [](const fs::path& d) { fs::create_directory_symlink(d, d / "loop"); }, true},
    };
    for (const auto& c : cases) {
        // Starts each case from an empty folder, since what an earlier one left behind could make
        // this one incomplete.
        fs::remove_all(system_);
        fs::create_directories(system_);
        write(system_ / "notes.desktop", application("Notes"));
        c.make(system_);
        // Low enough for five folders to exceed, yet high enough for the three nested ones of the
        // first case.
        auto applications = index({.folders_per_directory = 4});
        applications.refresh();
        EXPECT_EQ(applications.complete(), c.complete) << c.what;
        // Being incomplete costs only what was left out: the entries within the limits are still
        // found.
        EXPECT_NE(applications.by_id("notes"), nullptr) << c.what;
        if (!c.complete) {
            EXPECT_EQ(applications.incomplete_directory(), system_) << c.what;
        }
    }
}

// An entry that cannot be read whole still takes its id from the folders
// after it: what they say of that id may not be what the user's says.
TEST_F(Index, AnUnreadableEntryHidesTheIdBelow) {
    // The name lies within the limit and could be read, but the index keeps no record of an entry
    // it saw only in part.
    write(user_ / "notes.desktop",
          application("Mine") + "Comment=" + std::string(desktop_entry_size_limit, 'x') + "\n");
    write(system_ / "notes.desktop", application("System Notes"));
    auto applications = index();
    applications.refresh();
    EXPECT_EQ(applications.by_id("notes"), nullptr);
    EXPECT_FALSE(applications.complete());
}

// A change in a folder reads only what changed in it.
TEST_F(Index, ReadsOnlyWhatChanged) {
    for (int i = 0; i < 50; ++i) write(system_ / ("app" + std::to_string(i) + ".desktop"), application("App"));
    write(system_ / "kde" / "term.desktop", application("Term"));
    auto applications = index();
    applications.refresh();
    // The 50 entries of the loop and the one in "kde".
    ASSERT_EQ(applications.entries_read(), 51u);
    std::size_t read = applications.entries_read();
    // Refreshes and gives the number of entries read since the last call, so each step below is
    // counted on its own.
    auto reads = [&] {
        applications.refresh();
        const auto now = applications.entries_read();
        const auto count = now - read;
        read = now;
        return count;
    };

    EXPECT_EQ(reads(), 0u) << "nothing changed";
    write(system_ / "new.desktop", application("New"));
    touch(system_);
    EXPECT_EQ(reads(), 1u) << "an entry added";
    EXPECT_NE(applications.by_id("new"), nullptr);

    // The listing alone shows that the file has gone, so its record is dropped without reading any
    // other.
    fs::remove(system_ / "app3.desktop");
    touch(system_);
    EXPECT_EQ(reads(), 0u) << "an entry removed";
    EXPECT_EQ(applications.by_id("app3"), nullptr);

    // Saved the way editors save: a new file renamed over the old one.
    write(system_ / "app4.desktop.tmp", application("App Four"));
    // The name stays the same but the file behind it is another, so comparing names alone would
    // miss the change and keep "App".
    fs::rename(system_ / "app4.desktop.tmp", system_ / "app4.desktop");
    touch(system_);
    EXPECT_EQ(reads(), 1u) << "an entry replaced";
    EXPECT_EQ(applications.by_id("app4")->name, "App Four");

    write(system_ / "kde" / "edit.desktop", application("Edit"));
    // Only the lower folder's stamp moves, so the index has to check each folder it knows, not
    // just the top one.
    touch(system_ / "kde");
    EXPECT_EQ(reads(), 1u) << "an entry added in a folder below";
    EXPECT_NE(applications.by_id("kde-edit"), nullptr);

    // The top folder changes because it gains a folder. The entries already known there are not
    // read again, only the one inside the new folder.
    write(system_ / "games" / "chess.desktop", application("Chess"));
    touch(system_);
    EXPECT_EQ(reads(), 1u) << "a folder added";
    EXPECT_NE(applications.by_id("games-chess"), nullptr);

    fs::remove_all(system_ / "kde");
    touch(system_);
    EXPECT_EQ(reads(), 0u) << "a folder removed";
    EXPECT_EQ(applications.by_id("kde-term"), nullptr);
    EXPECT_EQ(applications.by_id("kde-edit"), nullptr);
    // Entries read at the start are still served after all these changes.
    EXPECT_NE(applications.by_id("app0"), nullptr);
}

// Written in place, an entry leaves its folder's time as it was; asked
// about, the index reads it again.
TEST_F(Index, RechecksEntriesWrittenInPlace) {
    write(system_ / "surfer.desktop", application("Surfer", "StartupWMClass=Surfer\n"));
    write(system_ / "other.desktop", application("Other"));
    auto applications = index();
    applications.refresh();
    auto found = applications.matches({std::nullopt, "surfer", "Surfer"});
    ASSERT_EQ(found.size(), 1u);
    // Nothing was written since the refresh, so the recheck reports no change.
    EXPECT_FALSE(applications.recheck(found));

    const auto folder_time = fs::last_write_time(system_);
    std::ofstream(system_ / "surfer.desktop", std::ios::app) << "MimeType=x-scheme-handler/https;\n";
    // Puts the stamp back in case it moved, so that the refresh that follows has nothing to go by.
    fs::last_write_time(system_, folder_time);
    applications.refresh();
    found = applications.matches({std::nullopt, "surfer", "Surfer"});
    // The refresh missed the new line, as it is meant to: it trusts the folder's stamp.
    EXPECT_TRUE(found.front()->url_schemes.empty());
    const auto read = applications.entries_read();
    EXPECT_TRUE(applications.recheck(found));
    // Only the entry asked about is read again, not its neighbour.
    EXPECT_EQ(applications.entries_read(), read + 1);
    // Matched again after the recheck, so that the test reads the current record and does not lean
    // on pointers from before it.
    found = applications.matches({std::nullopt, "surfer", "Surfer"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->url_schemes, std::vector<std::string>{"https"});
}

// A missing applications folder that appears later, and one that goes.
TEST_F(Index, FoldersComeAndGo) {
    auto applications = index();
    applications.refresh();
    fs::create_directories(root_ / "missing" / "sub");
    write(root_ / "missing" / "sub" / "new.desktop", application("New"));
    // The folder appears together with one below it, and a single refresh takes in both, which
    // gives the id "sub-new".
    applications.refresh();
    EXPECT_NE(applications.by_id("sub-new"), nullptr);
    fs::remove_all(root_ / "missing");
    applications.refresh();
    EXPECT_EQ(applications.by_id("sub-new"), nullptr);
    // An applications folder that is not there counts as empty, not as something left unread.
    EXPECT_TRUE(applications.complete());
}

}  // namespace
}  // namespace foveal::platform::linux_desktop

/*
 * Checks how desktop entry text becomes keys and values, and what the free functions then derive
 * from them: URL schemes, whether the entry counts as an application, and the program it starts.
 * The tests parse literal strings with DesktopEntry::parse and pass the result on, so no file is
 * read. Two functions answer for the program: entry_program takes TryExec or else the first word
 * of Exec, while exec_program looks at Exec alone and gives nothing for command lines that could
 * run something else.
 */
#include "platform/linux/apps/desktop_entry.h"

#include <gtest/gtest.h>

#include "platform/linux/linux_desktop.h"

namespace foveal::platform::linux_desktop {
namespace {

TEST(DesktopEntry, ReadsOnlyTheDesktopEntryGroup) {
    // Blanks around the equals sign and at the line's end are dropped, the first of two equal keys
    // wins, and a line without an equals sign is skipped without failing the parse.
    const auto entry = DesktopEntry::parse("# comment\n"
                                           "Name=Before any group\n"
                                           "[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name = Notes \n"
                                           "Name=Second value is ignored\n"
                                           "not a key value line\n"
                                           "[Desktop Action new-window]\n"
                                           "Name=New Window\n"
                                           "Exec=other\n");
    EXPECT_EQ(entry.string("Name"), "Notes");
    EXPECT_EQ(entry.string("Type"), "Application");
    // The only Exec stands in the action's group, so finding one here would mean that a later
    // group leaked in.
    EXPECT_FALSE(entry.raw("Exec"));
}

TEST(DesktopEntry, ASecondDesktopEntryGroupIsNotRead) {
    const auto entry = DesktopEntry::parse("[Desktop Entry]\nName=First\n[Other]\n[Desktop Entry]\nExec=late\n");
    EXPECT_EQ(entry.string("Name"), "First");
    EXPECT_FALSE(entry.raw("Exec"));
}

TEST(DesktopEntry, DecodesEscapesInStrings) {
    const auto entry = DesktopEntry::parse("[Desktop Entry]\nComment=a\\sb\\nc\\td\\\\e\\;f\\q\r\n");
    EXPECT_EQ(entry.string("Comment"), "a b\nc\td\\e;f\\q");
}

TEST(DesktopEntry, SplitsListsOnUnescapedSemicolons) {
    // The value is one;two\;three;;four\\;five. An escaped semicolon stays in its item, the empty
    // item between two semicolons is dropped, and after four the backslash itself is escaped, so
    // the semicolon behind it still separates.
    const auto entry = DesktopEntry::parse("[Desktop Entry]\nKeywords=one;two\\;three;;four\\\\;five\n");
    EXPECT_EQ(entry.list("Keywords"), (std::vector<std::string>{"one", "two;three", "four\\", "five"}));
    EXPECT_TRUE(entry.list("Missing").empty());
}

TEST(DesktopEntry, PicksTheBestLocalizedName) {
    const auto entry = DesktopEntry::parse("[Desktop Entry]\n"
                                           "Name=Notes\n"
                                           "Name[de]=Notizen\n"
                                           "Name[de_AT]=Notizen (AT)\n"
                                           "Name[sr@latin]=Beleske\n");
    const std::vector<std::string> austrian{"de_AT.UTF-8", "de_AT", "de", "C"};
    EXPECT_EQ(entry.localized("Name", austrian), "Notizen (AT)");
    // No key exists for de_CH, so the search moves down the list to de.
    const std::vector<std::string> swiss{"de_CH.UTF-8", "de_CH", "de", "C"};
    EXPECT_EQ(entry.localized("Name", swiss), "Notizen");
    // The list holds only sr_RS@latin, so the lookup itself must drop the country and keep the
    // modifier to reach Name[sr@latin].
    const std::vector<std::string> serbian{"sr_RS@latin"};
    EXPECT_EQ(entry.localized("Name", serbian), "Beleske");
    const std::vector<std::string> english{"en_US.UTF-8", "en_US", "en", "C"};
    EXPECT_EQ(entry.localized("Name", english), "Notes");
    // C stands for the untranslated value and ends the search: Name[de] exists, but de comes after
    // C and is not reached.
    const std::vector<std::string> plain{"C", "de"};
    EXPECT_EQ(entry.localized("Name", plain), "Notes");
}

TEST(DesktopEntry, BooleansAreExact) {
    const auto entry = DesktopEntry::parse("[Desktop Entry]\nHidden=true\nNoDisplay=True\nTerminal=false\n");
    EXPECT_EQ(entry.boolean("Hidden"), true);
    // "True" is neither value, so the result is empty; a caller can tell that apart from an
    // explicit false.
    EXPECT_EQ(entry.boolean("NoDisplay"), std::nullopt);
    EXPECT_EQ(entry.boolean("Terminal"), false);
}

TEST(DesktopEntry, UrlSchemesComeFromSchemeHandlerTypes) {
    // The type is matched without regard to case and the scheme comes out in lower case. A
    // repeated scheme is listed once, at its first place; an empty scheme is dropped, and so is
    // ftp, because its type only contains the handler prefix further in.
    const auto entry =
        DesktopEntry::parse("[Desktop Entry]\n"
                            "MimeType=text/html;x-scheme-handler/http;X-Scheme-Handler/HTTPS;x-scheme-handler/http;"
                            "x-scheme-handler/;application/x-scheme-handler/ftp;x-scheme-handler/mailto\n");
    EXPECT_EQ(url_schemes(entry), (std::vector<std::string>{"http", "https", "mailto"}));
}

TEST(DesktopEntry, NoSchemesWithoutSchemeHandlers) {
    EXPECT_TRUE(url_schemes(DesktopEntry::parse("[Desktop Entry]\nMimeType=text/plain;\n")).empty());
    EXPECT_TRUE(url_schemes(DesktopEntry::parse("[Desktop Entry]\nName=x\n")).empty());
}

TEST(DesktopEntry, OnlyVisibleApplicationsCount) {
    EXPECT_TRUE(describes_application(DesktopEntry::parse("[Desktop Entry]\nType=Application\n")));
    EXPECT_FALSE(describes_application(DesktopEntry::parse("[Desktop Entry]\nType=Link\n")));
    EXPECT_FALSE(describes_application(DesktopEntry::parse("[Desktop Entry]\nType=Application\nHidden=true\n")));
    // Without a group header the Type line is never read, so the entry has no type at all.
    EXPECT_FALSE(describes_application(DesktopEntry::parse("Type=Application\n")));
}

TEST(DesktopEntry, FileIdsJoinFoldersWithDashes) {
    EXPECT_EQ(desktop_file_id("org.gnome.TextEditor.desktop"), "org.gnome.TextEditor");
    EXPECT_EQ(desktop_file_id("kde4/konsole.desktop"), "kde4-konsole");
    // A leading slash adds no dash: /a/b/c.desktop gives a-b-c. The suffix must end the path and
    // have a name before it, or there is no id.
    EXPECT_EQ(desktop_file_id("/a/b/c.desktop"), "a-b-c");
    EXPECT_EQ(desktop_file_id("notes.desktop.bak"), std::nullopt);
    EXPECT_EQ(desktop_file_id(".desktop"), std::nullopt);
}

}  // namespace
}  // namespace foveal::platform::linux_desktop

namespace foveal::platform::linux_desktop {
namespace {

TEST(DesktopEntry, TheProgramIsTryExecElseExecsFirstWord) {
    struct Case {
        const char* keys;
        std::optional<std::string> program;
    };
    // An empty TryExec counts as absent and Exec is used. The case with q is decoded twice: string
    // escapes turn each \\" into \", then the quoting rules turn that into a plain quote, giving
    // /opt/a"q"/notes. An unclosed quote or an empty first word yields no program.
    const Case cases[] = {
        {"Exec=gnome-text-editor %U\n", "gnome-text-editor"},
        {"Exec=  /usr/bin/mousepad\n", "/usr/bin/mousepad"},
        {"TryExec=/opt/notes/bin/notes\nExec=notes-launcher %f\n", "/opt/notes/bin/notes"},
        {"TryExec=\nExec=notes\n", "notes"},
        {"Exec=\"/opt/My Notes/notes\" --new\n", "/opt/My Notes/notes"},
        {"Exec=\"/opt/a\\\\\"q\\\\\"/notes\"\n", "/opt/a\"q\"/notes"},
        {"Exec=\"/opt/unterminated\n", std::nullopt},
        {"Exec=\"\" notes\n", std::nullopt},
        {"Exec=\n", std::nullopt},
        {"Name=No program\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto entry = DesktopEntry::parse(std::string("[Desktop Entry]\n") + c.keys);
        EXPECT_EQ(entry_program(entry), c.program) << c.keys;
    }
}

TEST(DesktopEntry, ExecWordsAreSplitAtBlanksOutsideQuotes) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(exec_words("evince %U"), (Words{"evince", "%U"}));
    EXPECT_EQ(exec_words("  \"/opt/My Notes/notes\"\t--new  %f "), (Words{"/opt/My Notes/notes", "--new", "%f"}));
    // Within quotes a backslash before a quote or a dollar sign is removed. The dollar sign is
    // then plain text: $HOME is not expanded.
    EXPECT_EQ(exec_words("sh -c \"echo \\\"a b\\\" \\$HOME\""), (Words{"sh", "-c", "echo \"a b\" $HOME"}));
    // An empty line is a valid list of no words, unlike an unclosed quote, which gives no list.
    EXPECT_EQ(exec_words(""), Words{});
    EXPECT_EQ(exec_words("notes \"unterminated"), std::nullopt);
}

TEST(DesktopEntry, TheExecProgramIsOneThatRunsAsTheApplicationItself) {
    struct Case {
        const char* keys;
        std::optional<ExecProgram> program;
    };
    // The flag is true when nothing but known field codes follows the program, and false when
    // options do: mousepad --preferences gives false. A bare word, a lone dash or an unknown code
    // such as %x gives no program. In python3 -m notes the option alone would pass, but the word
    // after it does not.
    const Case cases[] = {
        {"Exec=evince %U\n", ExecProgram{"evince", true}},
        {"Exec=/usr/lib/firefox-esr/firefox-esr %u\n", ExecProgram{"/usr/lib/firefox-esr/firefox-esr", true}},
        {"Exec=konsole\n", ExecProgram{"konsole", true}},
        {"Exec=mousepad --preferences\n", ExecProgram{"mousepad", false}},
        {"Exec=libreoffice --writer %U\n", ExecProgram{"libreoffice", false}},
        {"Exec=\"/opt/My Notes/notes\" %F\n", ExecProgram{"/opt/My Notes/notes", true}},
        // TryExec says only whether the application is installed.
        {"TryExec=/usr/bin/python3\nExec=notes %f\n", ExecProgram{"notes", true}},
        // Programs that run another program named after them.
        {"Exec=python3 /usr/share/notes/main.py\n", std::nullopt},
        {"Exec=python3 -m notes\n", std::nullopt},
        {"Exec=env LANG=C notes\n", std::nullopt},
        {"Exec=flatpak run org.example.Notes\n", std::nullopt},
        // A terminal application's window is not its own.
        {"Exec=/usr/bin/python3.11\nTerminal=true\n", std::nullopt},
        {"Exec=vim %F\nTerminal=false\n", ExecProgram{"vim", true}},
        {"Exec=notes - %f\n", std::nullopt},
        {"Exec=notes %x\n", std::nullopt},
        {"Exec=\"\" %f\n", std::nullopt},
        {"Exec=\"notes\n", std::nullopt},
        {"Name=No program\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto entry = DesktopEntry::parse(std::string("[Desktop Entry]\n") + c.keys);
        EXPECT_EQ(exec_program(entry), c.program) << c.keys;
    }
}

}  // namespace
}  // namespace foveal::platform::linux_desktop

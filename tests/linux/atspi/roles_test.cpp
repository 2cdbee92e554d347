#include "platform/linux/atspi/roles.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

RoleFacts text(int role, bool editable, bool multi_line, bool single_line) {
    RoleFacts facts;
    facts.role = role;
    facts.states_known = true;
    facts.editable = editable;
    facts.multi_line = multi_line;
    facts.single_line = single_line;
    // An engaged but empty list means the attributes were read and there were none. Left unset,
    // they would count as unreadable and is_secure would answer true for ordinary text.
    facts.attributes.emplace();
    return facts;
}

// What the toolkits report of their documents and one-line entries, dumped
// from the running applications: only the text that says multi-line (and not
// single-line) is a text area.
TEST(Roles, OnlyMultiLineTextIsATextArea) {
    struct Reported {
        const char* what;
        int role;
        bool editable, multi_line, single_line;
        bool text_area;
    };
    const Reported reported[] = {
        {"GTK 3 text view (mousepad)", ATSPI_ROLE_TEXT, true, true, false, true},
        {"GTK 3 entry", ATSPI_ROLE_TEXT, true, false, true, false},
        {"GTK 3 password entry", ATSPI_ROLE_PASSWORD_TEXT, true, false, true, false},
        {"GTK 4 text view (GNOME Text Editor)", ATSPI_ROLE_TEXT, true, true, false, true},
        {"GTK 4 search entry (GNOME Text Editor)", ATSPI_ROLE_TEXT, true, false, false, false},
        {"Qt plain text edit", ATSPI_ROLE_TEXT, true, true, false, true},
        {"Qt line edit (Konsole's and KWrite's search)", ATSPI_ROLE_TEXT, true, false, false, false},
        {"KWrite's document (Qt 6)", ATSPI_ROLE_TEXT, true, true, false, true},
        {"Qt password line edit", ATSPI_ROLE_PASSWORD_TEXT, true, false, false, false},
        {"LibreOffice paragraph", ATSPI_ROLE_PARAGRAPH, true, true, false, true},
        {"LibreOffice document", ATSPI_ROLE_DOCUMENT_TEXT, true, false, false, false},
        {"an entry that says multi-line", ATSPI_ROLE_ENTRY, true, true, false, true},
        {"an entry that says single-line", ATSPI_ROLE_ENTRY, true, false, true, false},
        {"an entry that says neither", ATSPI_ROLE_ENTRY, true, false, false, false},
        {"text that says both", ATSPI_ROLE_TEXT, true, true, true, false},
        {"password text that says multi-line", ATSPI_ROLE_PASSWORD_TEXT, true, true, false, false},
        {"a read-only entry", ATSPI_ROLE_ENTRY, false, true, false, false},
    };
    for (const auto& toolkit : reported)
        EXPECT_EQ(is_text_area(text(toolkit.role, toolkit.editable, toolkit.multi_line, toolkit.single_line)),
                  toolkit.text_area)
            << toolkit.what;
}

TEST(Roles, ReadOnlyTextAndOtherObjectsAreNoTextArea) {
    EXPECT_FALSE(is_text_area(text(ATSPI_ROLE_TEXT, false, true, false)));
    EXPECT_FALSE(is_text_area(text(ATSPI_ROLE_FRAME, false, false, false)));
    EXPECT_FALSE(is_text_area(text(ATSPI_ROLE_PUSH_BUTTON, false, false, false)));
    EXPECT_FALSE(is_text_area(text(ATSPI_ROLE_TERMINAL, true, true, false)));
    EXPECT_FALSE(is_text_area(RoleFacts{}));
}

TEST(Roles, PasswordTextIsSecure) {
    EXPECT_TRUE(is_secure(text(ATSPI_ROLE_PASSWORD_TEXT, true, false, true)));
    EXPECT_FALSE(is_secure(text(ATSPI_ROLE_TEXT, true, true, false)));
    EXPECT_FALSE(is_secure(text(ATSPI_ROLE_ENTRY, true, false, true)));
}

TEST(Roles, AttributesThatSayPasswordMakeItSecure) {
    auto facts = text(ATSPI_ROLE_ENTRY, true, false, true);
    // The entry role is not secure by itself, so the verdict comes from the second pair, whose
    // value matches despite its capitals.
    facts.attributes =
        std::vector<std::pair<std::string, std::string>>{{"toolkit", "gtk"}, {"text-input-type", "PASSWORD"}};
    EXPECT_TRUE(is_secure(facts));
    facts.attributes = std::vector<std::pair<std::string, std::string>>{{"input-password", "1"}};
    EXPECT_TRUE(is_secure(facts));
}

TEST(Roles, WhatCannotBeReadCountsAsSecure) {
    RoleFacts unknown_role;
    EXPECT_TRUE(is_secure(unknown_role));
    auto no_states = text(ATSPI_ROLE_TEXT, true, true, false);
    // One unreadable fact is enough, though role and attributes are still known.
    no_states.states_known = false;
    EXPECT_TRUE(is_secure(no_states));
    auto no_attributes = text(ATSPI_ROLE_TEXT, true, true, false);
    no_attributes.attributes.reset();
    EXPECT_TRUE(is_secure(no_attributes));
    // A window is never mistaken for a text field.
    auto window = text(ATSPI_ROLE_FRAME, false, false, false);
    window.states_known = false;
    EXPECT_FALSE(is_secure(window));
}

}  // namespace
}  // namespace foveal::platform::linux_desktop

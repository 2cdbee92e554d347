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
        std::string_view name;
    };
    const Reported reported[] = {
        {"GTK 3 text view (mousepad)", ATSPI_ROLE_TEXT, true, true, false, text_area_role},
        {"GTK 3 entry", ATSPI_ROLE_TEXT, true, false, true, text_field_role},
        {"GTK 3 password entry", ATSPI_ROLE_PASSWORD_TEXT, true, false, true, text_field_role},
        {"GTK 4 text view (GNOME Text Editor)", ATSPI_ROLE_TEXT, true, true, false, text_area_role},
        {"GTK 4 search entry (GNOME Text Editor)", ATSPI_ROLE_TEXT, true, false, false, text_field_role},
        {"Qt plain text edit", ATSPI_ROLE_TEXT, true, true, false, text_area_role},
        {"Qt line edit (Konsole's and KWrite's search)", ATSPI_ROLE_TEXT, true, false, false, text_field_role},
        {"KWrite's document (Qt 6)", ATSPI_ROLE_TEXT, true, true, false, text_area_role},
        {"Qt password line edit", ATSPI_ROLE_PASSWORD_TEXT, true, false, false, text_field_role},
        {"LibreOffice paragraph", ATSPI_ROLE_PARAGRAPH, true, true, false, text_area_role},
        {"LibreOffice document", ATSPI_ROLE_DOCUMENT_TEXT, true, false, false, text_field_role},
        {"an entry that says multi-line", ATSPI_ROLE_ENTRY, true, true, false, text_area_role},
        {"an entry that says single-line", ATSPI_ROLE_ENTRY, true, false, true, text_field_role},
        {"an entry that says neither", ATSPI_ROLE_ENTRY, true, false, false, text_field_role},
        {"text that says both", ATSPI_ROLE_TEXT, true, true, true, text_field_role},
        {"password text that says multi-line", ATSPI_ROLE_PASSWORD_TEXT, true, true, false, text_field_role},
        {"a read-only entry", ATSPI_ROLE_ENTRY, false, true, false, text_field_role},
    };
    for (const auto& toolkit : reported)
        EXPECT_EQ(role_name(text(toolkit.role, toolkit.editable, toolkit.multi_line, toolkit.single_line)),
                  toolkit.name)
            << toolkit.what;
}

// The logic compares the role and subrole values the backend hands out with
// its spelling of foveal's roles: the two must agree, or no text area is ever
// read and no secure field refused.
TEST(Roles, FovealRolesAreSpelledAsTheValuesHandedOut) {
    const auto utf16 = [](std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); };
    EXPECT_EQ(role_value(Role::text_area), utf16(text_area_role));
    EXPECT_EQ(role_value(Role::secure_text_field), utf16(secure_text_subrole));
}

TEST(Roles, ReadOnlyTextAndOtherObjectsAreNoTextArea) {
    EXPECT_EQ(role_name(text(ATSPI_ROLE_TEXT, false, true, false)), "AXStaticText");
    EXPECT_EQ(role_name(text(ATSPI_ROLE_FRAME, false, false, false)), "AXWindow");
    EXPECT_EQ(role_name(text(ATSPI_ROLE_PUSH_BUTTON, false, false, false)), "AXButton");
    EXPECT_EQ(role_name(text(ATSPI_ROLE_TERMINAL, true, true, false)), "AXTerminal");
    EXPECT_EQ(role_name(RoleFacts{}), std::nullopt);
}

TEST(Roles, PasswordTextIsSecure) {
    EXPECT_TRUE(is_secure(text(ATSPI_ROLE_PASSWORD_TEXT, true, false, true)));
    EXPECT_FALSE(is_secure(text(ATSPI_ROLE_TEXT, true, true, false)));
    EXPECT_FALSE(is_secure(text(ATSPI_ROLE_ENTRY, true, false, true)));
}

TEST(Roles, AttributesThatSayPasswordMakeItSecure) {
    auto facts = text(ATSPI_ROLE_ENTRY, true, false, true);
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

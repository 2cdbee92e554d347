#include "platform/linux/atspi/roles.h"

#include <atspi/atspi-constants.h>

namespace foveal::platform::linux_desktop {
namespace {

// Picks the roles for which unread states or attributes are enough to make is_secure say yes;
// other known roles need a password mention.
bool is_text_role(int role) {
    switch (role) {
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_PARAGRAPH:
        case ATSPI_ROLE_TERMINAL:
        case ATSPI_ROLE_EDITBAR:
        case ATSPI_ROLE_SPIN_BUTTON:
        case ATSPI_ROLE_COMBO_BOX:
        case ATSPI_ROLE_AUTOCOMPLETE: return true;
        default: return false;
    }
}

// Only a text that says it holds many lines is a text area. One-line
// entries do not all say single-line: GTK 4's entries (a search entry among
// them) and Qt's line edits are editable text with neither state, and
// LibreOffice's document is editable text with neither while each of its
// paragraphs, where the focus is, says multi-line.
bool says_many_lines(const RoleFacts& facts) { return facts.editable && facts.multi_line && !facts.single_line; }

// Folds only ASCII capitals while it compares at each start position, without making a copy:
// "Current-PassWord" matches at offset 8.
bool mentions_password(std::string_view text) {
    constexpr std::string_view word = "password";
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t j = 0; j < word.size() && same; ++j) {
            char c = text[i + j];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
            same = c == word[j];
        }
        if (same) return true;
    }
    return false;
}

}  // namespace

bool is_text_area(const RoleFacts& facts) {
    if (!facts.role) return false;
    switch (*facts.role) {
        // Some toolkits give multi-line editors the entry role.
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_PARAGRAPH:
        case ATSPI_ROLE_EDITBAR: return says_many_lines(facts);
        default: return false;
    }
}

bool is_secure(const RoleFacts& facts) {
    if (!facts.role) return true;
    if (*facts.role == ATSPI_ROLE_PASSWORD_TEXT) return true;
    // Attributes are searched before the role is weighed, so a button whose attributes mention a
    // password is secure as well.
    if (facts.attributes) {
        for (const auto& [name, value] : *facts.attributes)
            if (mentions_password(name) || mentions_password(value)) return true;
    }
    if (!is_text_role(*facts.role)) return false;
    // A list that was read and found empty counts as known; only an absent one keeps a text object
    // secure.
    return !facts.states_known || !facts.attributes;
}

}  // namespace foveal::platform::linux_desktop

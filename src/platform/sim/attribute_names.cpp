#include "platform/sim/attribute_names.h"

namespace foveal::sim {

using platform::Attribute;
using platform::ParameterizedAttribute;

std::string_view attribute_name(Attribute attribute) {
    switch (attribute) {
        case Attribute::focused_window: return "AXFocusedWindow";
        case Attribute::title: return "AXTitle";
        case Attribute::document: return "AXDocument";
        case Attribute::focused_element: return "AXFocusedUIElement";
        case Attribute::role: return "AXRole";
        case Attribute::subrole: return "AXSubrole";
        case Attribute::window: return "AXWindow";
        case Attribute::number_of_characters: return "AXNumberOfCharacters";
        case Attribute::selected_range: return "AXSelectedTextRange";
    }
    return {};
}

std::string_view attribute_name(ParameterizedAttribute attribute) {
    switch (attribute) {
        case ParameterizedAttribute::string_for_range: return "AXStringForRange";
    }
    return {};
}

std::u16string_view role_name(platform::Role role) {
    switch (role) {
        case platform::Role::text_area: return u"AXTextArea";
        case platform::Role::secure_text_field: return u"AXSecureTextField";
    }
    return {};
}

}  // namespace foveal::sim

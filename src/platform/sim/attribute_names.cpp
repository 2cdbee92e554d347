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

std::string_view attribute_name(macos_terms::RoleAttribute attribute) {
    switch (attribute) {
        case macos_terms::RoleAttribute::role: return "AXRole";
        case macos_terms::RoleAttribute::subrole: return "AXSubrole";
    }
    return {};
}

}  // namespace foveal::sim

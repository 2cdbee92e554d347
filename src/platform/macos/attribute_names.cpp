#include "platform/macos/attribute_names.h"

#include <ApplicationServices/ApplicationServices.h>

namespace foveal::macos {

CFStringRef attribute_name(platform::Attribute attribute) {
    using platform::Attribute;
    switch (attribute) {
        case Attribute::focused_window: return kAXFocusedWindowAttribute;
        case Attribute::title: return kAXTitleAttribute;
        case Attribute::document: return kAXDocumentAttribute;
        case Attribute::focused_element: return kAXFocusedUIElementAttribute;
        case Attribute::window: return kAXWindowAttribute;
        case Attribute::number_of_characters: return kAXNumberOfCharactersAttribute;
        case Attribute::selected_range: return kAXSelectedTextRangeAttribute;
    }
    // Every enumerator is handled above; the compiler warns when one is added.
    return nullptr;
}

CFStringRef attribute_name(platform::ParameterizedAttribute attribute) {
    switch (attribute) {
        case platform::ParameterizedAttribute::string_for_range: return kAXStringForRangeParameterizedAttribute;
    }
    return nullptr;
}

CFStringRef attribute_name(macos_terms::RoleAttribute attribute) {
    switch (attribute) {
        case macos_terms::RoleAttribute::role: return kAXRoleAttribute;
        case macos_terms::RoleAttribute::subrole: return kAXSubroleAttribute;
    }
    return nullptr;
}

}  // namespace foveal::macos

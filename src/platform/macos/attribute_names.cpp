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
        case Attribute::role: return kAXRoleAttribute;
        case Attribute::subrole: return kAXSubroleAttribute;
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

std::u16string_view role_value(platform::Role role) {
    switch (role) {
        case platform::Role::text_area: return u"AXTextArea";
        case platform::Role::secure_text_field: return u"AXSecureTextField";
    }
    return {};
}

}  // namespace foveal::macos

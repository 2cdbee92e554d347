#include "platform/macos_terms/accessibility.h"

namespace foveal::macos_terms {
namespace {

bool holds_string(const platform::AttributeResult& result, std::u16string_view expected) {
    const auto* value = platform::value_of_kind(result, platform::Kind::string);
    return value && *value->string_value() == expected;
}

}  // namespace

platform::Role role_of(const std::function<platform::AttributeResult(RoleAttribute)>& read) {
    if (!holds_string(read(RoleAttribute::role), text_area_role)) return platform::Role::other;
    if (holds_string(read(RoleAttribute::subrole), secure_text_field_subrole)) return platform::Role::secure_text_field;
    return platform::Role::text_area;
}

platform::Error error_of(std::int32_t code) {
    switch (code) {
        case 0: return platform::Error::none;
        case ax_error_illegal_argument: return platform::Error::illegal_argument;
        case ax_error_attribute_unsupported: return platform::Error::attribute_unsupported;
        case ax_error_no_value: return platform::Error::no_value;
        default: return platform::Error::failure;
    }
}

}  // namespace foveal::macos_terms

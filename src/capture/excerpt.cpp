#include "capture/excerpt.h"

#include <optional>

#include "capture/bounded.h"

namespace foveal::capture {
namespace {

using platform::Attribute;
using platform::Kind;
using platform::Object;
using platform::Platform;
using platform::Range;
using platform::Role;
using records::ContentRecord;

bool attribute_string_is(Platform& platform, const Object& element, Attribute attribute, std::u16string_view expected) {
    const auto result = platform.copy_attribute(element, attribute);
    const auto* value = platform::value_of_kind(result, Kind::string);
    return value && *value->string_value() == expected;
}

bool is_text_area(Platform& platform, const Object& element) {
    return attribute_string_is(platform, element, Attribute::role, platform.role_value(Role::text_area));
}

// An unreadable subrole is no reason to refuse: only a positive answer is.
bool is_secure(Platform& platform, const Object& element) {
    return attribute_string_is(platform, element, Attribute::subrole, platform.role_value(Role::secure_text_field));
}

// Any value may come back; only the focused window itself compares equal.
bool belongs_to(Platform& platform, const Object& element, const Object& window) {
    const auto result = platform.copy_attribute(element, Attribute::window);
    return result.error == 0 && result.value && platform.equal(*result.value, window);
}

std::optional<std::int64_t> character_count(Platform& platform, const Object& element) {
    const auto result = platform.copy_attribute(element, Attribute::number_of_characters);
    const auto* value = platform::value_of_kind(result, Kind::number);
    if (!value) return std::nullopt;
    const auto count = value->integer_value();
    if (!count || *count < 0) return std::nullopt;
    return count;
}

std::optional<Range> selected_range(Platform& platform, const Object& element) {
    const auto result = platform.copy_attribute(element, Attribute::selected_range);
    const auto* value = platform::value_of_kind(result, Kind::range);
    return value ? value->range_value() : std::nullopt;
}

// The range lies within the element's whole text; an empty range at its very
// end counts.
bool within(Range range, std::int64_t count) {
    return range.location >= 0 && range.length >= 0 && range.location <= count &&
           range.length <= count - range.location;
}

}  // namespace

ContentRecord excerpt(Platform& platform, const Object& application, const Object& window) {
    // The order of the checks fixes what a refusal costs: a secure field is
    // never asked for its window, its size or its text.
    const auto focused = platform.copy_attribute(application, Attribute::focused_element);
    const auto* element = platform::value_of_kind(focused, Kind::element);
    if (!element || !is_text_area(platform, *element) || is_secure(platform, *element) ||
        !belongs_to(platform, *element, window))
        return ContentRecord::unsupported();
    const auto count = character_count(platform, *element);
    if (!count) return ContentRecord::unsupported();
    auto body = bounded(platform, *element, {0, *count}, body_limit);
    if (!body) return ContentRecord::unsupported();
    const auto range = selected_range(platform, *element);
    if (!range || !within(*range, *count)) return ContentRecord::unsupported();
    auto selection = bounded(platform, *element, *range, selection_limit);
    if (!selection) return ContentRecord::unsupported();
    return {records::ContentStatus::captured, std::move(body->text), std::move(selection->text),
            body->truncated || selection->truncated};
}

}  // namespace foveal::capture

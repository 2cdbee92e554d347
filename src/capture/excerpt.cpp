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

// Only a text area is read, and a secure one never.
bool is_readable_text(Platform& platform, const Object& element) { return platform.role(element) == Role::text_area; }

// Any value may come back; only the focused window itself compares equal.
bool belongs_to(Platform& platform, const Object& element, const Object& window) {
    const auto result = platform.copy_attribute(element, Attribute::window);
    return result.error == platform::Error::none && result.value && platform.equal(*result.value, window);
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
    if (!element || !is_readable_text(platform, *element) || !belongs_to(platform, *element, window))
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

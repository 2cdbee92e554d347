#include "platform/linux/text_reading.h"

#include <memory>

#include "platform/linux/text_units.h"
#include "common/utf.h"

namespace glance::platform::linux_desktop {
namespace {

GObjectHandle<AtspiText> text_iface(const Element& element) {
    return adopt(atspi_accessible_get_text_iface(element.accessible()));
}

}  // namespace

TextReader::Count TextReader::count_of(const Element& element) {
    const auto identity = element.identity();
    if (!identity) return {error_failure, 0};
    if (const auto known = counts_.find(*identity); known != counts_.end()) return {0, known->second};
    const GObjectHandle<AtspiText> iface = text_iface(element);
    if (!iface) return {error_attribute_unsupported, 0};
    ErrorSlot error;
    const gint count = atspi_text_get_character_count(iface.get(), error.out());
    if (error.failed() || count < 0) return {error_failure, 0};
    counts_.emplace(*identity, count);
    return {0, count};
}

AttributeResult TextReader::character_count(const Element& element) {
    const Count count = count_of(element);
    if (count.error != 0) return failure(count.error);
    return {0, std::make_unique<NumberValue>(count.characters)};
}

AttributeResult TextReader::selected_range(const Element& element) {
    const Count count = count_of(element);
    if (count.error != 0) return failure(count.error);
    const GObjectHandle<AtspiText> held = text_iface(element);
    if (!held) return failure(error_attribute_unsupported);
    AtspiText* iface = held.get();
    ErrorSlot count_error;
    const gint selections = atspi_text_get_n_selections(iface, count_error.out());
    if (count_error.failed()) return failure(error_failure);
    if (selections > 0) {
        ErrorSlot error;
        const std::unique_ptr<AtspiRange, GFreeRelease> range(atspi_text_get_selection(iface, 0, error.out()));
        if (error.failed() || !range) return failure(error_failure);
        return {0, std::make_unique<RangeValue>(range_between(range->start_offset, range->end_offset))};
    }
    ErrorSlot error;
    const gint caret = atspi_text_get_caret_offset(iface, error.out());
    if (error.failed() || caret < 0) return failure(error_no_value);
    return {0, std::make_unique<RangeValue>(Range{caret, 0})};
}

AttributeResult TextReader::string_for_range(const Element& element, Range range) {
    const Count count = count_of(element);
    if (count.error != 0) return failure(count.error);
    if (!range_within(range, count.characters)) return failure(error_illegal_argument);
    if (range.length == 0) return {0, std::make_unique<StringValue>(std::u16string())};
    const GObjectHandle<AtspiText> iface = text_iface(element);
    if (!iface) return failure(error_attribute_unsupported);
    // Within a count that the bus gave as a 32-bit number, both ends are.
    const auto start = static_cast<gint>(range.location);
    const auto end = static_cast<gint>(range.location + range.length);
    ErrorSlot error;
    const GText content(atspi_text_get_text(iface.get(), start, end, error.out()));
    if (error.failed() || !content) return failure(error_failure);
    // An application that hands back more than it was asked for is held to
    // the range.
    const std::u16string text = common::to_utf16(content.get());
    return {0, std::make_unique<StringValue>(std::u16string(first_code_points(text, range.length)))};
}

}  // namespace glance::platform::linux_desktop

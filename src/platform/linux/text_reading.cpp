#include "platform/linux/text_reading.h"

#include <memory>

#include "platform/linux/text_units.h"
#include "common/utf.h"

namespace glance::platform::linux_desktop {

TextReader::Text TextReader::text_of(const Element& element) {
    AtspiAccessible* accessible = element.accessible();
    const auto identity = element.identity();
    if (!identity) return {error_failure, nullptr};
    if (const auto known = texts_.find(*identity); known != texts_.end()) return {0, &known->second};
    const GObjectHandle<AtspiText> iface = adopt(atspi_accessible_get_text_iface(accessible));
    if (!iface) return {error_attribute_unsupported, nullptr};
    AtspiText* text = iface.get();
    ErrorSlot count_error;
    const gint count = atspi_text_get_character_count(text, count_error.out());
    if (count_error.failed() || count < 0) return {error_failure, nullptr};
    if (count > text_length_limit) return {error_failure, nullptr};
    ErrorSlot error;
    const GText content(atspi_text_get_text(text, 0, count, error.out()));
    if (error.failed() || !content) return {error_failure, nullptr};
    // Read once per request, so that the count, the selection and every range
    // read of one request see the same text.
    const auto stored = texts_.emplace(*identity, common::to_utf16(content.get())).first;
    return {0, &stored->second};
}

AttributeResult TextReader::character_count(const Element& element) {
    const Text text = text_of(element);
    if (!text.text) return failure(text.error);
    return {0, std::make_unique<NumberValue>(static_cast<std::int64_t>(text.text->size()))};
}

AttributeResult TextReader::selected_range(const Element& element) {
    const Text text = text_of(element);
    if (!text.text) return failure(text.error);
    const GObjectHandle<AtspiText> text_iface = adopt(atspi_accessible_get_text_iface(element.accessible()));
    if (!text_iface) return failure(error_attribute_unsupported);
    AtspiText* iface = text_iface.get();
    ErrorSlot count_error;
    const gint selections = atspi_text_get_n_selections(iface, count_error.out());
    if (count_error.failed()) return failure(error_failure);
    if (selections > 0) {
        ErrorSlot error;
        const std::unique_ptr<AtspiRange, GFreeRelease> range(atspi_text_get_selection(iface, 0, error.out()));
        if (error.failed() || !range) return failure(error_failure);
        return {0, std::make_unique<RangeValue>(utf16_range(*text.text, range->start_offset, range->end_offset))};
    }
    ErrorSlot error;
    const gint caret = atspi_text_get_caret_offset(iface, error.out());
    if (error.failed() || caret < 0) return failure(error_no_value);
    return {0, std::make_unique<RangeValue>(Range{utf16_offset(*text.text, caret), 0})};
}

AttributeResult TextReader::string_for_range(const Element& element, Range range) {
    const Text text = text_of(element);
    if (!text.text) return failure(text.error);
    const auto part = text_in_range(*text.text, range);
    if (!part) return failure(error_illegal_argument);
    return {0, std::make_unique<StringValue>(std::u16string(*part))};
}

}  // namespace glance::platform::linux_desktop

#include "platform/linux/atspi/text_reading.h"

#include <memory>

#include "common/utf.h"
#include "platform/linux/atspi/text_units.h"

namespace foveal::platform::linux_desktop {

TextReader::Count TextReader::count_of(const Element& element) {
    const auto identity = element.identity();
    if (!identity) return {Error::failure, 0};
    if (const auto known = texts_.find(*identity); known != texts_.end())
        return {Error::none, known->second.characters};
    if (!element.object()) return {Error::attribute_unsupported, 0};
    // Not asked whether it offers the Text interface first: an object that
    // does not answers these with an error, and the question would cost a
    // round of its own.
    const ObjectPath* text = &*element.object();
    const BusAccess& bus = readings_.bus();
    AccessibilityCalls batch;
    const int timeout_ms = bus.call_ms();
    const auto count =
        batch.send(bus.connection, property_call(*text, text_interface_name, "CharacterCount"), timeout_ms);
    const auto selections =
        batch.send(bus.connection, method_call(*text, text_interface_name, "GetNSelections"), timeout_ms);
    // Most texts have no selection, and then the caret is the range.
    const auto caret = batch.send(bus.connection, property_call(*text, text_interface_name, "CaretOffset"), timeout_ms);
    batch.wait();
    const auto characters = integer_property_in(batch.reply(count));
    if (!characters || *characters < 0) return {Error::attribute_unsupported, 0};
    Facts facts{*characters, integer_in(batch.reply(selections)), std::nullopt,
                integer_property_in(batch.reply(caret))};
    if (facts.selections && *facts.selections > 0)
        facts.first_selection =
            integer_pair_in(ask(bus, method_call(*text, text_interface_name, "GetSelection", {0})).reply.get());
    texts_.emplace(*identity, std::move(facts));
    return {Error::none, *characters};
}

AttributeResult TextReader::character_count(const Element& element) {
    const Count count = count_of(element);
    if (count.error != Error::none) return failure(count.error);
    return {Error::none, std::make_unique<NumberValue>(count.characters)};
}

AttributeResult TextReader::selected_range(const Element& element) {
    const Count count = count_of(element);
    if (count.error != Error::none) return failure(count.error);
    const auto known = texts_.find(*element.identity());
    if (known == texts_.end()) return failure(Error::failure);
    const Facts& facts = known->second;
    if (!facts.selections) return failure(Error::failure);
    if (*facts.selections > 0) {
        if (!facts.first_selection) return failure(Error::failure);
        return {Error::none, std::make_unique<RangeValue>(
                                 range_between(facts.first_selection->first, facts.first_selection->second))};
    }
    if (!facts.caret || *facts.caret < 0) return failure(Error::no_value);
    return {Error::none, std::make_unique<RangeValue>(Range{*facts.caret, 0})};
}

AttributeResult TextReader::string_for_range(const Element& element, Range range) {
    const Count count = count_of(element);
    if (count.error != Error::none) return failure(count.error);
    if (!range_within(range, count.characters)) return failure(Error::illegal_argument);
    if (range.length == 0) return {Error::none, std::make_unique<StringValue>(std::u16string())};
    // Known to offer the Text interface: it gave its length.
    const ObjectPath* text = &*element.object();
    // Within a count that the bus gave as a 32-bit number, both ends are.
    const auto start = static_cast<std::int32_t>(range.location);
    const auto end = static_cast<std::int32_t>(range.location + range.length);
    const auto content =
        string_in(ask(readings_.bus(), method_call(*text, text_interface_name, "GetText", {start, end})).reply.get());
    if (!content) return failure(Error::failure);
    // An application that hands back more than it was asked for is held to
    // the range.
    const std::u16string utf16 = common::to_utf16(*content);
    return {Error::none, std::make_unique<StringValue>(std::u16string(first_code_points(utf16, range.length)))};
}

}  // namespace foveal::platform::linux_desktop

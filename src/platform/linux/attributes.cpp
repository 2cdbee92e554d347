/*
 * Answers attribute requests about one accessible object, turning what the toolkit says into a
 * result or an error code. Names, roles and states come through the caller's Readings, while
 * object attributes and documents are asked of the toolkit directly. A document takes two steps,
 * finding the holder and then reading its location, and document_of chains them without keeping
 * the holder.
 */
#include "platform/linux/attributes.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/object_tree.h"
#include "platform/linux/roles.h"

namespace glance::platform::linux_desktop {
namespace {

MatchRule document_rule() {
    const GArrayHandle interfaces(g_array_new(FALSE, FALSE, sizeof(gchar*)));
    // g_array_append_val takes the address of its argument, so the literal needs a variable of its
    // own.
    const gchar* name = "Document";
    g_array_append_val(interfaces.get(), name);
    return MatchRule(atspi_match_rule_new(nullptr, ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE,
                                          nullptr, ATSPI_Collection_MATCH_NONE, interfaces.get(),
                                          ATSPI_Collection_MATCH_ALL, FALSE));
}

// A hash lookup would need the exact spelling, so this walks the table; of two keys that differ
// only in case, the first one met wins.
std::optional<std::string> lookup_ignoring_case(GHashTable* table, std::string_view key) {
    GHashTableIter it;
    gpointer name = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, table);
    while (g_hash_table_iter_next(&it, &name, &value)) {
        if (!name || !value) continue;
        // The comparison needs a terminated string, which a string_view does not promise, hence
        // the copy.
        if (g_ascii_strcasecmp(static_cast<const char*>(name), std::string(key).c_str()) == 0)
            return std::string(static_cast<const char*>(value));
    }
    return std::nullopt;
}

}  // namespace

AttributeResult title_of(const Element& element, Readings& readings) {
    const auto& read = readings.name(element.accessible());
    if (!read) return failure(error_failure);
    return string_result(*read);
}

AttributeResult document_of(const Element& window) {
    const auto holder = document_holder_of(window.accessible());
    if (!holder) return failure(error_attribute_unsupported);
    return document_location_of(holder.get());
}

GObjectHandle<AtspiAccessible> document_holder_of(AtspiAccessible* window) {
    if (GObjectHandle<AtspiDocument> itself = adopt(atspi_accessible_get_document_iface(window))) return share(window);
    const auto rule = document_rule();
    auto found = rule ? first_match(window, rule.get()) : nullptr;
    if (!found) return nullptr;
    // The match is probed again, so that a holder is returned only if it really hands over the
    // interface document_location_of reads from.
    if (GObjectHandle<AtspiDocument> holder = adopt(atspi_accessible_get_document_iface(found.get()))) return found;
    return nullptr;
}

AttributeResult document_location_of(AtspiAccessible* holder) {
    GObjectHandle<AtspiDocument> document = adopt(atspi_accessible_get_document_iface(holder));
    if (!document) return failure(error_attribute_unsupported);
    ErrorSlot error;
    const GHashTableHandle attributes(atspi_document_get_document_attributes(document.get(), error.out()));
    // A failed call is a failure; a missing table, or one without a usable key, means the
    // attribute is unsupported.
    if (error.failed()) return failure(error_failure);
    if (!attributes) return failure(error_attribute_unsupported);
    // The order is the preference, and an empty value does not count: with DocURL empty and "uri"
    // filled in, the value of "uri" is returned.
    for (const std::string_view key : {"DocURL", "URI", "URL"}) {
        if (auto value = lookup_ignoring_case(attributes.get(), key); value && !value->empty()) return string_result(*value);
    }
    return failure(error_attribute_unsupported);
}

AttributeResult role_of(const Element& element, bool subrole, Readings& readings) {
    RoleFacts facts;
    if (const auto read = readings.role(element.accessible())) facts.role = *read;
    AtspiStateSet* element_states = readings.states(element.accessible());
    // States that could not be read, or those of a defunct object, count as unknown. The set may
    // be null here, so has_state must accept null.
    facts.states_known = element_states && !has_state(element_states, ATSPI_STATE_DEFUNCT);
    facts.editable = has_state(element_states, ATSPI_STATE_EDITABLE);
    facts.multi_line = has_state(element_states, ATSPI_STATE_MULTI_LINE);
    facts.single_line = has_state(element_states, ATSPI_STATE_SINGLE_LINE);
    if (!subrole) {
        const auto name = role_name(facts);
        if (!name) return failure(error_failure);
        return string_result(*name);
    }
    // Only the subrole needs the object's attributes, so a plain role request has returned before
    // this extra call.
    ErrorSlot error;
    const GHashTableHandle attributes(atspi_accessible_get_attributes(element.accessible(), error.out()));
    // After an error facts.attributes stays untouched, while a successful call without a table
    // stores an empty list, which keeps "not known" apart from "none".
    if (!error.failed()) {
        std::vector<std::pair<std::string, std::string>> pairs;
        if (attributes) {
            GHashTableIter it;
            gpointer key = nullptr;
            gpointer value = nullptr;
            g_hash_table_iter_init(&it, attributes.get());
            while (g_hash_table_iter_next(&it, &key, &value))
                pairs.emplace_back(key ? static_cast<const char*>(key) : "", value ? static_cast<const char*>(value) : "");
        }
        facts.attributes = std::move(pairs);
    }
    if (is_secure(facts)) return string_result(secure_text_subrole);
    return failure(error_attribute_unsupported);
}

}  // namespace glance::platform::linux_desktop

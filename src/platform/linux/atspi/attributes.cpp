#include "platform/linux/atspi/attributes.h"

#include <string>
#include <utility>
#include <vector>

#include <atspi/atspi-constants.h>
#include <glib.h>

#include "platform/linux/atspi/roles.h"

namespace foveal::platform::linux_desktop {
namespace {

// The first matching name wins. The key is copied because g_ascii_strcasecmp needs a terminated
// string, which a string_view does not promise.
std::optional<std::string> lookup_ignoring_case(const StringPairs& pairs, std::string_view key) {
    const std::string wanted(key);
    for (const auto& [name, value] : pairs)
        if (g_ascii_strcasecmp(name.c_str(), wanted.c_str()) == 0) return value;
    return std::nullopt;
}

}  // namespace

AttributeResult title_of(const Element& element, Readings& readings) {
    if (!element.object()) return failure(Error::failure);
    const auto& read = readings.name(*element.object());
    if (!read) return failure(Error::failure);
    return string_result(*read);
}

Timed<ObjectPath> document_holder_of(const ObjectPath& window, Readings& readings) {
    using Holder = Timed<ObjectPath>;
    if (readings.offers(window, document_interface_name).value_or(false)) return Holder::found(window);
    if (!readings.offers(window, collection_interface_name).value_or(false)) return Holder::found({});
    auto found = first_match(readings.bus(), window, MatchRule{0, {"document"}});
    if (found.ran_out) return found;
    if (!found.value || found.value->path.empty()) return Holder::found({});
    if (readings.offers(*found.value, document_interface_name).value_or(false)) return found;
    return Holder::found({});
}

AttributeResult document_location_of(const ObjectPath& holder, Readings& readings) {
    if (holder.path.empty() || !readings.offers(holder, document_interface_name).value_or(false))
        return failure(Error::attribute_unsupported);
    const auto attributes = attributes_of(readings.bus(), holder, document_interface_name);
    if (!attributes) return failure(Error::failure);
    for (const std::string_view key : {"DocURL", "URI", "URL"}) {
        if (auto value = lookup_ignoring_case(*attributes, key); value && !value->empty()) return string_result(*value);
    }
    return failure(Error::attribute_unsupported);
}

Role role_of(const Element& element, Readings& readings) {
    if (!element.object()) return Role::other;
    const ObjectPath& object = *element.object();
    RoleFacts facts;
    // Whether it is a text area needs the role and the states, and whether
    // it is secure the attributes too: all in one round, before anything is
    // asked about the object's window or text.
    readings.read({object}, Readings::secure_proof);
    if (const auto read = readings.role(object)) facts.role = *read;
    const auto& states = readings.states(object);
    facts.states_known = states && !has_state(states, ATSPI_STATE_DEFUNCT);
    facts.editable = has_state(states, ATSPI_STATE_EDITABLE);
    facts.multi_line = has_state(states, ATSPI_STATE_MULTI_LINE);
    facts.single_line = has_state(states, ATSPI_STATE_SINGLE_LINE);
    if (!is_text_area(facts)) return Role::other;
    facts.attributes = readings.attributes(object);
    return is_secure(facts) ? Role::secure_text_field : Role::text_area;
}

}  // namespace foveal::platform::linux_desktop

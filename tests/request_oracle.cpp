/*
 * Reads a request by way of a complete nlohmann::json document: the line is parsed, anything but
 * an object is refused, and the members are then looked up by key.
 */
#include "request_oracle.h"

#include <string>
#include <vector>

#include "common/json_values.h"

namespace foveal::testing {
namespace {

// An absent key and a value that string_list does not accept both give an empty list, so the
// result cannot be told apart from that of [].
std::vector<std::string> string_entries(const nlohmann::json& object, std::string_view key) {
    const auto* value = common::present_member(object, key);
    const auto list = value ? common::string_list(*value) : std::nullopt;
    if (!list) return {};
    return {list->begin(), list->end()};
}

}  // namespace

records::Request request_from_document(const nlohmann::json& object) {
    std::optional<std::int32_t> own_pid;
    if (const auto* pid = common::present_member(object, "ownPid")) own_pid = common::exact_integer<std::int32_t>(*pid);
    const auto* identity = common::present_member(object, "identityOnly");
    // is_boolean() has to come first, because get<bool>() throws on a value of another type.
    return {string_entries(object, "excludedApps"), string_entries(object, "contentApps"), own_pid,
            identity && identity->is_boolean() && identity->get<bool>()};
}

std::optional<records::Request> request_read_by_document(std::string_view line) {
    // With exceptions turned off, malformed text parses to a discarded value, which is_object()
    // refuses just as it does an array or a number.
    const auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return request_from_document(value);
}

}  // namespace foveal::testing

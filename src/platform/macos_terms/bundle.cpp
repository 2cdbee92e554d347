#include "platform/macos_terms/bundle.h"

#include "common/json_values.h"

namespace foveal::macos_terms {
namespace {

bool is_list_of_maps(const PropertyValue& value) {
    if (!value.is_array()) return false;
    for (const auto& entry : value)
        if (!entry.is_object()) return false;
    return true;
}

void append_schemes(const PropertyValue& url_type, std::vector<std::string>& schemes) {
    const auto* declared = common::present_member(url_type, url_schemes_key);
    const auto list = declared ? common::string_list(*declared) : std::nullopt;
    if (list) schemes.insert(schemes.end(), list->begin(), list->end());
}

}  // namespace

std::vector<std::string> url_schemes_of(const std::optional<PropertyValue>& url_types) {
    std::vector<std::string> schemes;
    if (!url_types || !is_list_of_maps(*url_types)) return schemes;
    for (const auto& url_type : *url_types) append_schemes(url_type, schemes);
    return schemes;
}

}  // namespace foveal::macos_terms

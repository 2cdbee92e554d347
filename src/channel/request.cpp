#include "channel/request.h"

#include "platform/json_values.h"

namespace glance::channel {

std::vector<std::string_view> Request::string_list(std::string_view key) const {
    const auto* value = platform::present_member(map_, key);
    if (!value) return {};
    auto list = platform::string_list(*value);
    return list ? std::move(*list) : std::vector<std::string_view>();
}

std::optional<std::int32_t> Request::own_pid() const {
    const auto* value = platform::present_member(map_, "ownPid");
    return value ? platform::exact_integer<std::int32_t>(*value) : std::nullopt;
}

bool Request::identity_only() const {
    const auto* value = platform::present_member(map_, "identityOnly");
    return value && value->is_boolean() && value->get<bool>();
}

}  // namespace glance::channel

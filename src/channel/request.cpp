#include "channel/request.h"

#include <cmath>
#include <limits>

namespace glance::channel {
namespace {

constexpr auto int32_min = std::numeric_limits<std::int32_t>::min();
constexpr auto int32_max = std::numeric_limits<std::int32_t>::max();

std::optional<std::int32_t> exact_int32(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // Unsigned values above the signed 64-bit range still compare right here.
        if (value.is_number_unsigned()) {
            const auto n = value.get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(int32_max)) return static_cast<std::int32_t>(n);
            return std::nullopt;
        }
        const auto n = value.get<std::int64_t>();
        if (n >= int32_min && n <= int32_max) return static_cast<std::int32_t>(n);
        return std::nullopt;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= int32_min && d <= int32_max)
            return static_cast<std::int32_t>(d);
    }
    return std::nullopt;
}

}  // namespace

const nlohmann::json* Request::find(std::string_view key) const {
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : &*it;
}

std::vector<std::string_view> Request::string_list(std::string_view key) const {
    std::vector<std::string_view> list;
    const auto* value = find(key);
    if (!value || !value->is_array()) return list;
    list.reserve(value->size());
    for (const auto& entry : *value) {
        if (!entry.is_string()) return {};
        list.emplace_back(entry.get_ref<const std::string&>());
    }
    return list;
}

std::optional<std::int32_t> Request::own_pid() const {
    const auto* value = find("ownPid");
    return value ? exact_int32(*value) : std::nullopt;
}

bool Request::identity_only() const {
    const auto* value = find("identityOnly");
    return value && value->is_boolean() && value->get<bool>();
}

}  // namespace glance::channel

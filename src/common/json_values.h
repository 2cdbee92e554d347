// Typed reads of decoded JSON values: a value either has the type asked for,
// exactly, or it reads as nothing. Requests, property lists and desktop files
// all go through these.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace foveal::common {

// A number whose value is integral and fits T: 123 and 123.0 count, 123.5,
// 1e300 and true do not.
template <std::integral T>
std::optional<T> exact_integer(const nlohmann::json& value) {
    using limits = std::numeric_limits<T>;
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(limits::max())) return std::nullopt;
        return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if constexpr (limits::is_signed) {
            if (n < static_cast<std::int64_t>(limits::min()) || n > static_cast<std::int64_t>(limits::max()))
                return std::nullopt;
        } else {
            if (n < 0 || static_cast<std::uint64_t>(n) > limits::max()) return std::nullopt;
        }
        return static_cast<T>(n);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^digits is the first value past T's range, and exact as a double.
        const double past = std::ldexp(1.0, limits::digits);
        const double lowest = limits::is_signed ? -past : 0.0;
        // Written so that NaN fails too.
        if (!(d >= lowest && d < past) || std::trunc(d) != d) return std::nullopt;
        return static_cast<T>(d);
    }
    return std::nullopt;
}

// The entries of an array whose every entry is a string; nothing for any
// other value, an array holding a single non-string included.
inline std::optional<std::vector<std::string_view>> string_list(const nlohmann::json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string_view> list;
    list.reserve(value.size());
    for (const auto& entry : value) {
        if (!entry.is_string()) return std::nullopt;
        list.emplace_back(entry.get_ref<const std::string&>());
    }
    return list;
}

// An object's member that is present and not null; JSON null reads as absent.
inline const nlohmann::json* present_member(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

}  // namespace foveal::common

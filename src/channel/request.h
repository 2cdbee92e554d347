// The request record: a decoded JSON object of which four keys are read. A
// key whose value does not have the expected type counts as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace glance::channel {

class Request {
public:
    // `map` must be a JSON object and outlive the request.
    explicit Request(const nlohmann::json& map) : map_(map) {}

    // Application ids or names to say nothing about; empty when absent or
    // when any entry is not a string.
    std::vector<std::string_view> excluded_apps() const { return string_list("excludedApps"); }
    // Application ids whose focused text may be read; same typing rule.
    std::vector<std::string_view> content_apps() const { return string_list("contentApps"); }
    // The parent's process id, when it is an integral number within 32 bits.
    std::optional<std::int32_t> own_pid() const;
    // True only for the JSON Boolean true.
    bool identity_only() const;

private:
    std::vector<std::string_view> string_list(std::string_view key) const;

    const nlohmann::json& map_;
};

}  // namespace glance::channel

// The request record: the four keys of a request object that are read. A key
// whose value does not have the expected type counts as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace glance::channel {

class Request {
public:
    // Reads the four keys of a decoded JSON object.
    explicit Request(const nlohmann::json& map);

    // The request a line holds, or nothing when the line is not exactly one
    // JSON text (a byte-order mark before it allowed) or that text is not an
    // object. The JSON library's event parser checks the whole line; only the
    // four keys are kept, so an ignored member builds no document.
    static std::optional<Request> decode(std::string_view line);

    // Application ids or names to say nothing about; empty when absent or
    // when any entry is not a string.
    const std::vector<std::string>& excluded_apps() const { return excluded_apps_; }
    // Application ids whose focused text may be read; same typing rule.
    const std::vector<std::string>& content_apps() const { return content_apps_; }
    // The parent's process id, when it is an integral number within 32 bits.
    std::optional<std::int32_t> own_pid() const { return own_pid_; }
    // True only for the JSON Boolean true.
    bool identity_only() const { return identity_only_; }

private:
    Request() = default;
    friend class RequestReader;

    std::vector<std::string> excluded_apps_;
    std::vector<std::string> content_apps_;
    std::optional<std::int32_t> own_pid_;
    bool identity_only_ = false;
};

}  // namespace glance::channel

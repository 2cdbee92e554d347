// The request record: the four keys of a request object that foveal reads,
// already typed. The channel decodes a line into one; the snapshot reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace foveal::records {

class Request {
public:
    Request() = default;
    Request(std::vector<std::string> excluded_apps, std::vector<std::string> content_apps,
            std::optional<std::int32_t> own_pid, bool identity_only)
        : excluded_apps_(std::move(excluded_apps)), content_apps_(std::move(content_apps)), own_pid_(own_pid),
          identity_only_(identity_only) {}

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
    std::vector<std::string> excluded_apps_;
    std::vector<std::string> content_apps_;
    std::optional<std::int32_t> own_pid_;
    bool identity_only_ = false;
};

}  // namespace foveal::records

// The request record: the keys of a request object that foveal reads,
// already typed. The channel decodes a line into one; the snapshot reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace foveal::records {

// What the parent says one reply key held: a text, an integral number, or
// any other JSON value, which no reply value ever equals.
struct KnownValue {
    enum class Type { text, integer, other };
    Type type = Type::other;
    std::string text;
    std::int64_t integer = 0;

    static KnownValue of_text(std::string value) { return {Type::text, std::move(value), 0}; }
    static KnownValue of_integer(std::int64_t value) { return {Type::integer, {}, value}; }
    static KnownValue other() { return {}; }
    friend bool operator==(const KnownValue&, const KnownValue&) = default;
};

// The keys of the reply a parent already has that tell whether the user now
// looks elsewhere; a key the parent's reply lacks is nothing here. The rest
// of a reply (its name, the content excerpt) is never compared: typing is
// not a change of what the user looks at.
struct KnownReply {
    std::optional<KnownValue> app_id;
    std::optional<KnownValue> pid;
    std::optional<KnownValue> window_id;
    std::optional<KnownValue> title;
    std::optional<KnownValue> reason;
    friend bool operator==(const KnownReply&, const KnownReply&) = default;
};

// A request that is answered only once its reply differs from `known`, or
// once `wait_ms` have passed.
struct ChangeWait {
    KnownReply known;
    int wait_ms = 0;
    friend bool operator==(const ChangeWait&, const ChangeWait&) = default;
};

class Request {
public:
    Request() = default;
    Request(std::vector<std::string> excluded_apps, std::vector<std::string> content_apps,
            std::optional<std::int32_t> own_pid, bool identity_only)
        : excluded_apps_(std::move(excluded_apps)), content_apps_(std::move(content_apps)), own_pid_(own_pid),
          identity_only_(identity_only) {}
    Request(std::vector<std::string> excluded_apps, std::vector<std::string> content_apps,
            std::optional<std::int32_t> own_pid, bool identity_only, std::optional<ChangeWait> wait)
        : Request(std::move(excluded_apps), std::move(content_apps), own_pid, identity_only) {
        wait_ = std::move(wait);
    }

    // Application ids or names to say nothing about; empty when absent or
    // when any entry is not a string.
    const std::vector<std::string>& excluded_apps() const { return excluded_apps_; }
    // Application ids whose focused text may be read; same typing rule.
    const std::vector<std::string>& content_apps() const { return content_apps_; }
    // The parent's process id, when it is an integral number within 32 bits.
    std::optional<std::int32_t> own_pid() const { return own_pid_; }
    // True only for the JSON Boolean true.
    bool identity_only() const { return identity_only_; }
    // Set when the request waits for a change (`waitForChange` with
    // `waitMs`); a request that names one without the other, or either with
    // a value of the wrong type, is refused before it gets here.
    const std::optional<ChangeWait>& wait() const { return wait_; }

private:
    std::vector<std::string> excluded_apps_;
    std::vector<std::string> content_apps_;
    std::optional<std::int32_t> own_pid_;
    bool identity_only_ = false;
    std::optional<ChangeWait> wait_;
};

}  // namespace foveal::records

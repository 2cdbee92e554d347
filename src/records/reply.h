// The reply record: what one request is told. The snapshot fills it in; the
// channel writes it as one JSON line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace foveal::records {

enum class Reason { locked, no_window, excluded, permission, unavailable };
enum class ContentStatus { captured, unsupported, permission };

struct ContentRecord {
    ContentStatus status = ContentStatus::unsupported;
    std::string body;
    std::string selection;
    bool truncated = false;

    static ContentRecord unsupported() { return {}; }
    static ContentRecord permission() { return {ContentStatus::permission, {}, {}, false}; }
    friend bool operator==(const ContentRecord&, const ContentRecord&) = default;
};

// Every key is optional; a key that is not set is not written.
struct Reply {
    std::optional<std::string> app_id;
    std::optional<std::string> app_name;
    std::optional<bool> browser;
    std::optional<ContentRecord> content;
    std::optional<std::int32_t> pid;
    std::optional<Reason> reason;
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<std::string> window_id;

    static Reply with_reason(Reason why) {
        Reply reply;
        reply.reason = why;
        return reply;
    }
    friend bool operator==(const Reply&, const Reply&) = default;
};

}  // namespace foveal::records

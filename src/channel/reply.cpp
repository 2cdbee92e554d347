#include "channel/reply.h"

#include <nlohmann/json.hpp>

namespace glance::channel {

const char* wire_name(Reason reason) {
    switch (reason) {
        case Reason::locked: return "locked";
        case Reason::no_window: return "no-window";
        case Reason::excluded: return "excluded";
        case Reason::permission: return "permission";
        case Reason::unavailable: return "unavailable";
    }
    return "unavailable";
}

const char* wire_name(ContentStatus status) {
    switch (status) {
        case ContentStatus::captured: return "captured";
        case ContentStatus::unsupported: return "unsupported";
        case ContentStatus::permission: return "permission";
    }
    return "unsupported";
}

namespace {

template <typename T>
void put(nlohmann::json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

nlohmann::json content_object(const ContentRecord& content) {
    return {{"body", content.body},
            {"selection", content.selection},
            {"status", wire_name(content.status)},
            {"truncated", content.truncated}};
}

}  // namespace

std::string encode(const Reply& reply) {
    // nlohmann::json keeps object keys in a std::map, so they come out sorted
    // by their UTF-8 bytes, which is code-point order.
    nlohmann::json object = nlohmann::json::object();
    put(object, "appId", reply.app_id);
    put(object, "appName", reply.app_name);
    put(object, "browser", reply.browser);
    if (reply.content) object["content"] = content_object(*reply.content);
    put(object, "pid", reply.pid);
    if (reply.reason) object["reason"] = wire_name(*reply.reason);
    put(object, "title", reply.title);
    put(object, "url", reply.url);
    put(object, "windowId", reply.window_id);
    // Texts from the platform are well-formed already; replacing keeps a
    // backend's stray byte from costing the whole reply.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace glance::channel

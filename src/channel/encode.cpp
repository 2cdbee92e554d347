#include "channel/encode.h"

#include <algorithm>
#include <charconv>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace foveal::channel {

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

bool stands_for_itself(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// Writes the reply's fixed members in code-point order of their keys, so
// nothing needs sorting; each text is quoted and escaped by the JSON library.
class Writer {
public:
    explicit Writer(std::size_t text_bytes) { out_.reserve(text_bytes + 256); }

    void begin_object() {
        out_.push_back('{');
        first_ = true;
    }
    void end_object() {
        out_.push_back('}');
        first_ = false;
    }
    // Keys are written as they are: every key here is plain ASCII.
    void key(std::string_view name) {
        if (!first_) out_.push_back(',');
        first_ = false;
        out_.push_back('"');
        out_.append(name);
        out_.append("\":");
    }
    void boolean(bool value) { out_.append(value ? "true" : "false"); }
    void integer(std::int32_t value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, end);
    }
    // Printable ASCII without quote or backslash stands for itself in JSON;
    // any other text is quoted by the JSON library, which also replaces a
    // stray byte from a backend rather than failing the reply.
    void text(std::string_view value) {
        if (std::all_of(value.begin(), value.end(), stands_for_itself)) {
            out_.push_back('"');
            out_.append(value);
            out_.push_back('"');
            return;
        }
        out_.append(nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    template <typename T>
    void put(std::string_view name, const std::optional<T>& value) {
        if (!value) return;
        key(name);
        if constexpr (std::is_same_v<T, std::string>) text(*value);
        else if constexpr (std::is_same_v<T, bool>) boolean(*value);
        else integer(*value);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    bool first_ = true;
};

std::size_t text_size(const std::optional<std::string>& text) { return text ? text->size() : 0; }

}  // namespace

std::string encode(const Reply& reply) {
    std::size_t texts = text_size(reply.app_id) + text_size(reply.app_name) + text_size(reply.title) +
                        text_size(reply.url) + text_size(reply.window_id);
    if (reply.content) texts += reply.content->body.size() + reply.content->selection.size();
    Writer writer(texts);
    // The members in code-point order of their keys, as the protocol writes them.
    writer.begin_object();
    writer.put("appId", reply.app_id);
    writer.put("appName", reply.app_name);
    writer.put("browser", reply.browser);
    if (reply.content) {
        const ContentRecord& content = *reply.content;
        writer.key("content");
        writer.begin_object();
        writer.key("body");
        writer.text(content.body);
        writer.key("selection");
        writer.text(content.selection);
        writer.key("status");
        writer.text(wire_name(content.status));
        writer.key("truncated");
        writer.boolean(content.truncated);
        writer.end_object();
    }
    writer.put("pid", reply.pid);
    if (reply.reason) {
        writer.key("reason");
        writer.text(wire_name(*reply.reason));
    }
    writer.put("title", reply.title);
    writer.put("url", reply.url);
    writer.put("windowId", reply.window_id);
    writer.end_object();
    return writer.take();
}

}  // namespace foveal::channel

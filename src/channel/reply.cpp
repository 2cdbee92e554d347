#include "channel/reply.h"

#include <charconv>
#include <stdexcept>
#include <type_traits>

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include "channel/json_text.h"
#include "platform/utf.h"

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

// Whether the text is well-formed UTF-8 throughout.
bool well_formed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        i += static_cast<int32_t>(platform::ascii_run(text, static_cast<std::size_t>(i)));
        if (i == length) break;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Writes the reply straight into one string: keys are constants in
// code-point order, so nothing needs sorting, and texts are copied once.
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
        // ,"name": in one append
        char spelled[32];
        if (name.size() > sizeof spelled - 4) throw std::length_error("reply key too long");
        std::size_t length = 0;
        if (!first_) spelled[length++] = ',';
        first_ = false;
        spelled[length++] = '"';
        name.copy(spelled + length, name.size());
        length += name.size();
        spelled[length++] = '"';
        spelled[length++] = ':';
        out_.append(spelled, length);
    }
    void boolean(bool value) { out_.append(value ? "true" : "false"); }
    void integer(std::int32_t value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, end);
    }
    void text(std::string_view value) {
        // Texts from the platform are well-formed already; replacing keeps a
        // backend's stray byte from costing the whole reply, and the JSON
        // library's replacement rules say how.
        if (!well_formed(value)) {
            out_.append(nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            return;
        }
        out_.push_back('"');
        const char* at = value.data();
        const char* end = at + value.size();
        const char* run = at;  // start of the bytes not yet copied
        while ((at = plain_json_run(at, end)) != end) {
            const auto c = static_cast<unsigned char>(*at);
            ++at;
            if (c >= 0x80) continue;  // UTF-8 is written as it is
            out_.append(run, at - 1);
            run = at;
            escape(c);
        }
        out_.append(run, end);
        out_.push_back('"');
    }
    template <typename T>
    void put(std::string_view name, const std::optional<T>& value) {
        if (!value) return;
        key(name);
        if constexpr (std::is_same_v<T, std::string>)
            text(*value);
        else if constexpr (std::is_same_v<T, bool>)
            boolean(*value);
        else
            integer(*value);
    }
    std::string take() { return std::move(out_); }

private:
    // JSON's short escapes where it has one, else \u00XX in lower-case hex.
    void escape(unsigned char c) {
        switch (c) {
            case '"': out_.append("\\\""); return;
            case '\\': out_.append("\\\\"); return;
            case '\b': out_.append("\\b"); return;
            case '\f': out_.append("\\f"); return;
            case '\n': out_.append("\\n"); return;
            case '\r': out_.append("\\r"); return;
            case '\t': out_.append("\\t"); return;
            default: {
                constexpr char hex[] = "0123456789abcdef";
                const char unit[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out_.append(unit, sizeof unit);
            }
        }
    }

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

}  // namespace glance::channel

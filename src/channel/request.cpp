#include "channel/request.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <unicode/utf8.h>

#include "channel/json_text.h"
#include "platform/json_values.h"

namespace glance::channel {
namespace {

std::vector<std::string> string_entries(const nlohmann::json& map, std::string_view key) {
    const auto* value = platform::present_member(map, key);
    const auto list = value ? platform::string_list(*value) : std::nullopt;
    if (!list) return {};
    return {list->begin(), list->end()};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Request::Request(const nlohmann::json& map)
    : excluded_apps_(string_entries(map, "excludedApps")), content_apps_(string_entries(map, "contentApps")) {
    if (const auto* pid = platform::present_member(map, "ownPid")) own_pid_ = platform::exact_integer<std::int32_t>(*pid);
    const auto* identity = platform::present_member(map, "identityOnly");
    identity_only_ = identity && identity->is_boolean() && identity->get<bool>();
}

// Reads one request line in a single pass. The grammar is JSON's, with the
// choices a general reader makes where JSON leaves one: a byte-order mark is
// allowed as the very first bytes, a number that does not fit 64 bits is read
// as a double, a double that overflows refuses the line, and of repeated keys
// the last one counts. Values of keys that are not read are checked and
// skipped without being kept.
class RequestReader {
public:
    explicit RequestReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    std::optional<Request> read() {
        if (at_ != end_ && static_cast<unsigned char>(*at_) == 0xEF) {
            if (end_ - at_ < 3 || static_cast<unsigned char>(at_[1]) != 0xBB ||
                static_cast<unsigned char>(at_[2]) != 0xBF)
                return std::nullopt;
            at_ += 3;
        }
        skip_space();
        if (!consume('{')) return std::nullopt;
        Request request;
        skip_space();
        if (!consume('}')) {
            for (;;) {
                skip_space();
                std::string key;
                if (!at('"') || !string(&key)) return std::nullopt;
                skip_space();
                if (!consume(':')) return std::nullopt;
                skip_space();
                if (!member(key, request)) return std::nullopt;
                skip_space();
                if (consume(',')) continue;
                if (consume('}')) break;
                return std::nullopt;
            }
        }
        skip_space();
        if (at_ != end_) return std::nullopt;
        return request;
    }

private:
    bool at(char c) const { return at_ != end_ && *at_ == c; }
    bool consume(char c) {
        if (!at(c)) return false;
        ++at_;
        return true;
    }
    void skip_space() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    }

    // One member's value; every occurrence of a key replaces what an earlier
    // one gave.
    bool member(std::string_view key, Request& request) {
        if (key == "excludedApps") return string_list(request.excluded_apps_);
        if (key == "contentApps") return string_list(request.content_apps_);
        if (key == "ownPid") {
            request.own_pid_.reset();
            if (!at('-') && !(at_ != end_ && is_digit(*at_))) return value();
            nlohmann::json number;
            if (!this->number(&number)) return false;
            request.own_pid_ = platform::exact_integer<std::int32_t>(number);
            return true;
        }
        if (key == "identityOnly") {
            request.identity_only_ = false;
            if (!at('t')) return value();
            if (!literal("true")) return false;
            request.identity_only_ = true;
            return true;
        }
        return value();
    }

    // An array of strings into `list`; any other value leaves it empty.
    bool string_list(std::vector<std::string>& list) {
        list.clear();
        if (!consume('[')) return value();
        skip_space();
        if (consume(']')) return true;
        bool all_strings = true;
        for (;;) {
            skip_space();
            if (all_strings && at('"')) {
                list.emplace_back();
                if (!string(&list.back())) return false;
            } else {
                all_strings = false;
                if (!value()) return false;
            }
            skip_space();
            if (consume(',')) continue;
            if (consume(']')) break;
            return false;
        }
        if (!all_strings) list.clear();
        return true;
    }

    // Any value, checked and skipped. Nesting is followed on a stack of its
    // own, so that no depth of input can exhaust the call stack.
    bool value() {
        std::string open;  // '{' or '[' per level
        for (;;) {
            skip_space();
            if (consume('{')) {
                skip_space();
                if (!consume('}')) {
                    open.push_back('{');
                    if (!member_name()) return false;
                    continue;
                }
            } else if (consume('[')) {
                skip_space();
                if (!consume(']')) {
                    open.push_back('[');
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // A value has ended: close what it ends, or go on to the next one.
            for (;;) {
                if (open.empty()) return true;
                skip_space();
                if (consume(',')) {
                    if (open.back() == '{' && !member_name()) return false;
                    break;
                }
                if (!consume(open.back() == '{' ? '}' : ']')) return false;
                open.pop_back();
            }
        }
    }

    bool member_name() {
        skip_space();
        if (!at('"') || !string(nullptr)) return false;
        skip_space();
        return consume(':');
    }

    bool scalar() {
        if (at_ == end_) return false;
        switch (*at_) {
            case '"': return string(nullptr);
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number(nullptr);
        }
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    bool hex4(std::uint32_t& unit) {
        if (end_ - at_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(*at_++);
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    // A string, decoded into `out` when it is given.
    bool string(std::string* out) {
        ++at_;  // the opening quote
        for (;;) {
            const char* run = at_;
            at_ = plain_json_run(at_, end_);
            if (out) out->append(run, at_);
            if (at_ == end_) return false;
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                // One well-formed UTF-8 sequence, or the line is refused.
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(at_);
                const auto length = static_cast<std::int32_t>(std::min<std::ptrdiff_t>(end_ - at_, 4));
                std::int32_t taken = 0;
                UChar32 scalar;
                U8_NEXT(bytes, taken, length, scalar);
                if (scalar < 0) return false;
                if (out) out->append(at_, static_cast<std::size_t>(taken));
                at_ += taken;
                continue;
            }
            if (!escape(out)) return false;
        }
    }

    bool escape(std::string* out) {
        ++at_;  // the backslash
        if (at_ == end_) return false;
        char plain;
        switch (*at_++) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': return unicode_escape(out);
            default: return false;
        }
        if (out) out->push_back(plain);
        return true;
    }

    // \uXXXX, where a high surrogate must be followed by an escaped low one.
    bool unicode_escape(std::string* out) {
        std::uint32_t unit = 0;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!consume('\\') || !consume('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) {
            char bytes[U8_MAX_LENGTH];
            std::int32_t length = 0;
            U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(unit));
            out->append(bytes, static_cast<std::size_t>(length));
        }
        return true;
    }

    // A number, with its value in `out` when it is given: unsigned or signed
    // when it is integral and fits 64 bits, else a double, which must be finite.
    bool number(nlohmann::json* out) {
        const char* start = at_;
        consume('-');
        if (!consume('0')) {
            if (at_ == end_ || *at_ < '1' || *at_ > '9') return false;
            while (at_ != end_ && is_digit(*at_)) ++at_;
        }
        bool integral = true;
        if (consume('.')) {
            integral = false;
            if (at_ == end_ || !is_digit(*at_)) return false;
            while (at_ != end_ && is_digit(*at_)) ++at_;
        }
        if (at('e') || at('E')) {
            integral = false;
            ++at_;
            if (!consume('+')) consume('-');
            if (at_ == end_ || !is_digit(*at_)) return false;
            while (at_ != end_ && is_digit(*at_)) ++at_;
        }
        if (integral) {
            if (*start == '-') {
                std::int64_t n = 0;
                if (std::from_chars(start, at_, n).ec == std::errc()) {
                    if (out) *out = n;
                    return true;
                }
            } else {
                std::uint64_t n = 0;
                if (std::from_chars(start, at_, n).ec == std::errc()) {
                    if (out) *out = n;
                    return true;
                }
            }
        }
        const std::string token(start, at_);
        const double d = std::strtod(token.c_str(), nullptr);
        if (!std::isfinite(d)) return false;
        if (out) *out = d;
        return true;
    }

    const char* at_;
    const char* end_;
};

std::optional<Request> Request::decode(std::string_view line) { return RequestReader(line).read(); }

}  // namespace glance::channel

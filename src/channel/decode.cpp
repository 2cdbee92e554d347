#include "channel/decode.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_values.h"

namespace foveal::channel {
namespace {

using records::ChangeWait;
using records::KnownValue;

// The bounds of `waitMs`: a wait of a minute at most, so that a parent that
// went away unnoticed is never waited for long.
constexpr int shortest_wait_ms = 1;
constexpr int longest_wait_ms = 60000;

// Reads a request line with the JSON library's event parser: the line is
// checked as a whole JSON text, but only the keys foveal reads of the
// top-level object are kept, so an ignored member costs no document.
class RequestReader {
public:
    using json = nlohmann::json;

    static std::optional<Request> read(std::string_view line) {
        RequestReader reader;
        const bool parsed = json::sax_parse(line.begin(), line.end(), &reader, nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
        if (!parsed || !reader.object_seen_) return std::nullopt;
        // Unlike the other keys, the two of a wait are never taken as absent
        // when mistyped: a parent that asked to wait and got an answer at
        // once would ask again at once, for ever.
        if (reader.known_state_ != reader.wait_ms_state_ || reader.known_state_ == Presence::invalid)
            return std::nullopt;
        std::optional<ChangeWait> wait;
        if (reader.known_state_ == Presence::valid) wait = ChangeWait{std::move(reader.known_), reader.wait_ms_};
        return Request(std::move(reader.excluded_apps_), std::move(reader.content_apps_), reader.own_pid_,
                       reader.identity_only_, std::move(wait));
    }

    bool null() {
        know(KnownValue::other());
        return scalar();
    }
    bool boolean(bool value) {
        if (depth_ == 1 && field_ == Field::identity_only) identity_only_ = value;
        know(KnownValue::other());
        return scalar();
    }
    bool number_integer(json::number_integer_t value) { return number(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return number(json(value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return number(json(value)); }
    bool string(json::string_t& value) {
        if (depth_ == 0) return false;
        if (depth_ == 2 && list_) list_->push_back(std::move(value));
        else know(KnownValue::of_text(std::move(value)));
        return true;
    }
    bool binary(json::binary_t&) {
        know(KnownValue::other());
        return scalar();
    }

    bool start_object(std::size_t) {
        if (depth_ == 0) object_seen_ = true;
        if (depth_ == 1 && field_ == Field::wait_for_change) {
            known_state_ = Presence::valid;
            in_known_ = true;
        }
        know(KnownValue::other());
        return open();
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        know(KnownValue::other());
        if (depth_ == 1 && is_list(field_)) {
            list_ = &list_of(field_);
            list_->clear();
            list_valid_ = true;
        }
        return open();
    }
    bool end_array() {
        if (depth_ == 2 && list_) {
            if (!list_valid_) list_->clear();
            list_ = nullptr;
        }
        return close();
    }
    bool key(json::string_t& name) {
        if (depth_ == 1) begin_member(name);
        if (depth_ == 2 && in_known_) known_key_ = known_field(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Field { other, excluded_apps, content_apps, own_pid, identity_only, wait_for_change, wait_ms };
    // Whether a key of a wait was given, and with a value of its type.
    enum class Presence { absent, valid, invalid };

    static bool is_list(Field field) { return field == Field::excluded_apps || field == Field::content_apps; }
    std::vector<std::string>& list_of(Field field) {
        return field == Field::excluded_apps ? excluded_apps_ : content_apps_;
    }

    // A repeated key counts as its last value, as in a decoded document: what
    // an earlier one gave is dropped here.
    void begin_member(std::string_view name) {
        field_ = name == "excludedApps"    ? Field::excluded_apps
                 : name == "contentApps"   ? Field::content_apps
                 : name == "ownPid"        ? Field::own_pid
                 : name == "identityOnly"  ? Field::identity_only
                 : name == "waitForChange" ? Field::wait_for_change
                 : name == "waitMs"        ? Field::wait_ms
                                           : Field::other;
        if (is_list(field_)) list_of(field_).clear();
        if (field_ == Field::own_pid) own_pid_.reset();
        if (field_ == Field::identity_only) identity_only_ = false;
        // Invalid until its value shows the right type.
        if (field_ == Field::wait_for_change) {
            known_ = {};
            known_state_ = Presence::invalid;
        }
        if (field_ == Field::wait_ms) wait_ms_state_ = Presence::invalid;
    }

    // The entry of the parent's reply that a key of `waitForChange` names;
    // nothing for the keys that are not compared.
    std::optional<KnownValue>* known_field(std::string_view name) {
        if (name == "appId") return &known_.app_id;
        if (name == "pid") return &known_.pid;
        if (name == "windowId") return &known_.window_id;
        if (name == "title") return &known_.title;
        if (name == "reason") return &known_.reason;
        return nullptr;
    }
    // Takes a value of `waitForChange` that a compared key names; what lies
    // deeper inside that value is not looked at.
    void know(KnownValue value) {
        if (depth_ != 2 || !in_known_ || !known_key_) return;
        *known_key_ = std::move(value);
        known_key_ = nullptr;
    }

    bool number(const json& value) {
        if (depth_ == 1 && field_ == Field::own_pid) own_pid_ = common::exact_integer<std::int32_t>(value);
        if (depth_ == 1 && field_ == Field::wait_ms) {
            const auto ms = common::exact_integer<int>(value);
            if (ms && *ms >= shortest_wait_ms && *ms <= longest_wait_ms) {
                wait_ms_ = *ms;
                wait_ms_state_ = Presence::valid;
            }
        }
        if (const auto integer = common::exact_integer<std::int64_t>(value)) know(KnownValue::of_integer(*integer));
        else know(KnownValue::other());
        return scalar();
    }
    // A value that is neither a string nor an object or array.
    bool scalar() {
        if (depth_ == 0) return false;  // not an object at the top
        // Any entry that is not a string makes a list count as absent.
        if (depth_ == 2 && list_) list_valid_ = false;
        return true;
    }
    bool open() {
        if (depth_ == 0 && !object_seen_) return false;
        if (depth_ == 2 && list_) list_valid_ = false;
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        if (depth_ == 1) in_known_ = false;
        return true;
    }

    std::vector<std::string> excluded_apps_;
    std::vector<std::string> content_apps_;
    std::optional<std::int32_t> own_pid_;
    bool identity_only_ = false;
    records::KnownReply known_;
    Presence known_state_ = Presence::absent;
    bool in_known_ = false;
    std::optional<KnownValue>* known_key_ = nullptr;
    int wait_ms_ = 0;
    Presence wait_ms_state_ = Presence::absent;
    Field field_ = Field::other;
    std::vector<std::string>* list_ = nullptr;
    bool list_valid_ = false;
    int depth_ = 0;
    bool object_seen_ = false;
};

}  // namespace

std::optional<Request> decode(std::string_view line) { return RequestReader::read(line); }

}  // namespace foveal::channel

#include "channel/decode.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_values.h"

namespace foveal::channel {
namespace {

// Reads a request line with the JSON library's event parser: the line is
// checked as a whole JSON text, but only the four keys of the top-level object
// are kept, so an ignored member costs no document.
class RequestReader {
public:
    using json = nlohmann::json;

    static std::optional<Request> read(std::string_view line) {
        RequestReader reader;
        const bool parsed = json::sax_parse(line.begin(), line.end(), &reader, nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
        if (!parsed || !reader.object_seen_) return std::nullopt;
        return Request(std::move(reader.excluded_apps_), std::move(reader.content_apps_), reader.own_pid_,
                       reader.identity_only_);
    }

    bool null() { return scalar(); }
    bool boolean(bool value) {
        if (depth_ == 1 && field_ == Field::identity_only) identity_only_ = value;
        return scalar();
    }
    bool number_integer(json::number_integer_t value) { return number(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return number(json(value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return number(json(value)); }
    bool string(json::string_t& value) {
        if (depth_ == 0) return false;
        if (depth_ == 2 && list_) list_->push_back(std::move(value));
        return true;
    }
    bool binary(json::binary_t&) { return scalar(); }

    bool start_object(std::size_t) {
        if (depth_ == 0) object_seen_ = true;
        return open();
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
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
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Field { other, excluded_apps, content_apps, own_pid, identity_only };

    static bool is_list(Field field) { return field == Field::excluded_apps || field == Field::content_apps; }
    std::vector<std::string>& list_of(Field field) {
        return field == Field::excluded_apps ? excluded_apps_ : content_apps_;
    }

    // A repeated key counts as its last value, as in a decoded document: what
    // an earlier one gave is dropped here.
    void begin_member(std::string_view name) {
        field_ = name == "excludedApps"   ? Field::excluded_apps
                 : name == "contentApps"  ? Field::content_apps
                 : name == "ownPid"       ? Field::own_pid
                 : name == "identityOnly" ? Field::identity_only
                                          : Field::other;
        if (is_list(field_)) list_of(field_).clear();
        if (field_ == Field::own_pid) own_pid_.reset();
        if (field_ == Field::identity_only) identity_only_ = false;
    }

    bool number(const json& value) {
        if (depth_ == 1 && field_ == Field::own_pid) own_pid_ = common::exact_integer<std::int32_t>(value);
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
        return true;
    }

    std::vector<std::string> excluded_apps_;
    std::vector<std::string> content_apps_;
    std::optional<std::int32_t> own_pid_;
    bool identity_only_ = false;
    Field field_ = Field::other;
    std::vector<std::string>* list_ = nullptr;
    bool list_valid_ = false;
    int depth_ = 0;
    bool object_seen_ = false;
};

}  // namespace

std::optional<Request> decode(std::string_view line) { return RequestReader::read(line); }

}  // namespace foveal::channel

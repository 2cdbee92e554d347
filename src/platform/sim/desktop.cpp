#include "platform/sim/desktop.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <concepts>
#include <cstring>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "common/json_values.h"
#include "common/utf.h"
#include "platform/sim/files.h"

namespace foveal::sim {
namespace {

using Json = nlohmann::json;
using Names = std::set<std::string, std::less<>>;

// A string as a JSON string literal: quoted, with line breaks and other
// control characters escaped, so that it stays on one line.
std::string json_string(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A key that a dotted path can show as it is: letters, digits, '_' and '-'.
bool is_plain_name(std::string_view key) {
    return !key.empty() && std::ranges::all_of(key, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// Where a value sits in the file, spelled as a dotted path of keys and list
// positions, so that an error can point at it. A key that is no plain name is
// written ["key"] instead, quoted as in JSON: elements["win.1"].attributes.
class Place {
public:
    Place() = default;
    Place child(std::string_view key) const {
        if (!is_plain_name(key)) return Place(path_ + "[" + json_string(key) + "]");
        return dotted(key);
    }
    Place child(std::size_t index) const { return dotted(std::to_string(index)); }
    std::string text() const { return path_.empty() ? "top level" : path_; }

private:
    explicit Place(std::string path) : path_(std::move(path)) {}
    Place dotted(std::string_view part) const {
        return Place(path_.empty() ? std::string(part) : path_ + "." + std::string(part));
    }
    std::string path_;
};

// What the checks throw; the file name is added where the file is known.
struct Fault {
    std::string place;
    std::string problem;
};

[[noreturn]] void fail(const Place& place, std::string problem) { throw Fault{place.text(), std::move(problem)}; }

const Json& expect_object(const Json& value, const Place& place, const char* what = "an object") {
    if (!value.is_object()) fail(place, std::string("expected ") + what);
    return value;
}

using Keys = std::span<const std::string_view>;

constexpr std::array<std::string_view, 4> desktop_keys{"session", "frontmost", "trusted", "elements"};
constexpr std::array<std::string_view, 6> application_keys{"bundleIdentifier",  "executableURL", "localizedName",
                                                           "processIdentifier", "bundleURL",     "bundle"};
constexpr std::array<std::string_view, 5> element_keys{"hash", "attributes", "text", "text16", "parameterized"};
constexpr std::array<std::string_view, 7> answer_forms{"error",   "string", "number", "boolean",
                                                       "element", "range",  "point"};

bool contains(Keys keys, std::string_view key) { return std::ranges::find(keys, key) != keys.end(); }

void check_keys(const Json& object, const Place& place, Keys allowed) {
    for (const auto& item : object.items())
        if (!contains(allowed, item.key())) fail(place.child(item.key()), "unknown key");
}

// Null means absent everywhere.
using common::present_member;

// Any number whose value is integral and fits T, however it is written: 412,
// 412.0 and 4.12e2 are the same integer.
template <std::integral T>
T read_integer(const Json& value, const Place& place, const char* what) {
    const std::optional<T> number = common::exact_integer<T>(value);
    if (!number) fail(place, std::string("expected ") + what);
    return *number;
}

bool read_boolean(const Json& value, const Place& place) {
    if (!value.is_boolean()) fail(place, "expected true or false");
    return value.get<bool>();
}

std::string read_string(const Json& value, const Place& place) {
    if (!value.is_string()) fail(place, "expected a string");
    return value.get<std::string>();
}

std::optional<std::string> optional_string(const Json& object, std::string_view key, const Place& place) {
    const Json* value = present_member(object, key);
    if (!value) return std::nullopt;
    return read_string(*value, place.child(key));
}

// Exact conversions only: 12.0 is 12, but 12.5 and 2^63 are no int64 at all.
NumberAnswer read_number(const Json& value, const Place& place) {
    if (!value.is_number()) fail(place, "expected a number");
    return {common::exact_integer<std::int64_t>(value)};
}

const Json& expect_pair(const Json& value, const Place& place, const char* what) {
    if (!value.is_array() || value.size() != 2) fail(place, std::string("expected ") + what);
    return value;
}

platform::Range read_range(const Json& value, const Place& place) {
    expect_pair(value, place, "[location, length]");
    const char* what = "a signed 64-bit integer";
    return {read_integer<std::int64_t>(value[0], place.child(std::size_t{0}), what),
            read_integer<std::int64_t>(value[1], place.child(1), what)};
}

PointAnswer read_point(const Json& value, const Place& place) {
    expect_pair(value, place, "[x, y]");
    for (std::size_t i = 0; i < 2; ++i)
        if (!value[i].is_number()) fail(place.child(i), "expected a number");
    return {value[0].get<double>(), value[1].get<double>()};
}

std::int32_t read_error_code(const Json& value, const Place& place) {
    const char* what = "a non-zero 32-bit integer";
    const auto code = read_integer<std::int32_t>(value, place, what);
    if (code == 0) fail(place, std::string("expected ") + what);
    return code;
}

ElementAnswer read_element_reference(const Json& value, const Place& place, const Names& names) {
    std::string name = read_string(value, place);
    if (!names.contains(name)) fail(place, "no element named " + json_string(name) + " in elements");
    return {std::move(name)};
}

AttributeAnswer read_form(const std::string& form, const Json& value, const Place& place, const Names& names) {
    if (form == "error") return ErrorAnswer{read_error_code(value, place)};
    if (form == "string") return StringAnswer{common::to_utf16(read_string(value, place))};
    if (form == "number") return read_number(value, place);
    if (form == "boolean") return BooleanAnswer{read_boolean(value, place)};
    if (form == "element") return read_element_reference(value, place, names);
    if (form == "range") return RangeAnswer{read_range(value, place)};
    return read_point(value, place);
}

AttributeAnswer read_answer(const Json& value, const Place& place, const Names& names) {
    if (value.is_null()) return NoValue{};
    const char* forms = "error, string, number, boolean, element, range, point";
    expect_object(value, place,
                  "null or an object with one of error, string, number, "
                  "boolean, element, range, point");
    check_keys(value, place, answer_forms);
    std::optional<Json::const_iterator> form;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it->is_null()) continue;
        if (form) fail(place, std::string("expected exactly one of ") + forms);
        form = it;
    }
    if (!form) fail(place, std::string("expected exactly one of ") + forms);
    const std::string& key = (*form).key();
    return read_form(key, **form, place.child(key), names);
}

AttributeTable read_attribute_table(const Json& value, const Place& place, const Names& names) {
    expect_object(value, place);
    AttributeTable table;
    for (const auto& item : value.items())
        table.emplace(item.key(), read_answer(item.value(), place.child(item.key()), names));
    return table;
}

std::u16string read_units(const Json& value, const Place& place) {
    if (!value.is_array()) fail(place, "expected a list of UTF-16 code units");
    std::u16string units;
    units.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
        units.push_back(
            static_cast<char16_t>(read_integer<std::uint16_t>(value[i], place.child(i), "an integer from 0 to 65535")));
    return units;
}

std::optional<std::u16string> read_text(const Json& element, const Place& place) {
    const Json* text = present_member(element, "text");
    const Json* units = present_member(element, "text16");
    if (text && units) fail(place.child("text16"), "not allowed together with text");
    if (text) return common::to_utf16(read_string(*text, place.child("text")));
    if (units) return read_units(*units, place.child("text16"));
    return std::nullopt;
}

Element read_element(const std::string& name, const Json& value, const Place& place, const Names& names) {
    expect_object(value, place);
    check_keys(value, place, element_keys);
    Element element;
    element.name = name;
    if (const Json* hash = present_member(value, "hash"))
        element.hash = read_integer<std::uint64_t>(*hash, place.child("hash"), "an unsigned 64-bit integer");
    if (const Json* table = present_member(value, "attributes"))
        element.attributes = read_attribute_table(*table, place.child("attributes"), names);
    if (const Json* table = present_member(value, "parameterized"))
        element.parameterized = read_attribute_table(*table, place.child("parameterized"), names);
    element.text = read_text(value, place);
    return element;
}

std::map<std::string, Element, std::less<>> read_elements(const Json& value, const Place& place) {
    expect_object(value, place);
    // Elements may refer to each other in any order, so every name is known first.
    Names names;
    for (const auto& item : value.items())
        if (!item.value().is_null()) names.insert(item.key());
    std::map<std::string, Element, std::less<>> elements;
    for (const auto& item : value.items()) {
        if (item.value().is_null()) continue;
        elements.emplace(item.key(), read_element(item.key(), item.value(), place.child(item.key()), names));
    }
    return elements;
}

Application read_application(const Json& value, const Place& place) {
    expect_object(value, place);
    check_keys(value, place, application_keys);
    Application app;
    app.application_id = optional_string(value, "bundleIdentifier", place);
    app.executable_location = optional_string(value, "executableURL", place);
    app.localized_name = optional_string(value, "localizedName", place);
    if (const Json* pid = present_member(value, "processIdentifier"))
        app.process_identifier =
            read_integer<std::int32_t>(*pid, place.child("processIdentifier"), "a signed 32-bit integer");
    app.bundle_location = optional_string(value, "bundleURL", place);
    if (const Json* bundle = present_member(value, "bundle"))
        app.bundle = expect_object(*bundle, place.child("bundle"));
    return app;
}

Desktop read_desktop_object(const Json& value, const Place& place) {
    expect_object(value, place, "a desktop object");
    check_keys(value, place, desktop_keys);
    Desktop desktop;
    if (const Json* session = present_member(value, "session"))
        desktop.session = expect_object(*session, place.child("session"));
    if (const Json* frontmost = present_member(value, "frontmost"))
        desktop.frontmost = read_application(*frontmost, place.child("frontmost"));
    if (const Json* trusted = present_member(value, "trusted"))
        desktop.trusted = read_boolean(*trusted, place.child("trusted"));
    if (const Json* elements = present_member(value, "elements"))
        desktop.elements = read_elements(*elements, place.child("elements"));
    return desktop;
}

DesktopFile read_sequence(const Json& root, const Json& sequence) {
    const Place top;
    for (const auto& item : root.items()) {
        const bool absent_desktop_key = item.value().is_null() && contains(desktop_keys, item.key());
        if (item.key() != "sequence" && !absent_desktop_key) fail(top.child(item.key()), "not allowed beside sequence");
    }
    const Place place = top.child("sequence");
    if (!sequence.is_array() || sequence.empty()) fail(place, "expected a non-empty list of desktops");
    DesktopFile file;
    for (std::size_t i = 0; i < sequence.size(); ++i)
        file.desktops.push_back(read_desktop_object(sequence[i], place.child(i)));
    return file;
}

DesktopFile read_root(Json root) {
    expect_object(root, Place(), "a desktop object");
    if (const Json* sequence = present_member(root, "sequence")) return read_sequence(root, *sequence);
    root.erase("sequence");  // present only as null, which means absent
    DesktopFile file;
    file.desktops.push_back(read_desktop_object(root, Place()));
    return file;
}

// The parser's own words without its exception prefix and, for a syntax
// error, its line/column position, which the byte position already gives.
std::string parser_reason(const std::string& message) {
    std::string_view reason = message;
    if (reason.starts_with("[json.exception.")) {
        const auto end = reason.find("] ");
        if (end != std::string_view::npos) reason.remove_prefix(end + 2);
    }
    if (reason.starts_with("parse error")) {
        const auto colon = reason.find(": ");
        if (colon != std::string_view::npos) reason.remove_prefix(colon + 2);
    }
    return std::string(reason);
}

std::string at_byte(std::size_t byte) { return "invalid JSON at byte " + std::to_string(byte); }

// A first reading of the text that builds nothing: it stops at the first
// syntax error, at a number past the range of a double (which nlohmann::json
// cannot hold) and where the text goes deeper than max_nesting, before
// anything recursive can run on it. It follows the keys and positions it is
// in, so that a number can be placed like any other faulty value.
class TextCheck {
public:
    bool null() { return value_read(); }
    bool boolean(bool) { return value_read(); }
    bool number_integer(Json::number_integer_t) { return value_read(); }
    bool number_unsigned(Json::number_unsigned_t) { return value_read(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return value_read(); }
    bool string(Json::string_t&) { return value_read(); }
    bool binary(Json::binary_t&) { return value_read(); }
    bool start_object(std::size_t) { return open(false); }
    bool key(Json::string_t& key) {
        levels_.back().key = key;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(true); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t byte, const std::string&, const Json::exception& error) {
        // 406: a number past the range of a double, valid JSON all the same.
        const bool out_of_range = error.id == 406;
        fault_ = Fault{out_of_range ? place().text() : at_byte(byte), parser_reason(error.what())};
        fault_byte_ = byte;
        return false;
    }

    bool too_deep() const { return too_deep_; }
    // What the parser refused and where (counted from 1); only after it did.
    const Fault& fault() const { return fault_; }
    std::size_t fault_byte() const { return fault_byte_; }

private:
    struct Level {
        bool array = false;
        std::size_t index = 0;  // of the array entry being read
        std::string key;        // of the object member being read
    };

    bool open(bool array) {
        if (levels_.size() == max_nesting) {
            too_deep_ = true;
            return false;
        }
        levels_.push_back({array, 0, {}});
        return true;
    }
    bool close() {
        levels_.pop_back();
        return value_read();
    }
    bool value_read() {
        if (!levels_.empty() && levels_.back().array) ++levels_.back().index;
        return true;
    }
    Place place() const {
        Place place;
        for (const Level& level : levels_) place = level.array ? place.child(level.index) : place.child(level.key);
        return place;
    }

    std::vector<Level> levels_;
    bool too_deep_ = false;
    Fault fault_;
    std::size_t fault_byte_ = 0;
};

// The byte (counted from 1, as the parser counts) of the bracket that opens
// level max_nesting + 1, in a text whose part before it is well formed.
std::size_t byte_past_nesting(std::string_view content) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_nesting) return i + 1;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return content.size();
}

// Throws Fault. The text is checked whole before it is built, so that only a
// text nested at most max_nesting deep becomes a value.
Json parse_json(std::string_view content) {
    TextCheck check;
    const bool well_formed = Json::sax_parse(content.begin(), content.end(), &check);
    if (check.too_deep())
        throw Fault{at_byte(byte_past_nesting(content)),
                    "nested deeper than " + std::to_string(max_nesting) + " levels"};
    // The parser takes a NUL byte for the end of the text, so what it found
    // at or past the first one is that byte's doing. No JSON text holds one.
    const std::size_t nul = content.find('\0');
    if (nul != std::string_view::npos && (well_formed || check.fault_byte() > nul))
        throw Fault{at_byte(nul + 1), "unexpected NUL byte"};
    if (!well_formed) throw check.fault();
    try {
        return Json::parse(content.begin(), content.end());
    } catch (const Json::exception& error) {
        // Not expected once the text is checked; still a file error, never a crash.
        throw Fault{"invalid JSON", parser_reason(error.what())};
    }
}

std::string whole_file(const std::string& path) {
    std::string content;
    int error = 0;
    if (!read_whole_file(path, content, error)) throw DesktopFileError(path, "cannot read", std::strerror(error));
    return content;
}

}  // namespace

const Element* Desktop::find_element(std::string_view name) const {
    const auto found = elements.find(name);
    return found == elements.end() ? nullptr : &found->second;
}

const Element& Desktop::application_element() const {
    static const Element bare_application = [] {
        Element element;
        element.name = "app";
        return element;
    }();
    const Element* app = find_element("app");
    return app ? *app : bare_application;
}

const Desktop& DesktopFile::for_request(std::uint64_t request) const {
    return desktops[std::min<std::uint64_t>(request, desktops.size() - 1)];
}

DesktopFileError::DesktopFileError(const std::string& file, const std::string& place, const std::string& problem)
    : std::runtime_error("foveal-sim: " + file + ": " + place + ": " + problem), place_(place), problem_(problem) {}

DesktopFile read_desktop(std::string_view content, const std::string& file_name) {
    try {
        return read_root(parse_json(content));
    } catch (const Fault& fault) {
        throw DesktopFileError(file_name, fault.place, fault.problem);
    }
}

std::shared_ptr<const DesktopFile> load_desktop_file(const std::string& path) {
    return std::make_shared<const DesktopFile>(read_desktop(whole_file(path), path));
}

}  // namespace foveal::sim

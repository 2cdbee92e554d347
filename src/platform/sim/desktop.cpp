#include "platform/sim/desktop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <span>
#include <utility>

#include "platform/utf.h"

namespace glance::sim {
namespace {

using Json = nlohmann::json;
using Names = std::set<std::string, std::less<>>;

// Where a value sits in the file, spelled as a dotted path of keys and list
// positions, so that an error can point at it.
class Place {
public:
    Place() = default;
    Place child(std::string_view key) const {
        return Place(path_.empty() ? std::string(key) : path_ + "." + std::string(key));
    }
    Place child(std::size_t index) const { return child(std::to_string(index)); }
    std::string text() const { return path_.empty() ? "top level" : path_; }

private:
    explicit Place(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// What the checks throw; the file name is added where the file is known.
struct Fault {
    std::string place;
    std::string problem;
};

[[noreturn]] void fail(const Place& place, std::string problem) {
    throw Fault{place.text(), std::move(problem)};
}

const Json& expect_object(const Json& value, const Place& place, const char* what = "an object") {
    if (!value.is_object()) fail(place, std::string("expected ") + what);
    return value;
}

using Keys = std::span<const std::string_view>;

constexpr std::array<std::string_view, 4> desktop_keys{"session", "frontmost", "trusted",
                                                       "elements"};
constexpr std::array<std::string_view, 6> application_keys{
    "bundleIdentifier", "executableURL", "localizedName", "processIdentifier", "bundleURL", "bundle"};
constexpr std::array<std::string_view, 5> element_keys{"hash", "attributes", "text", "text16",
                                                       "parameterized"};
constexpr std::array<std::string_view, 7> answer_forms{"error",   "string", "number", "boolean",
                                                       "element", "range",  "point"};

bool contains(Keys keys, std::string_view key) { return std::ranges::find(keys, key) != keys.end(); }

void check_keys(const Json& object, const Place& place, Keys allowed) {
    for (const auto& item : object.items())
        if (!contains(allowed, item.key())) fail(place.child(item.key()), "unknown key");
}

// A member that is present and not null, because null means absent everywhere.
const Json* member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// A JSON integer (not a number with a fraction part or an exponent) as int64.
std::optional<std::int64_t> as_int64(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::int64_t read_integer_in(const Json& value, const Place& place, std::int64_t low,
                             std::int64_t high, const char* what) {
    const auto number = as_int64(value);
    if (!number || *number < low || *number > high) fail(place, std::string("expected ") + what);
    return *number;
}

std::int32_t read_int32(const Json& value, const Place& place, const char* what) {
    return static_cast<std::int32_t>(read_integer_in(value, place,
                                                     std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max(), what));
}

std::uint64_t read_uint64(const Json& value, const Place& place) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    fail(place, "expected an unsigned 64-bit integer");
}

bool read_boolean(const Json& value, const Place& place) {
    if (!value.is_boolean()) fail(place, "expected true or false");
    return value.get<bool>();
}

std::string read_string(const Json& value, const Place& place) {
    if (!value.is_string()) fail(place, "expected a string");
    return value.get<std::string>();
}

std::optional<std::string> optional_string(const Json& object, std::string_view key,
                                           const Place& place) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    return read_string(*value, place.child(key));
}

// Exact conversions only: 12.0 is 12, but 12.5 and 2^63 are no int64 at all.
std::optional<std::int64_t> exact_integer(double number) {
    constexpr double past_range = 9223372036854775808.0;  // 2^63
    // Written so that NaN fails too.
    if (!(number >= -past_range && number < past_range)) return std::nullopt;
    if (std::trunc(number) != number) return std::nullopt;
    return static_cast<std::int64_t>(number);
}

NumberAnswer read_number(const Json& value, const Place& place) {
    if (!value.is_number()) fail(place, "expected a number");
    if (value.is_number_float()) return {exact_integer(value.get<double>())};
    return {as_int64(value)};
}

const Json& expect_pair(const Json& value, const Place& place, const char* what) {
    if (!value.is_array() || value.size() != 2) fail(place, std::string("expected ") + what);
    return value;
}

platform::Range read_range(const Json& value, const Place& place) {
    expect_pair(value, place, "[location, length]");
    const char* what = "a signed 64-bit integer";
    const auto low = std::numeric_limits<std::int64_t>::min();
    const auto high = std::numeric_limits<std::int64_t>::max();
    return {read_integer_in(value[0], place.child(std::size_t{0}), low, high, what),
            read_integer_in(value[1], place.child(1), low, high, what)};
}

PointAnswer read_point(const Json& value, const Place& place) {
    expect_pair(value, place, "[x, y]");
    for (std::size_t i = 0; i < 2; ++i)
        if (!value[i].is_number()) fail(place.child(i), "expected a number");
    return {value[0].get<double>(), value[1].get<double>()};
}

std::int32_t read_error_code(const Json& value, const Place& place) {
    const char* what = "a non-zero 32-bit integer";
    const std::int32_t code = read_int32(value, place, what);
    if (code == 0) fail(place, std::string("expected ") + what);
    return code;
}

ElementAnswer read_element_reference(const Json& value, const Place& place, const Names& names) {
    std::string name = read_string(value, place);
    if (!names.contains(name)) fail(place, "no element named \"" + name + "\" in elements");
    return {std::move(name)};
}

AttributeAnswer read_form(const std::string& form, const Json& value, const Place& place,
                          const Names& names) {
    if (form == "error") return ErrorAnswer{read_error_code(value, place)};
    if (form == "string") return StringAnswer{platform::to_utf16(read_string(value, place))};
    if (form == "number") return read_number(value, place);
    if (form == "boolean") return BooleanAnswer{read_boolean(value, place)};
    if (form == "element") return read_element_reference(value, place, names);
    if (form == "range") return RangeAnswer{read_range(value, place)};
    return read_point(value, place);
}

AttributeAnswer read_answer(const Json& value, const Place& place, const Names& names) {
    if (value.is_null()) return NoValue{};
    const char* forms = "error, string, number, boolean, element, range, point";
    expect_object(value, place, "null or an object with one of error, string, number, "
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
        units.push_back(static_cast<char16_t>(
            read_integer_in(value[i], place.child(i), 0, 0xFFFF, "an integer from 0 to 65535")));
    return units;
}

std::optional<std::u16string> read_text(const Json& element, const Place& place) {
    const Json* text = member(element, "text");
    const Json* units = member(element, "text16");
    if (text && units) fail(place.child("text16"), "not allowed together with text");
    if (text) return platform::to_utf16(read_string(*text, place.child("text")));
    if (units) return read_units(*units, place.child("text16"));
    return std::nullopt;
}

Element read_element(const std::string& name, const Json& value, const Place& place,
                     const Names& names) {
    expect_object(value, place);
    check_keys(value, place, element_keys);
    Element element;
    element.name = name;
    if (const Json* hash = member(value, "hash")) element.hash = read_uint64(*hash, place.child("hash"));
    if (const Json* table = member(value, "attributes"))
        element.attributes = read_attribute_table(*table, place.child("attributes"), names);
    if (const Json* table = member(value, "parameterized"))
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
    app.bundle_identifier = optional_string(value, "bundleIdentifier", place);
    app.executable_location = optional_string(value, "executableURL", place);
    app.localized_name = optional_string(value, "localizedName", place);
    if (const Json* pid = member(value, "processIdentifier"))
        app.process_identifier = read_int32(*pid, place.child("processIdentifier"),
                                            "a signed 32-bit integer");
    app.bundle_location = optional_string(value, "bundleURL", place);
    if (const Json* bundle = member(value, "bundle"))
        app.bundle = expect_object(*bundle, place.child("bundle"));
    return app;
}

Desktop read_desktop_object(const Json& value, const Place& place) {
    expect_object(value, place, "a desktop object");
    check_keys(value, place, desktop_keys);
    Desktop desktop;
    if (const Json* session = member(value, "session"))
        desktop.session = expect_object(*session, place.child("session"));
    if (const Json* frontmost = member(value, "frontmost"))
        desktop.frontmost = read_application(*frontmost, place.child("frontmost"));
    if (const Json* trusted = member(value, "trusted"))
        desktop.trusted = read_boolean(*trusted, place.child("trusted"));
    if (const Json* elements = member(value, "elements"))
        desktop.elements = read_elements(*elements, place.child("elements"));
    return desktop;
}

DesktopFile read_sequence(const Json& root, const Json& sequence) {
    const Place top;
    for (const auto& item : root.items()) {
        const bool absent_desktop_key = item.value().is_null() && contains(desktop_keys, item.key());
        if (item.key() != "sequence" && !absent_desktop_key)
            fail(top.child(item.key()), "not allowed beside sequence");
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
    if (const Json* sequence = member(root, "sequence")) return read_sequence(root, *sequence);
    root.erase("sequence");  // present only as null, which means absent
    DesktopFile file;
    file.desktops.push_back(read_desktop_object(root, Place()));
    return file;
}

// The parser's own words without its exception prefix and its line/column
// position, which the byte position already gives.
std::string parser_reason(const std::string& message) {
    const auto position = message.find("parse error");
    const auto colon = message.find(": ", position == std::string::npos ? 0 : position);
    return colon == std::string::npos ? message : message.substr(colon + 2);
}

Json parse_json(std::string_view content, const std::string& file_name) {
    try {
        return Json::parse(content.begin(), content.end());
    } catch (const Json::parse_error& error) {
        throw DesktopFileError(file_name, "invalid JSON at byte " + std::to_string(error.byte),
                               parser_reason(error.what()));
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string read_whole_file(const std::string& path) {
    const auto cannot_read = [&path] {
        return DesktopFileError(path, "cannot read", std::strerror(errno));
    };
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throw cannot_read();
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) return content;
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw cannot_read();
        content.append(buffer, static_cast<std::size_t>(count));
    }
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

DesktopFileError::DesktopFileError(const std::string& file, const std::string& place,
                                   const std::string& problem)
    : std::runtime_error("glance-sim: " + file + ": " + place + ": " + problem),
      place_(place),
      problem_(problem) {}

DesktopFile read_desktop(std::string_view content, const std::string& file_name) {
    Json root = parse_json(content, file_name);
    try {
        return read_root(std::move(root));
    } catch (const Fault& fault) {
        throw DesktopFileError(file_name, fault.place, fault.problem);
    }
}

std::shared_ptr<const DesktopFile> load_desktop_file(const std::string& path) {
    return std::make_shared<const DesktopFile>(read_desktop(read_whole_file(path), path));
}

}  // namespace glance::sim

// The desktop file model: a desktop file read, checked and turned into an
// immutable value that the scripted desktop answers from. Nothing here knows
// about requests or traces; a model only describes what the platform would
// report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/macos_terms/property_value.h"
#include "platform/platform.h"

namespace foveal::sim {

// The deepest a desktop file may nest arrays and objects, the top-level object
// being level 1. A deeper file is invalid JSON here, refused before anything
// is made of it, so that no value the scripted desktop keeps or hands out is
// deeper than this.
inline constexpr std::size_t max_nesting = 512;

// The forms an attribute result can take in a desktop file.
struct ErrorAnswer {
    std::int32_t code = 0;
};
struct NoValue {};
struct StringAnswer {
    std::u16string text;
};
struct NumberAnswer {
    // The number as a signed 64-bit integer, when it converts exactly.
    std::optional<std::int64_t> integer;
};
struct BooleanAnswer {
    bool value = false;
};
struct ElementAnswer {
    std::string name;
};
struct RangeAnswer {
    platform::Range range;
};
struct PointAnswer {
    double x = 0;
    double y = 0;
};
using AttributeAnswer = std::variant<ErrorAnswer, NoValue, StringAnswer, NumberAnswer, BooleanAnswer, ElementAnswer,
                                     RangeAnswer, PointAnswer>;
using AttributeTable = std::map<std::string, AttributeAnswer, std::less<>>;

struct Element {
    std::string name;
    std::uint64_t hash = 0;
    AttributeTable attributes;
    AttributeTable parameterized;
    // The whole text in UTF-16 code units, from `text` or `text16`.
    std::optional<std::u16string> text;
};

struct Application {
    std::optional<std::string> application_id;
    std::optional<std::string> executable_location;
    std::optional<std::string> localized_name;
    std::int32_t process_identifier = 0;
    std::optional<std::string> bundle_location;
    // The information dictionary of the bundle at `bundle_location`.
    std::optional<macos_terms::PropertyValue> bundle;
};

struct Desktop {
    std::optional<macos_terms::PropertyValue> session;
    std::optional<Application> frontmost;
    bool trusted = false;
    std::map<std::string, Element, std::less<>> elements;

    const Element* find_element(std::string_view name) const;
    // The element named "app", or one of that name without attributes when
    // the file has none, because the platform always creates an application
    // element.
    const Element& application_element() const;
};

// Every desktop of one file: a single desktop, or the list of a `sequence`.
struct DesktopFile {
    std::vector<Desktop> desktops;

    // Request n sees desktop n; the last one serves every later request.
    const Desktop& for_request(std::uint64_t request) const;
};

// A desktop file that cannot be read or is invalid. what() is the whole
// diagnostic line without its line end: "foveal-sim: FILE: PLACE: WHAT".
class DesktopFileError : public std::runtime_error {
public:
    DesktopFileError(const std::string& file, const std::string& place, const std::string& problem);
    // The dotted path of the faulty part ("elements.win.attributes.AXTitle",
    // with keys other than plain names quoted: elements["win.1"].hash), or
    // where the text stops being JSON this program reads ("invalid JSON at
    // byte N", counted from 1), or "cannot read".
    const std::string& place() const { return place_; }
    const std::string& problem() const { return problem_; }

private:
    std::string place_;
    std::string problem_;
};

// Checks `content` as the desktop file named `file_name` (used only in errors).
// Throws DesktopFileError.
DesktopFile read_desktop(std::string_view content, const std::string& file_name);

// Reads and checks the desktop file at `path`. Throws DesktopFileError.
std::shared_ptr<const DesktopFile> load_desktop_file(const std::string& path);

}  // namespace foveal::sim

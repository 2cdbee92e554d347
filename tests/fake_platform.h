// An in-process desktop for unit tests that need a knob the desktop file does
// not have (a range value that cannot be made, a backend handing out bytes
// that are no UTF-8), or no foveal-sim process at all. It records every call
// and counts live objects. Attributes go by the scripted desktop's names, so
// that its tables and call records read like desktop files and traces.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/scripted_desktop.h"

namespace foveal::testing {

using platform::Kind;
using platform::Range;

struct FakeValue {
    Kind kind = Kind::other;
    std::u16string text;
    std::optional<std::int64_t> integer;
    std::optional<Range> range;
    std::string element;  // name, for Kind::element

    static FakeValue string(std::u16string s) { return {Kind::string, std::move(s), {}, {}, {}}; }
    static FakeValue number(std::int64_t n) { return {Kind::number, {}, n, {}, {}}; }
    static FakeValue element_named(std::string name) { return {Kind::element, {}, {}, {}, std::move(name)}; }
    static FakeValue range_of(Range r) { return {Kind::range, {}, {}, r, {}}; }
};

// An attribute answer: an error number (macOS's, as desktop files hold
// them), or success (0) with or without a value.
struct FakeAnswer {
    std::int32_t error = 0;
    std::optional<FakeValue> value;
};

struct FakeApplication {
    std::optional<std::string> application_id;
    std::optional<std::string> executable_location;
    std::optional<std::string> localized_name;
    std::int32_t pid = 0;
    std::optional<std::string> bundle_location;
};

class FakePlatform : public platform::Platform {
public:
    std::optional<nlohmann::json> session;
    std::optional<FakeApplication> frontmost;
    std::optional<nlohmann::json> bundle_info;  // served at any bundle location
    bool trusted = false;
    // The backend's one content application (the scripted desktop's, unless
    // a test plays another platform).
    std::string content_application{sim::text_edit_application_id};
    bool range_values_fail = false;
    // element name -> attribute -> answer; "app" is the application element.
    std::map<std::string, std::map<std::string, FakeAnswer>> attributes;
    // element name -> whole text, which "AXStringForRange" reads are cut from
    std::map<std::string, std::u16string> texts;
    // element name -> answer to every "AXStringForRange" read, in place of its text
    std::map<std::string, FakeAnswer> string_for_range;
    std::map<std::string, std::uint64_t> hashes;

    std::vector<std::string> calls;
    std::vector<Range> asked_ranges;
    int live = 0;

    // The desktop's announcements, one for each wait in turn: each changes
    // the desktop (or not) and ends its wait. Once none is left, a wait lasts
    // until the input descriptor is readable or the deadline comes.
    std::vector<std::function<void(FakePlatform&)>> announcements;
    // How each wait ended, in order.
    std::vector<platform::WaitEnd> wait_ends;

    void run_loop_slice(double) override {}
    platform::WaitEnd wait_for_announcement(int input, std::chrono::steady_clock::time_point deadline) override;
    std::string_view content_application_id() const override { return content_application; }
    // The session and the bundle are read by macOS's rules, as the scripted
    // desktop reads them.
    platform::ScreenLock screen_lock() override;
    std::unique_ptr<platform::RunningApplication> frontmost_application() override;
    bool process_trusted() override;
    platform::Ref create_application_element(std::int32_t pid) override;
    platform::Error set_messaging_timeout(const platform::Object& element, float seconds) override;
    platform::AttributeResult copy_attribute(const platform::Object& element, platform::Attribute attribute) override;
    platform::AttributeResult copy_parameterized_attribute(const platform::Object& element,
                                                           platform::ParameterizedAttribute attribute,
                                                           const platform::Object& parameter) override;
    platform::Ref create_range_value(Range range) override;
    // From "AXRole" and "AXSubrole", as the scripted desktop reads them.
    platform::Role role(const platform::Object& element) override;
    std::uint64_t hash(const platform::Object& element) override;
    bool equal(const platform::Object& value, const platform::Object& element) override;

private:
    platform::Ref make(FakeValue value);
    platform::AttributeResult copy_named_attribute(const platform::Object& element, std::string_view attribute);
    platform::AttributeResult answer(const FakeAnswer& answer);
};

}  // namespace foveal::testing

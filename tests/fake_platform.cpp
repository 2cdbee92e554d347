/*
 * Answers platform calls out of the tables and knobs a test has set, with no process or desktop
 * behind them. A call is first noted in the call list, then answered. Attribute reads look up the
 * element's name and wrap what they find in a fresh counted object, so a test can compare the live
 * count before and after. Elements have no identity beyond that name. Session and bundle data pass
 * through the macOS term functions, so the fake holds raw dictionaries rather than finished
 * answers.
 */
#include "fake_platform.h"

#include <algorithm>

#include "common/readiness.h"
#include "platform/macos_terms/accessibility.h"
#include "platform/macos_terms/bundle.h"
#include "platform/macos_terms/session.h"
#include "platform/sim/attribute_names.h"

namespace foveal::testing {
namespace {

// Counts itself in the platform's live total for as long as it exists.
template <typename Base>
class Counted : public Base {
public:
    // The count lives in the platform and is held by reference, so the platform must outlive the
    // objects it hands out: the destructor still writes to it.
    explicit Counted(int& live) : live_(live) { ++live_; }
    ~Counted() override { --live_; }

private:
    int& live_;
};

// One class stands for every kind of value. Numbers and ranges are optionals, so an unset one
// reads as absent without a look at the kind.
class Value final : public Counted<platform::Object> {
public:
    Value(int& live, FakeValue value) : Counted(live), value_(std::move(value)) {}
    Kind kind() const override { return value_.kind; }
    std::optional<std::u16string_view> string_value() const override {
        // The text is a plain string, so only the kind can tell an empty string value from a value
        // that is no string.
        if (value_.kind != Kind::string) return std::nullopt;
        // The view points into this object and ends with it.
        return std::u16string_view(value_.text);
    }
    std::optional<std::int64_t> integer_value() const override { return value_.integer; }
    std::optional<Range> range_value() const override { return value_.range; }
    const std::string& name() const { return value_.element; }

private:
    FakeValue value_;
};

// The cast is unchecked: the object must have come from make(). A value that is no element has an
// empty name.
const std::string& name_of(const platform::Object& object) { return static_cast<const Value&>(object).name(); }

// A missing key gives nullopt, while a key that holds JSON null gives that null. On JSON that is
// no object, find() gives end(), so it reads as a missing key.
std::optional<nlohmann::json> member(const nlohmann::json& dictionary, std::string_view key) {
    const auto it = dictionary.find(key);
    if (it == dictionary.end()) return std::nullopt;
    return *it;
}

class Application final : public Counted<platform::RunningApplication> {
public:
    // Keeps its own copy of the application, so a later change to the platform's frontmost leaves
    // it as it was. The bundle dictionary is looked up in the platform at call time instead.
    Application(FakePlatform& platform, FakeApplication app)
        : Counted(platform.live), platform_(platform), app_(std::move(app)) {}
    std::optional<std::string> application_id() const override { return app_.application_id; }
    std::optional<std::string> executable_location() const override { return app_.executable_location; }
    std::optional<std::string> localized_name() const override { return app_.localized_name; }
    std::int32_t process_identifier() const override { return app_.pid; }
    std::vector<std::string> url_schemes() const override {
        if (!app_.bundle_location) return {};
        // Noted before the dictionary is checked, so an attempt to read a bundle that has none
        // still shows in the calls. Without a bundle location nothing is noted.
        platform_.calls.push_back("bundle " + *app_.bundle_location);
        if (!platform_.bundle_info) return {};
        return macos_terms::url_schemes_of(member(*platform_.bundle_info, macos_terms::url_types_key));
    }

private:
    FakePlatform& platform_;
    FakeApplication app_;
};

}  // namespace

platform::ScreenLock FakePlatform::screen_lock() {
    calls.push_back("session");
    // No session at all and a session without the key reach the rule as the same nullopt.
    if (!session) return macos_terms::screen_lock_of(std::nullopt);
    return macos_terms::screen_lock_of(member(*session, macos_terms::screen_locked_key));
}

std::unique_ptr<platform::RunningApplication> FakePlatform::frontmost_application() {
    calls.push_back("frontmost");
    if (!frontmost) return nullptr;
    return std::make_unique<Application>(*this, *frontmost);
}

bool FakePlatform::process_trusted() {
    calls.push_back("trusted");
    return trusted;
}

// Values are made here alone, which keeps the live count complete for them.
platform::Ref FakePlatform::make(FakeValue value) { return std::make_unique<Value>(live, std::move(value)); }

platform::Ref FakePlatform::create_application_element(std::int32_t pid) {
    calls.push_back("application " + std::to_string(pid));
    // The pid shows in the call record only: whatever it is, the element reads the table entries
    // under "app".
    return make(FakeValue::element_named("app"));
}

platform::Error FakePlatform::set_messaging_timeout(const platform::Object& element, float seconds) {
    // std::to_string writes six decimals, so a test that expects 0.25 seconds on "app" must look
    // for "timeout app 0.250000".
    calls.push_back("timeout " + name_of(element) + " " + std::to_string(seconds));
    return platform::Error::none;
}

platform::AttributeResult FakePlatform::answer(const FakeAnswer& given) {
    platform::AttributeResult result;
    result.error = macos_terms::error_of(given.error);
    // Error and value are set independently, so a test can script an error that still carries a
    // value.
    if (given.value) result.value = make(*given.value);
    return result;
}

platform::AttributeResult FakePlatform::copy_attribute(const platform::Object& element, platform::Attribute attribute) {
    return copy_named_attribute(element, sim::attribute_name(attribute));
}

platform::Role FakePlatform::role(const platform::Object& element) {
    // The rule decides which role attributes it asks for, and each one it asks for appears in the
    // calls like an ordinary read.
    return macos_terms::role_of([&](macos_terms::RoleAttribute attribute) {
        return copy_named_attribute(element, sim::attribute_name(attribute));
    });
}

platform::AttributeResult FakePlatform::copy_named_attribute(const platform::Object& element,
                                                             std::string_view attribute) {
    const std::string& name = name_of(element);
    calls.push_back(name + "." + std::string(attribute));
    // An element not in the table gets an empty entry here, which then answers as unsupported like
    // any unlisted attribute.
    const auto& listed = attributes[name];
    const auto it = listed.find(std::string(attribute));
    if (it == listed.end()) return {platform::Error::attribute_unsupported, nullptr};
    return answer(it->second);
}

platform::AttributeResult FakePlatform::copy_parameterized_attribute(const platform::Object& element,
                                                                     platform::ParameterizedAttribute asked_for,
                                                                     const platform::Object& parameter) {
    const std::string_view attribute = sim::attribute_name(asked_for);
    const std::string& name = name_of(element);
    calls.push_back(name + "." + std::string(attribute) + "()");
    const auto range = parameter.range_value();
    // Noted before any refusal, so ranges asked of an unsupported attribute or an unknown element
    // are kept too.
    if (range) asked_ranges.push_back(*range);
    if (attribute != "AXStringForRange") return {platform::Error::attribute_unsupported, nullptr};
    // A scripted answer wins over the element's text and ignores the range.
    if (const auto it = string_for_range.find(name); it != string_for_range.end()) return answer(it->second);
    const auto text = texts.find(name);
    if (text == texts.end() || !range) return {platform::Error::attribute_unsupported, nullptr};
    const auto size = static_cast<std::int64_t>(text->second.size());
    // A start right at the end is allowed and reads as empty. With a text of 5 units, location 6
    // is refused, location 5 gives "", and location 3 with length 10 is cut to 2.
    if (range->location > size) return {platform::Error::illegal_argument, nullptr};
    const auto length = std::min(range->length, size - range->location);
    // Counted in UTF-16 code units, so a range may split a surrogate pair.
    return answer({0, FakeValue::string(text->second.substr(range->location, length))});
}

platform::Ref FakePlatform::create_range_value(Range range) {
    calls.push_back("range");
    if (range_values_fail) return nullptr;
    return make(FakeValue::range_of(range));
}

std::uint64_t FakePlatform::hash(const platform::Object& element) {
    calls.push_back("hash " + name_of(element));
    // An element without a listed hash gets 0, so two unlisted elements collide.
    return hashes[name_of(element)];
}

bool FakePlatform::equal(const platform::Object& value, const platform::Object& element) {
    calls.push_back("equal " + name_of(element));
    // The kind is checked first because a value that is no element has an empty name, which could
    // otherwise equal that of an unnamed element.
    return value.kind() == Kind::element && name_of(value) == name_of(element);
}

platform::WaitEnd FakePlatform::wait_for_announcement(int input, std::chrono::steady_clock::time_point deadline) {
    calls.push_back("wait");
    platform::WaitEnd end = platform::WaitEnd::announced;
    if (!announcements.empty()) {
        // Taken off the list before it runs, so an announcement may add others without moving the
        // function that is running. A queued one ends the wait at once, whatever the input or
        // deadline.
        const auto announce = std::move(announcements.front());
        announcements.erase(announcements.begin());
        announce(*this);
    } else {
        const int descriptors[] = {input};
        end = common::first_readable(descriptors, deadline) ? platform::WaitEnd::input : platform::WaitEnd::deadline;
    }
    wait_ends.push_back(end);
    return end;
}

}  // namespace foveal::testing

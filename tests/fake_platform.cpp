#include "fake_platform.h"

#include <algorithm>

#include "platform/sim/attribute_names.h"

namespace foveal::testing {
namespace {

// Counts itself in the platform's live total for as long as it exists.
template <typename Base>
class Counted : public Base {
public:
    explicit Counted(int& live) : live_(live) { ++live_; }
    ~Counted() override { --live_; }

private:
    int& live_;
};

class Value final : public Counted<platform::Object> {
public:
    Value(int& live, FakeValue value) : Counted(live), value_(std::move(value)) {}
    Kind kind() const override { return value_.kind; }
    std::optional<std::u16string_view> string_value() const override {
        if (value_.kind != Kind::string) return std::nullopt;
        return std::u16string_view(value_.text);
    }
    std::optional<std::int64_t> integer_value() const override { return value_.integer; }
    std::optional<Range> range_value() const override { return value_.range; }
    const std::string& name() const { return value_.element; }

private:
    FakeValue value_;
};

const std::string& name_of(const platform::Object& object) { return static_cast<const Value&>(object).name(); }

class Session final : public Counted<platform::SessionDictionary> {
public:
    Session(int& live, nlohmann::json content) : Counted(live), content_(std::move(content)) {}
    std::optional<platform::PropertyValue> value(std::string_view key) const override {
        const auto it = content_.find(key);
        if (it == content_.end()) return std::nullopt;
        return *it;
    }

private:
    nlohmann::json content_;
};

class Application final : public Counted<platform::RunningApplication> {
public:
    Application(int& live, FakeApplication app) : Counted(live), app_(std::move(app)) {}
    std::optional<std::string> bundle_identifier() const override { return app_.bundle_identifier; }
    std::optional<std::string> executable_location() const override { return app_.executable_location; }
    std::optional<std::string> localized_name() const override { return app_.localized_name; }
    std::int32_t process_identifier() const override { return app_.pid; }
    std::optional<std::string> bundle_location() const override { return app_.bundle_location; }

private:
    FakeApplication app_;
};

class FakeBundle final : public Counted<platform::Bundle> {
public:
    FakeBundle(int& live, nlohmann::json info) : Counted(live), info_(std::move(info)) {}
    std::optional<platform::PropertyValue> info_value(std::string_view key) const override {
        const auto it = info_.find(key);
        if (it == info_.end()) return std::nullopt;
        return *it;
    }

private:
    nlohmann::json info_;
};

}  // namespace

std::unique_ptr<platform::SessionDictionary> FakePlatform::session_dictionary() {
    calls.push_back("session");
    if (!session) return nullptr;
    return std::make_unique<Session>(live, *session);
}

std::unique_ptr<platform::RunningApplication> FakePlatform::frontmost_application() {
    calls.push_back("frontmost");
    if (!frontmost) return nullptr;
    return std::make_unique<Application>(live, *frontmost);
}

std::unique_ptr<platform::Bundle> FakePlatform::open_bundle(const std::string& location) {
    calls.push_back("bundle " + location);
    if (!bundle_info) return nullptr;
    return std::make_unique<FakeBundle>(live, *bundle_info);
}

bool FakePlatform::process_trusted() {
    calls.push_back("trusted");
    return trusted;
}

platform::Ref FakePlatform::make(FakeValue value) { return std::make_unique<Value>(live, std::move(value)); }

platform::Ref FakePlatform::create_application_element(std::int32_t pid) {
    calls.push_back("application " + std::to_string(pid));
    return make(FakeValue::element_named("app"));
}

std::int32_t FakePlatform::set_messaging_timeout(const platform::Object& element, float seconds) {
    calls.push_back("timeout " + name_of(element) + " " + std::to_string(seconds));
    return 0;
}

platform::AttributeResult FakePlatform::answer(const FakeAnswer& given) {
    platform::AttributeResult result;
    result.error = given.error;
    if (given.value) result.value = make(*given.value);
    return result;
}

platform::AttributeResult FakePlatform::copy_attribute(const platform::Object& element, platform::Attribute asked_for) {
    const std::string_view attribute = sim::attribute_name(asked_for);
    const std::string& name = name_of(element);
    calls.push_back(name + "." + std::string(attribute));
    const auto& listed = attributes[name];
    const auto it = listed.find(std::string(attribute));
    if (it == listed.end()) return {platform::error_attribute_unsupported, nullptr};
    return answer(it->second);
}

platform::AttributeResult FakePlatform::copy_parameterized_attribute(const platform::Object& element,
                                                                     platform::ParameterizedAttribute asked_for,
                                                                     const platform::Object& parameter) {
    const std::string_view attribute = sim::attribute_name(asked_for);
    const std::string& name = name_of(element);
    calls.push_back(name + "." + std::string(attribute) + "()");
    const auto range = parameter.range_value();
    if (range) asked_ranges.push_back(*range);
    if (attribute != "AXStringForRange") return {platform::error_attribute_unsupported, nullptr};
    if (const auto it = string_for_range.find(name); it != string_for_range.end()) return answer(it->second);
    const auto text = texts.find(name);
    if (text == texts.end() || !range) return {platform::error_attribute_unsupported, nullptr};
    const auto size = static_cast<std::int64_t>(text->second.size());
    if (range->location > size) return {platform::error_illegal_argument, nullptr};
    const auto length = std::min(range->length, size - range->location);
    return answer({0, FakeValue::string(text->second.substr(range->location, length))});
}

std::u16string_view FakePlatform::role_value(platform::Role role) const { return sim::role_name(role); }

platform::Ref FakePlatform::create_range_value(Range range) {
    calls.push_back("range");
    if (range_values_fail) return nullptr;
    return make(FakeValue::range_of(range));
}

std::uint64_t FakePlatform::hash(const platform::Object& element) {
    calls.push_back("hash " + name_of(element));
    return hashes[name_of(element)];
}

bool FakePlatform::equal(const platform::Object& value, const platform::Object& element) {
    calls.push_back("equal " + name_of(element));
    return value.kind() == Kind::element && name_of(value) == name_of(element);
}

}  // namespace foveal::testing

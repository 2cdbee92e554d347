// The rules by which the macOS-shaped backends (macOS and the scripted
// desktop) read macOS's values into foveal's terms: every malformed value
// reads as what cannot be told, never as a positive answer.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "platform/macos_terms/accessibility.h"
#include "platform/macos_terms/bundle.h"
#include "platform/macos_terms/session.h"

namespace foveal::macos_terms {
namespace {

using platform::Error;
using platform::Role;
using platform::ScreenLock;

TEST(MacOSTerms, OnlyABooleanTellsTheLock) {
    const struct {
        const char* value;  // JSON, or null for no value at all
        ScreenLock lock;
    } cases[] = {
        {"true", ScreenLock::locked},    {"false", ScreenLock::unlocked},
        {nullptr, ScreenLock::unknown},  {"1", ScreenLock::unknown},
        {"0", ScreenLock::unknown},      {R"("true")", ScreenLock::unknown},
        {"[true]", ScreenLock::unknown}, {R"({"locked":true})", ScreenLock::unknown},
        {"null", ScreenLock::unknown},
    };
    for (const auto& c : cases) {
        const auto value = c.value ? std::optional(PropertyValue::parse(c.value)) : std::nullopt;
        EXPECT_EQ(screen_lock_of(value), c.lock) << (c.value ? c.value : "no value");
    }
}

TEST(MacOSTerms, SchemesComeOnlyFromAListOfMapsOfStringLists) {
    using Schemes = std::vector<std::string>;
    const struct {
        const char* url_types;  // JSON, or null for no value at all
        Schemes schemes;
    } cases[] = {
        {nullptr, {}},
        {"[]", {}},
        {R"([{"CFBundleURLSchemes":["https","web+app"]},{"CFBundleURLSchemes":["mailto"]}])",
         {"https", "web+app", "mailto"}},
        // A map without schemes, or whose schemes are no list of strings, adds nothing.
        {R"([{},{"CFBundleURLSchemes":"http"},{"CFBundleURLSchemes":["ftp",3]},{"CFBundleURLSchemes":["x"]}])", {"x"}},
        {R"([{"CFBundleURLSchemes":null},{"CFBundleURLName":"n","CFBundleURLSchemes":["a"]}])", {"a"}},
        // Anything but a list of maps declares nothing, whatever it holds.
        {R"([1,{"CFBundleURLSchemes":["http"]}])", {}},
        {R"({"CFBundleURLSchemes":["http"]})", {}},
        {R"("http")", {}},
        {"null", {}},
    };
    for (const auto& c : cases) {
        const auto value = c.url_types ? std::optional(PropertyValue::parse(c.url_types)) : std::nullopt;
        EXPECT_EQ(url_schemes_of(value), c.schemes) << (c.url_types ? c.url_types : "no value");
    }
}

// The subrole is read only of a text area, and only "AXSecureTextField"
// there makes it secure; an unreadable subrole is no refusal.
TEST(MacOSTerms, RoleReadsTheSubroleOnlyOfATextArea) {
    using testing::FakeAnswer;
    using testing::FakeValue;
    const FakeAnswer text_area{0, FakeValue::string(std::u16string(text_area_role))};
    const FakeAnswer secure{0, FakeValue::string(std::u16string(secure_text_field_subrole))};
    const struct {
        const char* what;
        std::optional<FakeAnswer> role, subrole;
        Role expected;
        int reads;
    } cases[] = {
        {"text area", text_area, std::nullopt, Role::text_area, 2},
        {"secure text area", text_area, secure, Role::secure_text_field, 2},
        {"other subrole", text_area, FakeAnswer{0, FakeValue::string(u"AXSearchField")}, Role::text_area, 2},
        {"subrole not a string", text_area, FakeAnswer{0, FakeValue::number(1)}, Role::text_area, 2},
        {"subrole unreadable", text_area, FakeAnswer{ax_error_no_value, {}}, Role::text_area, 2},
        {"text field", FakeAnswer{0, FakeValue::string(u"AXTextField")}, secure, Role::other, 1},
        {"role unreadable", FakeAnswer{ax_error_attribute_unsupported, {}}, secure, Role::other, 1},
        {"role not a string", FakeAnswer{0, FakeValue::number(3)}, secure, Role::other, 1},
        {"role an error with a value", FakeAnswer{ax_error_failure, FakeValue::string(u"AXTextArea")}, secure,
         Role::other, 1},
    };
    for (const auto& c : cases) {
        testing::FakePlatform platform;
        // The fake's one element made without asking an attribute: "app".
        const auto element = platform.create_application_element(0);
        if (c.role) platform.attributes["app"]["AXRole"] = *c.role;
        if (c.subrole) platform.attributes["app"]["AXSubrole"] = *c.subrole;
        platform.calls.clear();
        EXPECT_EQ(platform.role(*element), c.expected) << c.what;
        EXPECT_EQ(platform.calls.size(), static_cast<std::size_t>(c.reads)) << c.what;
        EXPECT_EQ(platform.live, 1) << c.what;  // only the element itself
    }
}

TEST(MacOSTerms, ErrorNumbersReadAsFovealsKinds) {
    const std::map<std::int32_t, Error> cases = {
        {0, Error::none},
        {-25200, Error::failure},
        {-25201, Error::illegal_argument},
        {-25204, Error::failure},  // cannot complete
        {-25205, Error::attribute_unsupported},
        {-25212, Error::no_value},
        {-25211, Error::failure},  // API disabled
        {1, Error::failure},
    };
    for (const auto& [code, kind] : cases) EXPECT_EQ(error_of(code), kind) << code;
}

}  // namespace
}  // namespace foveal::macos_terms

// The session dictionary, the running application and the bundle of the
// boundary, each over one owned reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <CoreFoundation/CoreFoundation.h>

#include "platform/macos/cf_handle.h"
#include "platform/platform.h"

namespace foveal::macos {

class Session final : public platform::SessionDictionary {
public:
    explicit Session(Owned<CFDictionaryRef> dictionary) : dictionary_(std::move(dictionary)) {}
    std::optional<platform::PropertyValue> value(std::string_view key) const override;

private:
    Owned<CFDictionaryRef> dictionary_;
};

// An NSRunningApplication, which Core Foundation holds and releases like
// any of its own objects.
class Application final : public platform::RunningApplication {
public:
    explicit Application(Owned<> application) : application_(std::move(application)) {}
    std::optional<std::string> bundle_identifier() const override;
    std::optional<std::string> executable_location() const override;
    std::optional<std::string> localized_name() const override;
    std::int32_t process_identifier() const override;
    std::optional<std::string> bundle_location() const override;

private:
    Owned<> application_;
};

// An NSBundle.
class BundleObject final : public platform::Bundle {
public:
    explicit BundleObject(Owned<> bundle) : bundle_(std::move(bundle)) {}
    std::optional<platform::PropertyValue> info_value(std::string_view key) const override;

private:
    Owned<> bundle_;
};

// The text of a location (a URL's string); nothing for NULL. Takes `url` over.
std::optional<std::string> location_text(Owned<CFURLRef> url);
// A URL made of a location's text; NULL when Core Foundation makes none.
Owned<CFURLRef> location_url(std::string_view text);

}  // namespace foveal::macos

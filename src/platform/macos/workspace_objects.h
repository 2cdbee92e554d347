// The running application of the boundary over one owned reference, and the
// property-list reads of the session and of bundles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CoreFoundation/CoreFoundation.h>

#include "platform/macos/cf_handle.h"
#include "platform/macos_terms/property_value.h"
#include "platform/platform.h"

namespace foveal::macos {

// The key's value in a dictionary (the window server's session dictionary),
// or nothing.
std::optional<macos_terms::PropertyValue> dictionary_value(CFDictionaryRef dictionary, std::string_view key);

// An NSRunningApplication, which Core Foundation holds and releases like
// any of its own objects.
class Application final : public platform::RunningApplication {
public:
    explicit Application(Owned<> application) : application_(std::move(application)) {}
    std::optional<std::string> application_id() const override;
    std::optional<std::string> executable_location() const override;
    std::optional<std::string> localized_name() const override;
    std::int32_t process_identifier() const override;
    // Those its bundle's information dictionary declares.
    std::vector<std::string> url_schemes() const override;

private:
    std::optional<std::string> bundle_location() const;

    Owned<> application_;
};

// The text of a location (a URL's string); nothing for NULL. Takes `url` over.
std::optional<std::string> location_text(Owned<CFURLRef> url);
// A URL made of a location's text; NULL when Core Foundation makes none.
Owned<CFURLRef> location_url(std::string_view text);

}  // namespace foveal::macos

// An accessibility object of the boundary over one owned Core Foundation
// reference: an element (AXUIElementRef) or an attribute value of any type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <ApplicationServices/ApplicationServices.h>

#include "platform/macos/cf_handle.h"
#include "platform/platform.h"

namespace foveal::macos {

class AxObject final : public platform::Object {
public:
    // Takes over `ref`, which a Create or Copy call returned; null for NULL.
    static platform::Ref adopt(CFTypeRef ref);

    platform::Kind kind() const override { return kind_; }
    std::optional<std::u16string_view> string_value() const override;
    std::optional<std::int64_t> integer_value() const override;
    std::optional<platform::Range> range_value() const override;

    // Borrowed: the object keeps its reference.
    CFTypeRef get() const { return ref_.get(); }

private:
    explicit AxObject(Owned<> owned);

    Owned<> ref_;
    platform::Kind kind_ = platform::Kind::other;
    // Read once, when the object is made: a string's units, a value's range.
    std::u16string text_;
    CFRange range_{0, 0};
};

// The reference behind an object that this backend made; NULL for any other.
CFTypeRef reference_of(const platform::Object& object);

}  // namespace foveal::macos

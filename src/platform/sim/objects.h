// The objects the scripted desktop hands out. Each one counts itself live and
// keeps the part of the desktop model it answers from alive, so it stays valid
// when the desktop file is reloaded underneath it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/macos_terms/property_value.h"
#include "platform/platform.h"
#include "platform/sim/desktop.h"
#include "platform/sim/trace.h"

namespace foveal::sim {

class ElementObject final : public platform::Object {
public:
    ElementObject(std::shared_ptr<const Desktop> desktop, const Element& element, std::shared_ptr<LiveCount> live);

    platform::Kind kind() const override { return platform::Kind::element; }
    std::optional<std::u16string_view> string_value() const override { return std::nullopt; }
    std::optional<std::int64_t> integer_value() const override { return std::nullopt; }
    std::optional<platform::Range> range_value() const override { return std::nullopt; }

    const Element& element() const { return *element_; }
    // The desktop the element belongs to, for resolving the elements its
    // attributes name.
    const std::shared_ptr<const Desktop>& desktop() const { return desktop_; }

private:
    LiveToken token_;
    std::shared_ptr<const Desktop> desktop_;
    const Element* element_;
};

// The element behind an object, or null when the object is no element.
const ElementObject* as_element(const platform::Object& object);

// An attribute value that is not an element.
class ValueObject final : public platform::Object {
public:
    // A string that is part of the desktop model, which the value keeps alive
    // instead of copying the text.
    static platform::Ref string_in(std::shared_ptr<const Desktop> desktop, std::u16string_view text,
                                   std::shared_ptr<LiveCount> live);
    static platform::Ref number(std::optional<std::int64_t> integer, std::shared_ptr<LiveCount> live);
    static platform::Ref boolean(std::shared_ptr<LiveCount> live);
    static platform::Ref range(platform::Range range, std::shared_ptr<LiveCount> live);
    static platform::Ref other(std::shared_ptr<LiveCount> live);

    platform::Kind kind() const override { return kind_; }
    std::optional<std::u16string_view> string_value() const override;
    std::optional<std::int64_t> integer_value() const override { return integer_; }
    std::optional<platform::Range> range_value() const override;

private:
    ValueObject(platform::Kind kind, std::shared_ptr<LiveCount> live);

    LiveToken token_;
    platform::Kind kind_;
    std::shared_ptr<const Desktop> desktop_;  // what `text_` points into
    std::u16string_view text_;
    std::optional<std::int64_t> integer_;
    platform::Range range_;
};

class ApplicationObject final : public platform::RunningApplication {
public:
    ApplicationObject(std::shared_ptr<const Application> application, std::shared_ptr<Trace> trace,
                      std::shared_ptr<LiveCount> live);
    std::optional<std::string> application_id() const override;
    std::optional<std::string> executable_location() const override;
    std::optional<std::string> localized_name() const override;
    std::int32_t process_identifier() const override;
    // As macOS finds them: the bundle at the application's bundle location
    // opened, and its information dictionary asked for the URL types.
    std::vector<std::string> url_schemes() const override;

private:
    std::optional<macos_terms::PropertyValue> info_value(std::string_view key) const;

    LiveToken token_;
    std::shared_ptr<const Application> application_;
    std::shared_ptr<Trace> trace_;
};

}  // namespace foveal::sim

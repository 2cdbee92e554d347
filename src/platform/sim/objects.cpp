/*
 * Makes the objects that stand for elements, attribute values and the application of a scripted
 * desktop. Each object shares ownership of the desktop or application data it needs, so it can
 * outlive the request that made it. Values carry a kind, and their readers give nothing when asked
 * for another kind. The application object also records its bundle lookups in the trace, in the
 * order they are made.
 */
#include "platform/sim/objects.h"

#include <typeinfo>
#include <utility>

#include "common/json_values.h"
#include "platform/macos_terms/bundle.h"

namespace foveal::sim {

// Only the element's address is kept. Holding the desktop keeps an element of its map alive; an
// element from elsewhere must outlive this object by other means.
ElementObject::ElementObject(std::shared_ptr<const Desktop> desktop, const Element& element,
                             std::shared_ptr<LiveCount> live)
    : token_(std::move(live)), desktop_(std::move(desktop)), element_(&element) {}

// The result is null for an object of another type, and otherwise points at `object` itself, so it
// is valid only as long as that object.
const ElementObject* as_element(const platform::Object& object) {
    // ElementObject is final, so comparing the dynamic type is exact, and far
    // cheaper than a cast that walks the class hierarchy; every attribute
    // read asks this.
    return typeid(object) == typeid(ElementObject) ? static_cast<const ElementObject*>(&object) : nullptr;
}

ValueObject::ValueObject(platform::Kind kind, std::shared_ptr<LiveCount> live) : token_(std::move(live)), kind_(kind) {}

platform::Ref ValueObject::string_in(std::shared_ptr<const Desktop> desktop, std::u16string_view text,
                                     std::shared_ptr<LiveCount> live) {
    std::unique_ptr<ValueObject> value(new ValueObject(platform::Kind::string, std::move(live)));
    // Sharing the desktop keeps the characters of `text` that lie in it in memory while this value
    // lives.
    value->desktop_ = std::move(desktop);
    value->text_ = text;
    return value;
}

// An empty `integer` is accepted: a number such as 1.5 is still of kind number, but has no exact
// integer to give.
platform::Ref ValueObject::number(std::optional<std::int64_t> integer, std::shared_ptr<LiveCount> live) {
    std::unique_ptr<ValueObject> value(new ValueObject(platform::Kind::number, std::move(live)));
    value->integer_ = integer;
    return value;
}

// Takes no truth value, so the object tells its kind and not whether it was true or false.
platform::Ref ValueObject::boolean(std::shared_ptr<LiveCount> live) {
    return platform::Ref(new ValueObject(platform::Kind::boolean, std::move(live)));
}

platform::Ref ValueObject::range(platform::Range range, std::shared_ptr<LiveCount> live) {
    std::unique_ptr<ValueObject> value(new ValueObject(platform::Kind::range, std::move(live)));
    value->range_ = range;
    return value;
}

platform::Ref ValueObject::other(std::shared_ptr<LiveCount> live) {
    return platform::Ref(new ValueObject(platform::Kind::other, std::move(live)));
}

// The kind decides, not the length: an empty string gives a view of length 0, while a number gives
// nothing.
std::optional<std::u16string_view> ValueObject::string_value() const {
    if (kind_ != platform::Kind::string) return std::nullopt;
    return text_;
}

std::optional<platform::Range> ValueObject::range_value() const {
    if (kind_ != platform::Kind::range) return std::nullopt;
    return range_;
}

ApplicationObject::ApplicationObject(std::shared_ptr<const Application> application, std::shared_ptr<Trace> trace,
                                     std::shared_ptr<LiveCount> live)
    : token_(std::move(live)), application_(std::move(application)), trace_(std::move(trace)) {}

std::optional<std::string> ApplicationObject::application_id() const { return application_->application_id; }

std::optional<std::string> ApplicationObject::executable_location() const { return application_->executable_location; }

std::optional<std::string> ApplicationObject::localized_name() const { return application_->localized_name; }

std::int32_t ApplicationObject::process_identifier() const { return application_->process_identifier; }

// Without a bundle location nothing is recorded. With a location but no dictionary, only the
// NSBundle call is recorded and the list is empty. With both, the key lookup is recorded after it.
std::vector<std::string> ApplicationObject::url_schemes() const {
    const auto& location = application_->bundle_location;
    if (!location) return {};
    trace_->record([&] {
        Trace::Line line = Trace::call("NSBundle.initWithURL");
        line["url"] = *location;
        return line;
    });
    // This check must come before info_value, which dereferences the dictionary unchecked.
    if (!application_->bundle) return {};
    return macos_terms::url_schemes_of(info_value(macos_terms::url_types_key));
}

// Needs `bundle` to be present. The lookup is recorded before its outcome is known, so a missing
// key leaves a trace line too. The entry found is returned as a copy.
std::optional<macos_terms::PropertyValue> ApplicationObject::info_value(std::string_view key) const {
    trace_->record([&] {
        Trace::Line line = Trace::call("objectForInfoDictionaryKey");
        line["key"] = key;
        return line;
    });
    // A dictionary entry as the platform gives it: JSON null is no value at all.
    if (const auto* entry = common::present_member(*application_->bundle, key)) return *entry;
    return std::nullopt;
}

}  // namespace foveal::sim

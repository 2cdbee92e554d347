// The accessibility objects this backend hands to the logic: elements (an
// object on the accessibility bus, or an application looked up by process id)
// and attribute values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/atspi/messages.h"
#include "platform/platform.h"

namespace foveal::platform::linux_desktop {

// What names an object on the bus, its application's connection and its
// path, as one key; nothing for an object without either. Objects with equal
// keys are the same object.
std::optional<std::string> object_key(const ObjectPath& object);

// A window as the display server names it.
struct ServerWindow {
    std::uint64_t id = 0;
    std::optional<std::string> title;
};

class Element final : public Object {
public:
    // An object on the bus; `application_pid` is set for the element that
    // stands for a whole application.
    Element(std::optional<ObjectPath> object, std::optional<std::int32_t> application_pid)
        : object_(std::move(object)), application_pid_(application_pid) {}

    Kind kind() const override { return Kind::element; }
    std::optional<std::u16string_view> string_value() const override { return std::nullopt; }
    std::optional<std::int64_t> integer_value() const override { return std::nullopt; }
    std::optional<Range> range_value() const override { return std::nullopt; }

    // Nothing for an application that has no object on the bus.
    const std::optional<ObjectPath>& object() const { return object_; }
    bool is_application() const { return application_pid_.has_value(); }
    std::optional<std::int32_t> application_pid() const { return application_pid_; }

    // What names the object on the bus: its connection's name and its path.
    // Nothing for an application without an object.
    std::optional<std::string> identity() const;

    // The window the display server has in front, when this element stands
    // for it: its id and title are the window's, whatever the accessible
    // frame (the object, if any was matched to it) calls itself.
    const std::optional<ServerWindow>& server_window() const { return server_window_; }
    void set_server_window(ServerWindow window) { server_window_ = std::move(window); }

private:
    std::optional<ObjectPath> object_;
    std::optional<std::int32_t> application_pid_;
    std::optional<ServerWindow> server_window_;
};

class StringValue final : public Object {
public:
    explicit StringValue(std::u16string text) : text_(std::move(text)) {}
    Kind kind() const override { return Kind::string; }
    std::optional<std::u16string_view> string_value() const override { return std::u16string_view(text_); }
    std::optional<std::int64_t> integer_value() const override { return std::nullopt; }
    std::optional<Range> range_value() const override { return std::nullopt; }

private:
    std::u16string text_;
};

class NumberValue final : public Object {
public:
    explicit NumberValue(std::int64_t number) : number_(number) {}
    Kind kind() const override { return Kind::number; }
    std::optional<std::u16string_view> string_value() const override { return std::nullopt; }
    std::optional<std::int64_t> integer_value() const override { return number_; }
    std::optional<Range> range_value() const override { return std::nullopt; }

private:
    std::int64_t number_;
};

class RangeValue final : public Object {
public:
    explicit RangeValue(Range range) : range_(range) {}
    Kind kind() const override { return Kind::range; }
    std::optional<std::u16string_view> string_value() const override { return std::nullopt; }
    std::optional<std::int64_t> integer_value() const override { return std::nullopt; }
    std::optional<Range> range_value() const override { return range_; }

private:
    Range range_;
};

// What an attribute read answers: an error alone, or a value.
inline AttributeResult failure(Error error) { return {error, nullptr}; }
// An object found, or `Error::no_value` when there is none.
AttributeResult element_result(std::optional<ObjectPath> object);
AttributeResult string_result(std::string_view utf8);
// The element an object handed back by the logic is, if it is one.
inline const Element* as_element(const Object& object) { return dynamic_cast<const Element*>(&object); }

}  // namespace foveal::platform::linux_desktop

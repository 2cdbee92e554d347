// A platform that hands every call to another: a test's wrapper around a
// backend overrides only what it adds to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace foveal::testing {

// Objects pass through unwrapped, so an element goes back to the backend that made it. An override
// replaces the forwarding: unless it calls the wrapped platform itself, that platform never hears
// of the call.
class ForwardingPlatform : public platform::Platform {
public:
    explicit ForwardingPlatform(platform::Platform& to) : to_(to) {}

    // FakePlatform does without this hook, request_ended and events_descriptor, so the compiler
    // would not miss them here either: without these lines the wrapped platform would not be told
    // where a request starts and ends.
    void request_begins() override { to_.request_begins(); }
    void request_ended() override { to_.request_ended(); }
    void run_loop_slice(double seconds) override { to_.run_loop_slice(seconds); }
    int events_descriptor() override { return to_.events_descriptor(); }
    platform::WaitEnd wait_for_announcement(int input, std::chrono::steady_clock::time_point deadline) override {
        return to_.wait_for_announcement(input, deadline);
    }
    std::string_view content_application_id() const override { return to_.content_application_id(); }

    platform::ScreenLock screen_lock() override { return to_.screen_lock(); }
    std::unique_ptr<platform::RunningApplication> frontmost_application() override {
        return to_.frontmost_application();
    }

    bool process_trusted() override { return to_.process_trusted(); }
    platform::Ref create_application_element(std::int32_t pid) override { return to_.create_application_element(pid); }
    platform::Error set_messaging_timeout(const platform::Object& element, float seconds) override {
        return to_.set_messaging_timeout(element, seconds);
    }
    platform::AttributeResult copy_attribute(const platform::Object& element, platform::Attribute attribute) override {
        return to_.copy_attribute(element, attribute);
    }
    platform::AttributeResult copy_parameterized_attribute(const platform::Object& element,
                                                           platform::ParameterizedAttribute attribute,
                                                           const platform::Object& parameter) override {
        return to_.copy_parameterized_attribute(element, attribute, parameter);
    }
    platform::Ref create_range_value(platform::Range range) override { return to_.create_range_value(range); }
    // The backend works out the role with its own reads. FakePlatform's do not come back through
    // this wrapper, so an override of copy_attribute does not see them.
    platform::Role role(const platform::Object& element) override { return to_.role(element); }
    std::uint64_t hash(const platform::Object& element) override { return to_.hash(element); }
    bool equal(const platform::Object& value, const platform::Object& element) override {
        return to_.equal(value, element);
    }

private:
    // Not owned: the wrapped platform must outlive this one.
    platform::Platform& to_;
};

}  // namespace foveal::testing

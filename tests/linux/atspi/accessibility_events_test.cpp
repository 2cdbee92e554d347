/*
 * Builds D-Bus messages in memory, without a bus, and checks how event_of turns them into
 * accessibility events: the kind, whether the state was gained or lost, and the object it came
 * from. Messages that are not followed events must give nothing. The last test checks the match
 * rules that followed_events offers for subscribing.
 */
#include "platform/linux/atspi/accessibility_events.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

struct Signal {
    const char* interface;
    const char* member;
    const char* detail;  // null: a body without the event's fields
    // The state's new value in a StateChanged signal: 1 for gained, 0 for lost.
    dbus_int32_t number;
};

MessageHandle signal_of(const Signal& s, const char* sender = ":1.7",
                        const char* path = "/org/a11y/atspi/accessible/3") {
    MessageHandle message(dbus_message_new_signal(path, s.interface, s.member));
    // The bus normally fills in the sender; a message that never travelled needs it set by hand.
    if (sender) dbus_message_set_sender(message.get(), sender);
    if (s.detail) {
        const dbus_int32_t detail2 = 0;
        // libdbus takes the address of each value, and for a string the address of the pointer to
        // it.
        dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &s.detail, DBUS_TYPE_INT32, &s.number,
                                 DBUS_TYPE_INT32, &detail2, DBUS_TYPE_INVALID);
    }
    return message;
}

TEST(AccessibilityEvents, SaysWhichObjectGainedOrLostTheFocusOrBecameActive) {
    using Kind = AccessibilityEvent::Kind;
    struct Case {
        Signal signal;
        std::optional<Kind> kind;  // nothing: not an event foveal follows
        bool on;
    };
    // For StateChanged the direction comes from the number, for Activate and Deactivate from the
    // member alone: both of those rows carry 0. "focusedx" shows that the detail must match whole,
    // not just by its beginning.
    const Case cases[] = {
        {{"org.a11y.atspi.Event.Object", "StateChanged", "focused", 1}, Kind::focus, true},
        {{"org.a11y.atspi.Event.Object", "StateChanged", "focused", 0}, Kind::focus, false},
        {{"org.a11y.atspi.Event.Object", "StateChanged", "active", 1}, Kind::activation, true},
        {{"org.a11y.atspi.Event.Object", "StateChanged", "active", 0}, Kind::activation, false},
        {{"org.a11y.atspi.Event.Window", "Activate", "", 0}, Kind::activation, true},
        {{"org.a11y.atspi.Event.Window", "Deactivate", "", 0}, Kind::activation, false},
        // Other states, other events, and bodies of another shape.
        {{"org.a11y.atspi.Event.Object", "StateChanged", "showing", 1}, std::nullopt, false},
        {{"org.a11y.atspi.Event.Object", "StateChanged", "focusedx", 1}, std::nullopt, false},
        {{"org.a11y.atspi.Event.Object", "PropertyChange", "accessible-name", 0}, std::nullopt, false},
        {{"org.a11y.atspi.Event.Object", "StateChanged", nullptr, 0}, std::nullopt, false},
        {{"org.a11y.atspi.Event.Focus", "Focus", "", 0}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto message = signal_of(c.signal);
        const auto event = event_of(message.get());
        const std::string what = std::string(c.signal.member) + " " + (c.signal.detail ? c.signal.detail : "(none)");
        // Once both sides agree on having a value, a present event means c.kind may be
        // dereferenced below.
        ASSERT_EQ(event.has_value(), c.kind.has_value()) << what;
        if (!event) continue;
        EXPECT_EQ(event->kind, *c.kind) << what;
        EXPECT_EQ(event->on, c.on) << what;
        // These are the default sender and path of signal_of, so changing one there means changing
        // it here.
        EXPECT_EQ(event->source, (ObjectPath{":1.7", "/org/a11y/atspi/accessible/3"})) << what;
    }
}

TEST(AccessibilityEvents, NeedASenderAndASignal) {
    const Signal focus{"org.a11y.atspi.Event.Object", "StateChanged", "focused", 1};
    // The temporary handle lives until the whole expression is done, so the raw pointer stays
    // valid during the call.
    EXPECT_FALSE(event_of(signal_of(focus, nullptr).get()));
    EXPECT_FALSE(event_of(nullptr));
    // Has an event's interface and member and gets a sender, so a missing sender cannot be what
    // makes it refused.
    MessageHandle call(dbus_message_new_method_call(":1.7", "/o", "org.a11y.atspi.Event.Object", "StateChanged"));
    dbus_message_set_sender(call.get(), ":1.7");
    EXPECT_FALSE(event_of(call.get()));
}

// Every session follows the focus; only Wayland's the windows' activation.
// Each event's rule names its own signal, and no rule takes every state change.
TEST(AccessibilityEvents, SubscriptionsAreNarrow) {
    EXPECT_EQ(followed_events(false).size(), 1u);
    EXPECT_STREQ(followed_events(false)[0].event, "object:state-changed:focused");
    const auto all = followed_events(true);
    ASSERT_EQ(all.size(), 4u);
    for (const auto& subscription : all) {
        const std::string rule = subscription.rule;
        EXPECT_NE(rule.find("type='signal'"), std::string::npos) << rule;
        // arg0 matches the first string of the body, which is the state's name. Without it the
        // rule would also deliver changes such as "showing".
        if (rule.find("member='StateChanged'") != std::string::npos) {
            EXPECT_NE(rule.find("arg0='"), std::string::npos) << rule;
        }
    }
}

}  // namespace
}  // namespace foveal::platform::linux_desktop

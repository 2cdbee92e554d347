#include "platform/linux/atspi/object_tree.h"

#include <atspi/atspi-constants.h>

namespace foveal::platform::linux_desktop {
namespace {

// The words of the bit sets a search rule sends: two for states, four for
// roles (more than the roles there are).
constexpr int state_words = 2;
constexpr int role_words = 4;

// Appends one array of 32-bit integers to the rule. The array has to be closed before the next
// field is appended to `rule`; false means the message is incomplete and must not be sent.
bool append_words(DBusMessageIter& rule, const dbus_int32_t* words, int count) {
    DBusMessageIter array;
    if (!dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32_AS_STRING, &array)) return false;
    for (int i = 0; i < count; ++i)
        if (!dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &words[i])) return false;
    return dbus_message_iter_close_container(&rule, &array);
}

bool append_integer(DBusMessageIter& iter, dbus_int32_t value) {
    return dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &value);
}

// The rule as the search takes it: (states, their match; attributes, their
// match; roles, their match; interfaces, their match; invert). What the
// rule leaves out matches whatever an object has.
bool append_rule(DBusMessageIter& arguments, const MatchRule& wanted) {
    DBusMessageIter rule;
    if (!dbus_message_iter_open_container(&arguments, DBUS_TYPE_STRUCT, nullptr, &rule)) return false;
    // The 64 state bits go out low word first, 32 bits to a word. With only bit 40 set, the low
    // word is 0 and the high word is 1 << 8, or 256.
    const dbus_int32_t states[state_words] = {static_cast<dbus_int32_t>(wanted.states & 0xffffffffu),
                                              static_cast<dbus_int32_t>(wanted.states >> 32)};
    const dbus_int32_t roles[role_words] = {0, 0, 0, 0};
    DBusMessageIter attributes;
    DBusMessageIter interfaces;
    // The order of this chain is the order of the fields on the wire, and each array is followed
    // by its match type. The first failure stops the rest. The attributes array is opened and
    // closed empty, because its field has to be present even when nothing is asked of it.
    bool built = append_words(rule, states, state_words) &&
                 append_integer(rule, wanted.states ? ATSPI_Collection_MATCH_ALL : ATSPI_Collection_MATCH_NONE) &&
                 dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &attributes) &&
                 dbus_message_iter_close_container(&rule, &attributes) &&
                 append_integer(rule, ATSPI_Collection_MATCH_NONE) && append_words(rule, roles, role_words) &&
                 append_integer(rule, ATSPI_Collection_MATCH_NONE) &&
                 dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &interfaces);
    if (!built) return false;
    for (const std::string& name : wanted.interfaces) {
        const char* text = name.c_str();
        if (!dbus_message_iter_append_basic(&interfaces, DBUS_TYPE_STRING, &text)) return false;
    }
    const dbus_bool_t invert = FALSE;
    // The interfaces array is closed before its match type is written, and the struct is closed
    // last. With no interfaces wanted the match type is NONE, as for the other fields left out.
    return dbus_message_iter_close_container(&rule, &interfaces) &&
           append_integer(rule, wanted.interfaces.empty() ? ATSPI_Collection_MATCH_NONE : ATSPI_Collection_MATCH_ALL) &&
           dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert) &&
           dbus_message_iter_close_container(&arguments, &rule);
}

}  // namespace

// Without a connection or a message nothing is sent, and the answer has no reply and `timed_out`
// false. Builders can therefore return a null handle on failure and leave the check to this
// function.
Answer ask(const BusAccess& bus, MessageHandle call) {
    Answer answer;
    if (!bus.connection || !call) return answer;
    AccessibilityCalls batch;
    const std::size_t sent = batch.send(bus.connection, std::move(call), bus.call_ms());
    batch.wait();
    answer.timed_out = batch.outcome(sent).unanswered();
    answer.reply = batch.take_reply(sent);
    return answer;
}

std::optional<ObjectPath> parent_of(const BusAccess& bus, const ObjectPath& object) {
    auto parent = object_property_in(ask(bus, property_call(object, "Parent")).reply.get());
    // Both forms of "no parent", the null path and an empty connection name, become one empty
    // ObjectPath, so callers walking up have a single end to test for.
    if (parent && (parent->path == null_path || parent->bus_name.empty())) return ObjectPath{};
    return parent;
}

std::optional<std::vector<ObjectPath>> children_of(const BusAccess& bus, const ObjectPath& object) {
    auto children = children_in(ask(bus, accessible_call(object, "GetChildren")).reply.get());
    // The reply has already arrived whole, so this bounds the work callers do on the children, not
    // the size of the message. Of 600 children the first 512 are kept.
    if (children && children->size() > child_limit) children->resize(child_limit);
    return children;
}

std::optional<StringPairs> attributes_of(const BusAccess& bus, const ObjectPath& object, const char* interface) {
    return string_pairs_in(ask(bus, method_call(object, interface, "GetAttributes")).reply.get());
}

// Appends the arguments in the order GetMatches takes them: the rule, the sort order, the count,
// then whether to traverse. If any append fails the message is dropped and null returned, so a
// partly built search is never sent.
MessageHandle first_match_call(const ObjectPath& root, const MatchRule& rule) {
    MessageHandle call = method_call(root, collection_interface_name, "GetMatches");
    if (!call) return nullptr;
    DBusMessageIter arguments;
    dbus_message_iter_init_append(call.get(), &arguments);
    const dbus_uint32_t order = ATSPI_Collection_SORT_ORDER_CANONICAL;
    // One match is enough for the caller, so the reply stays small however many objects match.
    const dbus_int32_t count = 1;
    const dbus_bool_t traverse = TRUE;
    if (!append_rule(arguments, rule) || !dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &order) ||
        !dbus_message_iter_append_basic(&arguments, DBUS_TYPE_INT32, &count) ||
        !dbus_message_iter_append_basic(&arguments, DBUS_TYPE_BOOLEAN, &traverse))
        return nullptr;
    return call;
}

Timed<ObjectPath> first_match(const BusAccess& bus, const ObjectPath& root, const MatchRule& rule) {
    Answer answer = ask(bus, first_match_call(root, rule));
    const auto matches = children_in(answer.reply.get());
    if (!matches) return answer.timed_out ? Timed<ObjectPath>::out_of_time() : Timed<ObjectPath>::none();
    if (matches->empty()) return Timed<ObjectPath>::found(ObjectPath{});
    return Timed<ObjectPath>::found(matches->front());
}

}  // namespace foveal::platform::linux_desktop

/*
 * Keeps what is known of one bus name: whether it is owned, and by which unique name.
 * NameOwnerChanged signals come in through changed() and call outcomes through answered(), both
 * placed by the connection's message count, so that an older answer cannot undo a newer signal.
 * sent_by_owner() tests messages against that state.
 */
#include "platform/linux/dbus/owner_watch.h"

#include <cstring>

namespace foveal::platform::linux_desktop {

void NameOwner::follow(BusLink& link) const {
    link.add_match(std::string("type='signal',sender='" DBUS_SERVICE_DBUS "',interface='" DBUS_INTERFACE_DBUS "',"
                               "member='NameOwnerChanged',path='" DBUS_PATH_DBUS "',arg0='") +
                   name_ + "'");
}

void NameOwner::forget() {
    running_.reset();
    owner_.clear();
    // Back at 0, a reply with any higher number is accepted again; an outcome sent without a count
    // keeps order 0 and is still refused by answered().
    changed_at_ = 0;
}

bool NameOwner::sent_by_owner(DBusMessage* message) const {
    const char* sender = dbus_message_get_sender(message);
    return running_ == true && !owner_.empty() && sender && owner_ == sender;
}

bool NameOwner::changed(DBusMessage* signal, std::uint64_t order) {
    if (!is_signal(signal, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) return false;
    const char* sender = dbus_message_get_sender(signal);
    if (!sender || std::strcmp(sender, DBUS_SERVICE_DBUS) != 0) return false;
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (!dbus_message_get_args(signal, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner, DBUS_TYPE_STRING,
                               &new_owner, DBUS_TYPE_INVALID) ||
        std::strcmp(name, name_) != 0)
        return false;
    // An empty new owner means the name was released.
    running_ = *new_owner != '\0';
    owner_ = new_owner;
    changed_at_ = order;
    return true;
}

bool NameOwner::answered(const Outcome& outcome) {
    // With changed_at_ at 7, a reply numbered 5 is ignored and one numbered 8 is used.
    if (outcome.timed_out || outcome.order <= changed_at_) return false;
    if (outcome.reply) {
        running_ = true;
        owner_ = outcome.sender();
    } else if (outcome.not_running()) {
        running_ = false;
        owner_.clear();
    } else if (!outcome.error_sender.empty() && outcome.error_sender != DBUS_SERVICE_DBUS) {
        // An error from the service itself: it runs.
        running_ = true;
        owner_ = outcome.error_sender;
    }
    // Other errors from the bus, or with no sender, leave the state as it was.
    return true;
}

}  // namespace foveal::platform::linux_desktop

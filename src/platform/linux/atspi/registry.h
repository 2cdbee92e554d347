// The accessibility registry's applications: the connections it lists, in
// its order, each with its process id and accessible name once asked. The
// X11 path finds an application's connection by process id here; the
// Wayland path also ranks the frames in front by the registry's order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <dbus/dbus.h>

#include "common/deadline.h"

#include "platform/linux/atspi/messages.h"

namespace foveal::platform::linux_desktop {

// Applications read from the registry's list, at most.
inline constexpr std::size_t front_applications_limit = 256;

class Registry {
public:
    using Connections = std::set<std::string, std::less<>>;
    struct Application {
        std::optional<std::int32_t> pid;
        std::optional<std::string> name;
    };

    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Told of each list read, with the connections listed, so that what is
    // kept elsewhere of applications no longer listed is dropped with them.
    void on_listed(std::function<void(const Connections&)> listed) { listed_ = std::move(listed); }

    // Reads the list again (and what is not yet known of its applications);
    // the listed applications' roots go to `roots`. False when it cannot be
    // read.
    bool read(DBusConnection* bus, common::Deadline deadline, std::vector<ObjectPath>& roots);
    bool refresh(DBusConnection* bus, common::Deadline deadline) {
        std::vector<ObjectPath> roots;
        return read(bus, deadline, roots);
    }
    // Reads the list so that the first request finds its applications known.
    void warm_up(DBusConnection* bus, common::Deadline deadline) { refresh(bus, deadline); }
    // Asks the process ids and names of those of `connections` not yet
    // known, in one round.
    void learn(DBusConnection* bus, const std::vector<std::string>& connections, common::Deadline deadline);

    // The connection of the listed application with that process id.
    std::optional<std::string> connection_of(std::int32_t pid) const;
    // What is known of a connection's application; null when nothing is.
    const Application* application(std::string_view connection) const;
    // Where the registry lists a connection, the latest last; -1 when it
    // does not.
    long place(std::string_view connection) const;
    // The connections the registry listed when last read.
    const Connections& running() const { return running_; }

    void clear();

private:
    // By connection name, for as long as the registry lists it: a
    // connection's name is never reused on its bus.
    std::map<std::string, Application, std::less<>> applications_;
    std::vector<std::string> order_;  // the registry's order, latest last
    Connections running_;
    std::function<void(const Connections&)> listed_;
};

}  // namespace foveal::platform::linux_desktop

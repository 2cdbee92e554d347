#include "platform/linux/atspi/registry.h"

#include <algorithm>

#include "platform/linux/atspi/object_tree.h"

namespace foveal::platform::linux_desktop {

void Registry::clear() {
    applications_.clear();
    order_.clear();
    running_.clear();
}

std::optional<std::string> Registry::connection_of(std::int32_t pid) const {
    for (const auto& [connection, application] : applications_)
        if (application.pid == pid && running_.count(connection)) return connection;
    return std::nullopt;
}

const Registry::Application* Registry::application(std::string_view connection) const {
    const auto known = applications_.find(connection);
    return known == applications_.end() ? nullptr : &known->second;
}

// The position counts from 0 in the registry's order, so the third connection listed gives 2; -1
// means it is not listed.
long Registry::place(std::string_view connection) const {
    const auto at = std::find(order_.begin(), order_.end(), connection);
    return at == order_.end() ? -1 : static_cast<long>(at - order_.begin());
}

bool Registry::read(DBusConnection* bus, common::Deadline deadline, std::vector<ObjectPath>& roots) {
    AccessibilityCalls batch;
    batch.send(bus, accessible_call({"org.a11y.atspi.Registry", std::string(root_path)}, "GetChildren"),
               deadline.left_ms(0, accessibility_timeout_limit_ms));
    batch.wait();
    auto listed = children_in(batch.reply(0));
    // A failed read returns before anything is changed, so the earlier list and applications stay
    // in use and `roots` is left as it was.
    if (!listed) return false;
    if (listed->size() > front_applications_limit) listed->resize(front_applications_limit);
    Connections running;
    order_.clear();
    for (const ObjectPath& root : *listed) {
        // A connection listed twice keeps its first root only, so `order_` holds no duplicates and
        // its places match the roots added here.
        if (root.bus_name.empty() || !running.insert(root.bus_name).second) continue;
        order_.push_back(root.bus_name);
        roots.push_back(root);
    }
    std::erase_if(applications_, [&](const auto& known) { return !running.count(known.first); });
    // The callback has to run before the move on the next line, which gives the set away.
    if (listed_) listed_(running);
    running_ = std::move(running);
    // Comes after `running_` is replaced, because `learn` skips connections missing from it; run
    // earlier, it would pass over newly listed applications.
    learn(bus, order_, deadline);
    return true;
}

void Registry::learn(DBusConnection* bus, const std::vector<std::string>& connections, common::Deadline deadline) {
    struct Asked {
        std::string connection;
        std::size_t pid_call;
        std::size_t name_call;
    };
    AccessibilityCalls batch;
    std::vector<Asked> asked;
    // One timeout serves the whole round, since the calls are sent together and awaited once.
    const int timeout_ms = deadline.left_ms(0, accessibility_timeout_limit_ms);
    for (const std::string& connection : connections) {
        // Only what the registry lists is kept: a connection that merely
        // claims a frame would otherwise be kept until the list is read.
        if (!running_.count(connection)) continue;
        const auto known = applications_.find(connection);
        // A known process id settles the entry: neither it nor the name is asked again while the
        // connection stays listed, even if the name could not be read.
        if (known != applications_.end() && known->second.pid) continue;
        asked.push_back({connection, batch.send(bus, process_id_call(connection), timeout_ms),
                         batch.send(bus, property_call({connection, std::string(root_path)}, "Name"), timeout_ms)});
    }
    if (asked.empty()) return;
    batch.wait();
    for (const Asked& call : asked) {
        const auto pid = number_in(batch.reply(call.pid_call));
        // Without its process the application cannot be told apart: it is
        // asked again next time.
        if (!pid || *pid == 0) continue;
        Application& application = applications_[call.connection];
        application.pid = static_cast<std::int32_t>(*pid);
        // A name that could not be read leaves this empty, and the application is still found by
        // its process id.
        application.name = string_property_in(batch.reply(call.name_call), application_name_limit);
    }
}

}  // namespace foveal::platform::linux_desktop

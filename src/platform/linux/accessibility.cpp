#include "platform/linux/accessibility.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/linux/roles.h"
#include "platform/linux/text_units.h"
#include "platform/utf.h"

namespace glance::platform::linux_desktop {
namespace {

// Error codes beyond the two the logic tells apart.
constexpr std::int32_t error_failure = -25200;
constexpr std::int32_t error_no_value = -25212;

constexpr std::string_view root_path = "/org/a11y/atspi/accessible/root";
// Bounds on walks over the object tree, so that a broken or huge tree costs a
// bounded number of calls.
constexpr int child_limit = 512;
constexpr int ancestor_limit = 64;

AttributeResult failure(std::int32_t code) { return {code, nullptr}; }

AttributeResult element_result(GObjectHandle<AtspiAccessible> accessible) {
    if (!accessible) return failure(error_no_value);
    return {0, std::make_unique<Element>(std::move(accessible), std::nullopt)};
}

AttributeResult string_result(std::string_view utf8) { return {0, std::make_unique<StringValue>(to_utf16(utf8))}; }

const Element* as_element(const Object& object) { return dynamic_cast<const Element*>(&object); }

std::string_view path_of(AtspiAccessible* accessible) {
    const char* path = ATSPI_OBJECT(accessible)->path;
    return path ? std::string_view(path) : std::string_view();
}

using StateSet = GObjectHandle<AtspiStateSet>;

StateSet states_of(AtspiAccessible* accessible) { return StateSet(atspi_accessible_get_state_set(accessible)); }

bool has_state(AtspiStateSet* set, AtspiStateType state) { return set && atspi_state_set_contains(set, state); }

// The children of an object, as many as the limit allows; nothing when the
// count cannot be read.
std::optional<std::vector<GObjectHandle<AtspiAccessible>>> children_of(AtspiAccessible* accessible) {
    ErrorSlot error;
    const gint count = atspi_accessible_get_child_count(accessible, error.out());
    if (error.failed() || count < 0) return std::nullopt;
    std::vector<GObjectHandle<AtspiAccessible>> children;
    for (gint i = 0; i < std::min(count, child_limit); ++i) {
        ErrorSlot child_error;
        auto child = adopt(atspi_accessible_get_child_at_index(accessible, i, child_error.out()));
        // An application that stops answering would cost a timeout per
        // child; the first failed read ends the walk instead.
        if (child_error.failed()) break;
        if (child) children.push_back(std::move(child));
    }
    return children;
}

// The array libatspi hands out for matches, owning both the array and the
// references it holds.
struct MatchesRelease {
    void operator()(GArray* matches) const {
        for (guint i = 0; i < matches->len; ++i) {
            AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
            if (match) g_object_unref(match);
        }
        g_array_free(matches, TRUE);
    }
};
using Matches = std::unique_ptr<GArray, MatchesRelease>;

using MatchRule = GObjectHandle<AtspiMatchRule>;

// The first descendant (in tree order) matching a rule, asked of the
// toolkit in one call; `answered` tells an empty answer from a failed call.
GObjectHandle<AtspiAccessible> first_match(AtspiCollection* collection, AtspiMatchRule* rule, bool& answered) {
    answered = false;
    ErrorSlot error;
    const Matches matches(atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE,
                                                       error.out()));
    if (error.failed() || !matches) return nullptr;
    answered = true;
    if (matches->len == 0) return nullptr;
    return share(g_array_index(matches.get(), AtspiAccessible*, 0));
}

// The same, for an object that may offer no search at all.
GObjectHandle<AtspiAccessible> first_match(AtspiAccessible* root, AtspiMatchRule* rule) {
    const GObjectHandle<AtspiCollection> collection = adopt(atspi_accessible_get_collection_iface(root));
    if (!collection) return nullptr;
    bool answered = false;
    return first_match(collection.get(), rule, answered);
}

MatchRule focused_rule() {
    const GArrayHandle wanted(g_array_new(FALSE, FALSE, sizeof(AtspiStateType)));
    const AtspiStateType focused = ATSPI_STATE_FOCUSED;
    g_array_append_val(wanted.get(), focused);
    const StateSet states(atspi_state_set_new(wanted.get()));
    return MatchRule(
        atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                             ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
}

MatchRule document_rule() {
    const GArrayHandle interfaces(g_array_new(FALSE, FALSE, sizeof(gchar*)));
    const gchar* name = "Document";
    g_array_append_val(interfaces.get(), name);
    return MatchRule(atspi_match_rule_new(nullptr, ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE,
                                          nullptr, ATSPI_Collection_MATCH_NONE, interfaces.get(),
                                          ATSPI_Collection_MATCH_ALL, FALSE));
}

const char* bus_name_of(AtspiAccessible* accessible) {
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    return object->app && object->app->bus_name ? object->app->bus_name : nullptr;
}

// What names an object on the bus, for the per-request readings; nothing for
// an object without a connection or path.
std::optional<std::string> key_of(AtspiAccessible* accessible) {
    const char* bus_name = accessible ? bus_name_of(accessible) : nullptr;
    const char* path = accessible ? ATSPI_OBJECT(accessible)->path : nullptr;
    if (!bus_name || !path) return std::nullopt;
    std::string key(bus_name);
    key.push_back('\n');
    key.append(path);
    return key;
}

// Applications kept by process id, at most.
constexpr std::size_t known_applications_limit = 16;

std::optional<std::string> lookup_ignoring_case(GHashTable* table, std::string_view key) {
    GHashTableIter it;
    gpointer name = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, table);
    while (g_hash_table_iter_next(&it, &name, &value)) {
        if (!name || !value) continue;
        if (g_ascii_strcasecmp(static_cast<const char*>(name), std::string(key).c_str()) == 0)
            return std::string(static_cast<const char*>(value));
    }
    return std::nullopt;
}

}  // namespace

Accessibility::~Accessibility() { shut_down(); }

void Accessibility::shut_down() {
    texts_.clear();
    // The listener leaves while libatspi still has its bus: afterwards it
    // would start itself again to deregister.
    search_.reset();
    if (initialized_) focus_.stop();
    if (initialized_) atspi_exit();
    initialized_ = false;
    bus_ = nullptr;
    pids_.clear();
    applications_.clear();
    states_.clear();
    names_.clear();
    roles_.clear();
    if (session_connection_) {
        dbus_connection_unref(session_connection_);
        session_connection_ = nullptr;
    }
}

void Accessibility::request_begins() {
    texts_.clear();
    states_.clear();
    names_.clear();
    roles_.clear();
    trusted_.reset();
}

void Accessibility::request_ended() {
    request_begins();
    active_window_.reset();
}

AtspiStateSet* Accessibility::states(AtspiAccessible* accessible) {
    const auto key = key_of(accessible);
    if (!key) return nullptr;
    if (const auto known = states_.find(*key); known != states_.end()) return known->second.get();
    return states_.emplace(*key, states_of(accessible)).first->second.get();
}

const std::optional<std::string>& Accessibility::name(AtspiAccessible* accessible) {
    static const std::optional<std::string> none;
    const auto key = key_of(accessible);
    if (!key) return none;
    if (const auto known = names_.find(*key); known != names_.end()) return known->second;
    ErrorSlot error;
    const GText read(atspi_accessible_get_name(accessible, error.out()));
    std::optional<std::string> value;
    if (!error.failed() && read) value = read.get();
    return names_.emplace(*key, std::move(value)).first->second;
}

std::optional<int> Accessibility::role_of(AtspiAccessible* accessible) {
    const auto key = key_of(accessible);
    if (!key) return std::nullopt;
    if (const auto known = roles_.find(*key); known != roles_.end()) return known->second;
    ErrorSlot error;
    const AtspiRole read = atspi_accessible_get_role(accessible, error.out());
    std::optional<int> value;
    if (!error.failed()) value = static_cast<int>(read);
    return roles_.emplace(*key, value).first->second;
}

void Accessibility::start() {
    trusted();
    trusted_.reset();
}

void Accessibility::take_events() {
    if (!initialized_) return;
    focus_.take_events();
    // Once the application has told where its focus is, a walk looking for it
    // has nothing left to find.
    if (search_ && focus_.focused_in(search_->application)) search_.reset();
}

bool Accessibility::runtime_ready() {
    if (initialized_) {
        if (bus_ && dbus_connection_get_is_connected(bus_)) return true;
        shut_down();
    }
    const gint64 deadline_us = g_get_monotonic_time() + gint64{accessibility_timeout_limit_ms} * 1000;
    const auto left_ms = [deadline_us] {
        return static_cast<int>(std::max<gint64>(0, (deadline_us - g_get_monotonic_time()) / 1000));
    };
    // libatspi would look for the accessibility bus itself, through the X
    // root window and then the launcher, with waits of its own and starting
    // the launcher when it is not running. It is handed the address instead,
    // found here within the bound, once the bus has shown that it answers.
    const auto address = buses_.accessibility_bus_address(left_ms());
    if (!address || !bus_answers(*address, left_ms())) return false;
    g_setenv("AT_SPI_BUS_ADDRESS", address->c_str(), TRUE);
    if (!session_connection_) {
        // Should libatspi reach for libdbus's shared session connection, that
        // connection must not end the process when the bus goes away; the
        // session bus has just answered, so taking it does not wait.
        session_connection_ = dbus_bus_get(DBUS_BUS_SESSION, nullptr);
        if (!session_connection_) return false;
        dbus_connection_set_exit_on_disconnect(session_connection_, FALSE);
    }
    const int status = atspi_init();
    if (status != 0 && status != 1) {
        // A failed start leaves libatspi marked as started; ending it lets the
        // next request try again.
        atspi_exit();
        return false;
    }
    initialized_ = true;
    bus_ = atspi_get_a11y_bus();
    if (!bus_) {
        shut_down();
        return false;
    }
    // No start-up grace: every call is bounded from the first, and no
    // application counts as just started.
    atspi_set_timeout(accessibility_timeout_limit_ms, 0);
    // Followed from now on; a refusal leaves only the searches.
    focus_.start();
    return true;
}

bool Accessibility::trusted() {
    if (trusted_) return *trusted_;
    trusted_ = buses_.connected() && buses_.accessibility_enabled().value_or(false) && runtime_ready();
    return *trusted_;
}

Ref Accessibility::application(std::int32_t pid) {
    if (pid <= 0 || !trusted()) return std::make_unique<Element>(nullptr, pid);
    if (const auto known = applications_.find(pid); known != applications_.end())
        return std::make_unique<Element>(share(known->second.get()), pid);
    const GObjectHandle<AtspiAccessible> desktop = adopt(atspi_get_desktop(0));
    if (!desktop) return std::make_unique<Element>(nullptr, pid);
    auto applications = children_of(desktop.get());
    if (!applications) return std::make_unique<Element>(nullptr, pid);

    std::map<std::string, std::int32_t, std::less<>> seen;
    GObjectHandle<AtspiAccessible> found;
    for (auto& candidate : *applications) {
        const AtspiObject* object = ATSPI_OBJECT(candidate.get());
        if (!object->app || !object->app->bus_name) continue;
        const std::string name(object->app->bus_name);
        std::int32_t candidate_pid = -1;
        if (const auto known = pids_.find(name); known != pids_.end()) {
            candidate_pid = known->second;
        } else {
            ErrorSlot error;
            const guint read = atspi_accessible_get_process_id(candidate.get(), error.out());
            if (error.failed()) continue;
            candidate_pid = static_cast<std::int32_t>(read);
        }
        // A connection's name is never reused on its bus, so its process id
        // holds for as long as the name is listed.
        seen.emplace(name, candidate_pid);
        if (candidate_pid == pid && !found) found = std::move(candidate);
    }
    pids_ = std::move(seen);
    focus_.keep_only(pids_);
    for (auto it = applications_.begin(); it != applications_.end();) {
        const char* name = bus_name_of(it->second.get());
        it = name && pids_.count(name) ? std::next(it) : applications_.erase(it);
    }
    if (found) {
        if (applications_.size() >= known_applications_limit) applications_.erase(applications_.begin());
        applications_.emplace(pid, share(found.get()));
    }
    return std::make_unique<Element>(std::move(found), pid);
}

std::int32_t Accessibility::set_timeout(const Object& element, float seconds) {
    if (!as_element(element)) return error_illegal_argument;
    if (!std::isfinite(seconds) || seconds < 0) return error_illegal_argument;
    if (!initialized_) return 0;
    const double milliseconds = std::ceil(static_cast<double>(seconds) * 1000.0);
    const int bounded = milliseconds <= 0 ? accessibility_timeout_limit_ms
                                          : static_cast<int>(std::min<double>(milliseconds, accessibility_timeout_limit_ms));
    atspi_set_timeout(bounded, 0);
    return 0;
}

AttributeResult Accessibility::attribute(const Object& object, std::string_view name) {
    const Element* element = as_element(object);
    if (!element) return failure(error_illegal_argument);
    if (!element->accessible() || !initialized_) return failure(error_failure);

    if (element->is_application()) {
        if (name == "AXFocusedWindow") return focused_window(*element);
        if (name == "AXFocusedUIElement") return focused_element(*element);
        if (name == "AXTitle") return title(*element);
        if (name == "AXRole") return string_result("AXApplication");
        return failure(error_attribute_unsupported);
    }
    if (name == "AXTitle") return title(*element);
    if (name == "AXDocument") return document(*element);
    if (name == "AXRole") return role(*element, false);
    if (name == "AXSubrole") return role(*element, true);
    if (name == "AXWindow") return enclosing_window(*element);
    if (name == "AXSelectedTextRange") return selected_range(*element);
    if (name == "AXNumberOfCharacters") {
        const Text text = text_of(*element);
        if (!text.text) return failure(text.error);
        return {0, std::make_unique<NumberValue>(static_cast<std::int64_t>(text.text->size()))};
    }
    return failure(error_attribute_unsupported);
}

AttributeResult Accessibility::string_for_range(const Object& object, const Object& parameter) {
    const Element* element = as_element(object);
    if (!element) return failure(error_illegal_argument);
    const auto range = parameter.kind() == Kind::range ? parameter.range_value() : std::nullopt;
    if (!range) return failure(error_illegal_argument);
    if (!element->accessible() || !initialized_ || element->is_application()) return failure(error_attribute_unsupported);
    const Text text = text_of(*element);
    if (!text.text) return failure(text.error);
    const auto part = text_in_range(*text.text, *range);
    if (!part) return failure(error_illegal_argument);
    return {0, std::make_unique<StringValue>(std::u16string(*part))};
}

AttributeResult Accessibility::title(const Element& element) {
    const auto& read = name(element.accessible());
    if (!read) return failure(error_failure);
    return string_result(*read);
}

AttributeResult Accessibility::focused_window(const Element& application) {
    auto windows = children_of(application.accessible());
    if (!windows) {
        // Gone, or no longer on the bus under that connection: the
        // application is looked up afresh next time.
        if (const auto pid = application.application_pid()) applications_.erase(*pid);
        return failure(error_failure);
    }
    const std::optional<std::string>* x_title =
        active_window_ && active_window_->title ? &active_window_->title : nullptr;
    const auto named_as_x_window = [this, x_title](AtspiAccessible* window) {
        if (!x_title) return false;
        const auto& read = name(window);
        return read && **x_title == *read;
    };
    // The active frame; of two, the one that carries the X window's title.
    std::vector<std::size_t> active;
    std::vector<std::size_t> showing;
    for (std::size_t i = 0; i < windows->size(); ++i) {
        AtspiStateSet* window_states = states((*windows)[i].get());
        if (has_state(window_states, ATSPI_STATE_DEFUNCT)) continue;
        if (has_state(window_states, ATSPI_STATE_ACTIVE)) active.push_back(i);
        else if (has_state(window_states, ATSPI_STATE_SHOWING)) showing.push_back(i);
    }
    std::optional<std::size_t> chosen;
    bool is_x_window = false;
    // A frame goes by the X window's id only once its name shows it is that
    // window: the two report a switch between windows at different moments.
    for (std::size_t k = 0; !chosen && k < active.size(); ++k) {
        const std::size_t i = active[k];
        if (!named_as_x_window((*windows)[i].get())) continue;
        chosen = i;
        is_x_window = true;
        break;
    }
    if (!chosen && !active.empty()) chosen = active.front();
    // Some toolkits never mark a window active; the one that carries the
    // title the window manager shows for the active window stands in.
    for (std::size_t k = 0; !chosen && k < showing.size(); ++k) {
        if (!named_as_x_window((*windows)[showing[k]].get())) continue;
        chosen = showing[k];
        is_x_window = true;
    }
    if (!chosen) return failure(error_no_value);
    auto element = std::make_unique<Element>(std::move((*windows)[*chosen]), std::nullopt);
    // The frame is the active X window when it belongs to that window's
    // process: the window then goes by the X window's own id.
    if (is_x_window && active_window_ && active_window_->id != 0 && application.application_pid() == active_window_->pid)
        element->set_x_window(active_window_->id);
    return {0, std::move(element)};
}

AttributeResult Accessibility::focused_element(const Element& application) {
    AtspiAccessible* root = application.accessible();
    // Where the toolkit can search (GTK 3), it is asked, and its answer holds.
    if (const GObjectHandle<AtspiCollection> collection = adopt(atspi_accessible_get_collection_iface(root))) {
        const auto rule = focused_rule();
        bool answered = false;
        auto found = rule ? first_match(collection.get(), rule.get(), answered) : nullptr;
        if (answered) {
            // The search reports what the toolkit believes; the object itself
            // has the last word.
            AtspiStateSet* found_states = found ? states(found.get()) : nullptr;
            if (!has_state(found_states, ATSPI_STATE_FOCUSED)) return failure(error_no_value);
            // Known from now on as the focused object, so that its window is
            // found once, not on every request.
            const char* bus_name = bus_name_of(root);
            if (bus_name && !same_object(focus_.focused_in(bus_name), found.get()))
                focus_.remember(bus_name, share(found.get()));
            return element_result(std::move(found));
        }
    }
    const char* bus_name = bus_name_of(root);
    if (!bus_name) return failure(error_no_value);
    if (AtspiAccessible* tracked = focus_.focused_in(bus_name)) {
        AtspiStateSet* tracked_states = states(tracked);
        if (has_state(tracked_states, ATSPI_STATE_FOCUSED) && !has_state(tracked_states, ATSPI_STATE_DEFUNCT))
            return element_result(share(tracked));
        focus_.forget(bus_name);
    }
    auto found = search_focused(root, bus_name);
    if (found) focus_.remember(bus_name, share(found.get()));
    return element_result(std::move(found));
}

// A walk over the objects on screen, breadth first, for toolkits that offer
// no search of their own and whose focus the tracker does not know: what an
// application focused before the tracker listened. Each request walks for a
// bounded time; a walk cut short goes on where it stopped at the next
// request, until it has seen the node limit. GTK 4.8 marks only its windows
// SHOWING and everything it shows VISIBLE, so either state lets the walk go
// down.
GObjectHandle<AtspiAccessible> Accessibility::search_focused(AtspiAccessible* root, const char* bus_name) {
    if (!search_ || search_->application != bus_name) {
        search_.emplace();
        search_->application = bus_name;
        search_->queue.push_back(share(root));
    }
    const gint64 deadline_us = g_get_monotonic_time() + gint64{focus_search_time_limit_ms} * 1000;
    auto& queue = search_->queue;
    while (search_->next < queue.size()) {
        if (g_get_monotonic_time() >= deadline_us) return nullptr;
        const std::size_t index = search_->next++;
        AtspiAccessible* current = queue[index].get();
        const StateSet states = states_of(current);
        if (!states || has_state(states.get(), ATSPI_STATE_DEFUNCT)) continue;
        if (index > 0 && has_state(states.get(), ATSPI_STATE_FOCUSED)) {
            auto found = share(current);
            search_.reset();
            return found;
        }
        if (index > 0 && !has_state(states.get(), ATSPI_STATE_SHOWING) && !has_state(states.get(), ATSPI_STATE_VISIBLE))
            continue;
        if (has_state(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS)) continue;
        auto children = children_of(current);
        if (!children) continue;
        for (auto& child : *children) {
            if (queue.size() >= static_cast<std::size_t>(focus_search_node_limit)) break;
            queue.push_back(std::move(child));
        }
    }
    // Seen in full: the next request starts afresh.
    search_.reset();
    return nullptr;
}

AttributeResult Accessibility::enclosing_window(const Element& element) {
    AtspiAccessible* accessible = element.accessible();
    if (path_of(accessible) == root_path) return failure(error_no_value);
    ErrorSlot error;
    GObjectHandle<AtspiAccessible> first_parent = adopt(atspi_accessible_get_parent(accessible, error.out()));
    if (error.failed()) return failure(error_failure);
    if (!first_parent) return failure(error_no_value);
    if (path_of(first_parent.get()) == root_path) return element_result(share(accessible));
    // The focused object's window, found when it took the focus: it holds
    // while the object still hangs under the same parent. Toolkits move a
    // widget to another window only by taking it out of its tree, which ends
    // its focus, and any focus event lets the kept window go.
    const char* bus_name = bus_name_of(accessible);
    if (const auto kept = bus_name ? focus_.kept_window(bus_name, accessible) : std::nullopt;
        kept && same_object(kept->parent, first_parent.get()))
        return element_result(share(kept->window));
    GObjectHandle<AtspiAccessible> current = share(first_parent.get());
    for (int depth = 1; depth < ancestor_limit; ++depth) {
        ErrorSlot parent_error;
        GObjectHandle<AtspiAccessible> parent = adopt(atspi_accessible_get_parent(current.get(), parent_error.out()));
        if (parent_error.failed()) return failure(error_failure);
        if (!parent) return failure(error_no_value);
        // The window is the ancestor whose parent is the application itself.
        if (path_of(parent.get()) == root_path) {
            if (bus_name) focus_.keep_window(bus_name, accessible, share(current.get()), std::move(first_parent));
            return element_result(std::move(current));
        }
        current = std::move(parent);
    }
    return failure(error_no_value);
}

AttributeResult Accessibility::document(const Element& window) {
    GObjectHandle<AtspiDocument> holder = adopt(atspi_accessible_get_document_iface(window.accessible()));
    if (!holder) {
        const auto rule = document_rule();
        const auto found = rule ? first_match(window.accessible(), rule.get()) : nullptr;
        if (found) holder = adopt(atspi_accessible_get_document_iface(found.get()));
    }
    if (!holder) return failure(error_attribute_unsupported);
    ErrorSlot error;
    const GHashTableHandle attributes(atspi_document_get_document_attributes(holder.get(), error.out()));
    if (error.failed()) return failure(error_failure);
    if (!attributes) return failure(error_attribute_unsupported);
    for (const std::string_view key : {"DocURL", "URI", "URL"}) {
        if (auto value = lookup_ignoring_case(attributes.get(), key); value && !value->empty()) return string_result(*value);
    }
    return failure(error_attribute_unsupported);
}

AttributeResult Accessibility::role(const Element& element, bool subrole) {
    RoleFacts facts;
    if (const auto read = role_of(element.accessible())) facts.role = *read;
    AtspiStateSet* element_states = states(element.accessible());
    facts.states_known = element_states && !has_state(element_states, ATSPI_STATE_DEFUNCT);
    facts.editable = has_state(element_states, ATSPI_STATE_EDITABLE);
    facts.multi_line = has_state(element_states, ATSPI_STATE_MULTI_LINE);
    facts.single_line = has_state(element_states, ATSPI_STATE_SINGLE_LINE);
    if (!subrole) {
        const auto name = role_name(facts);
        if (!name) return failure(error_failure);
        return string_result(*name);
    }
    ErrorSlot error;
    const GHashTableHandle attributes(atspi_accessible_get_attributes(element.accessible(), error.out()));
    if (!error.failed()) {
        std::vector<std::pair<std::string, std::string>> pairs;
        if (attributes) {
            GHashTableIter it;
            gpointer key = nullptr;
            gpointer value = nullptr;
            g_hash_table_iter_init(&it, attributes.get());
            while (g_hash_table_iter_next(&it, &key, &value))
                pairs.emplace_back(key ? static_cast<const char*>(key) : "", value ? static_cast<const char*>(value) : "");
        }
        facts.attributes = std::move(pairs);
    }
    if (is_secure(facts)) return string_result(secure_text_subrole);
    return failure(error_attribute_unsupported);
}

Accessibility::Text Accessibility::text_of(const Element& element) {
    AtspiAccessible* accessible = element.accessible();
    const auto identity = element.identity();
    if (!identity) return {error_failure, nullptr};
    if (const auto known = texts_.find(*identity); known != texts_.end()) return {0, &known->second};
    const GObjectHandle<AtspiText> iface = adopt(atspi_accessible_get_text_iface(accessible));
    if (!iface) return {error_attribute_unsupported, nullptr};
    AtspiText* text = iface.get();
    ErrorSlot count_error;
    const gint count = atspi_text_get_character_count(text, count_error.out());
    if (count_error.failed() || count < 0) return {error_failure, nullptr};
    if (count > text_length_limit) return {error_failure, nullptr};
    ErrorSlot error;
    const GText content(atspi_text_get_text(text, 0, count, error.out()));
    if (error.failed() || !content) return {error_failure, nullptr};
    // Read once per request, so that the count, the selection and every range
    // read of one request see the same text.
    const auto stored = texts_.emplace(*identity, to_utf16(content.get())).first;
    return {0, &stored->second};
}

AttributeResult Accessibility::selected_range(const Element& element) {
    const Text text = text_of(element);
    if (!text.text) return failure(text.error);
    const GObjectHandle<AtspiText> text_iface = adopt(atspi_accessible_get_text_iface(element.accessible()));
    if (!text_iface) return failure(error_attribute_unsupported);
    AtspiText* iface = text_iface.get();
    ErrorSlot count_error;
    const gint selections = atspi_text_get_n_selections(iface, count_error.out());
    if (count_error.failed()) return failure(error_failure);
    if (selections > 0) {
        ErrorSlot error;
        const std::unique_ptr<AtspiRange, GFreeRelease> range(atspi_text_get_selection(iface, 0, error.out()));
        if (error.failed() || !range) return failure(error_failure);
        return {0, std::make_unique<RangeValue>(utf16_range(*text.text, range->start_offset, range->end_offset))};
    }
    ErrorSlot error;
    const gint caret = atspi_text_get_caret_offset(iface, error.out());
    if (error.failed() || caret < 0) return failure(error_no_value);
    return {0, std::make_unique<RangeValue>(Range{utf16_offset(*text.text, caret), 0})};
}

std::uint64_t Accessibility::hash(const Object& object) const {
    const Element* element = as_element(object);
    if (!element) return 0;
    if (const auto window = element->x_window()) return *window;
    if (const auto identity = element->identity()) return identity_hash(*identity);
    return identity_hash("pid\n" + std::to_string(element->application_pid().value_or(0)));
}

bool Accessibility::equal(const Object& value, const Object& object) const {
    const Element* a = as_element(value);
    const Element* b = as_element(object);
    if (!a || !b) return false;
    const auto first = a->identity();
    return first && first == b->identity();
}

}  // namespace glance::platform::linux_desktop

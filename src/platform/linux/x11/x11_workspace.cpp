#include "platform/linux/x11/x11_workspace.h"

#include <cstring>
#include <vector>

#include <poll.h>
#include <xcb/res.h>
#include <xcb/xcbext.h>

#include "platform/linux/x11/handles.h"

namespace foveal::platform::linux_desktop {
namespace {

// Property reads ask for at most this many 32-bit units: long enough for any
// title that is reported.
constexpr std::uint32_t property_units_limit = 16384;

// Waits for the answer to one request until the deadline. True when the server
// has answered (`reply` then holds the reply, or null for an error) or the
// connection has failed (null); false when the time ran out first.
bool await_reply(xcb_connection_t* connection, unsigned int sequence, common::Deadline deadline, void** reply) {
    xcb_flush(connection);
    for (;;) {
        xcb_generic_error_t* error = nullptr;
        const int answered = xcb_poll_for_reply(connection, sequence, reply, &error);
        std::free(error);
        if (answered) return true;
        const int left = deadline.left_ms(0, x_answer_timeout_ms);
        if (left == 0) return false;
        pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&readable, 1, left);
    }
}

}  // namespace

// The answers of one read, which share one deadline. Once the time has run
// out every further answer of the read is discarded unawaited, and the read
// says so.
class X11Workspace::Read {
public:
    Read(xcb_connection_t* connection, common::Deadline deadline) : connection_(connection), deadline_(deadline) {}

    bool ran_out() const { return ran_out_; }

    // The reply to one request; null for an error, a failed connection or
    // once the time has run out.
    template <typename T>
    XcbReply<T> answer(unsigned int sequence) {
        void* reply = nullptr;
        if (ran_out_ || !await_reply(connection_, sequence, deadline_, &reply)) {
            ran_out_ = true;
            xcb_discard_reply(connection_, sequence);
            return nullptr;
        }
        return XcbReply<T>(static_cast<T*>(reply));
    }
    xcb_atom_t atom(xcb_intern_atom_cookie_t cookie) {
        const auto reply = answer<xcb_intern_atom_reply_t>(cookie.sequence);
        if (!reply) return XCB_ATOM_NONE;
        return reply->atom;
    }
    // A property's value; null also when the window has no such property.
    XcbReply<xcb_get_property_reply_t> property(unsigned int sequence) {
        auto reply = answer<xcb_get_property_reply_t>(sequence);
        if (!reply || reply->type == XCB_ATOM_NONE) return nullptr;
        return reply;
    }

private:
    xcb_connection_t* connection_;
    common::Deadline deadline_;
    bool ran_out_ = false;
};

namespace {

std::optional<std::string> text_of(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
    std::string text(bytes, length);
    // Some clients count the terminating zero in.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::optional<std::uint32_t> cardinal_of(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    return value;
}

xcb_get_property_cookie_t ask(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    return xcb_get_property(connection, 0, window, property, type, 0, property_units_limit);
}

}  // namespace

bool X11Workspace::connected() {
    if (connection_ && !xcb_connection_has_error(connection_.get())) return true;
    connection_.reset();
    behind_.reset();
    asked_.reset();
    last_active_ = XCB_WINDOW_NONE;
    int screen_number = 0;
    // xcb_connect reads the display name from the environment, as every X
    // client does; it always returns a connection object, failed or not.
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, &screen_number));
    if (xcb_connection_has_error(connection.get())) return false;

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return false;
    root_ = screens.data->root;

    xcb_connection_t* c = connection.get();
    auto intern = [c](const char* name) {
        return xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    };
    const auto active = intern("_NET_ACTIVE_WINDOW");
    const auto pid = intern("_NET_WM_PID");
    const auto gtk_id = intern("_GTK_APPLICATION_ID");
    const auto name = intern("_NET_WM_NAME");
    const auto utf8 = intern("UTF8_STRING");
    Read read(c, answer_deadline());
    atoms_.active_window = read.atom(active);
    atoms_.wm_pid = read.atom(pid);
    atoms_.gtk_application_id = read.atom(gtk_id);
    atoms_.wm_name = read.atom(name);
    atoms_.utf8_string = read.atom(utf8);
    if (read.ran_out()) return false;

    client_ids_ = false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_res_id);
    if (extension && extension->present) {
        const auto version = read.answer<xcb_res_query_version_reply_t>(xcb_res_query_version(c, 1, 2).sequence);
        client_ids_ =
            version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
    if (read.ran_out() || xcb_connection_has_error(c)) return false;
    connection_ = std::move(connection);
    // The window manager announces the active window on the root.
    follow_properties(root_, true);
    return true;
}

// Asked of the server before the window's properties are read, so that any
// change after that read is announced. Of the active window its going
// counts too: a window manager may leave the root naming a window that is
// gone, which is then no window at all.
void X11Workspace::follow_properties(xcb_window_t window, bool follow) {
    const std::uint32_t mask = !follow           ? XCB_EVENT_MASK_NO_EVENT
                               : window == root_ ? XCB_EVENT_MASK_PROPERTY_CHANGE
                                                 : XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_.get(), window, XCB_CW_EVENT_MASK, &mask);
}

// An earlier read that ran out of time left the server behind; nothing more
// is asked until it has answered everything up to that read.
bool X11Workspace::caught_up(common::Deadline deadline) {
    if (!behind_) return true;
    void* reply = nullptr;
    if (!await_reply(connection_.get(), *behind_, deadline, &reply)) return false;
    std::free(reply);
    behind_.reset();
    return true;
}

void X11Workspace::fall_behind() {
    // The server answers requests in order: once it has answered this one,
    // it has answered (and xcb dropped) all that the late read left behind.
    behind_ = xcb_get_input_focus(connection_.get()).sequence;
    xcb_flush(connection_.get());
}

std::optional<unsigned int> X11Workspace::ask_server_pid(xcb_window_t window) {
    if (!client_ids_) return std::nullopt;
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(connection_.get(), 1, &spec).sequence;
}

std::optional<std::int32_t> X11Workspace::server_pid(std::optional<unsigned int> sequence, Read& read) {
    if (!sequence) return std::nullopt;
    const auto reply = read.answer<xcb_res_query_client_ids_reply_t>(*sequence);
    if (!reply) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
        if (pid > 0 && pid <= 0x7fffffff) return static_cast<std::int32_t>(pid);
    }
    return std::nullopt;
}

X11Workspace::WindowRequests X11Workspace::ask_about(xcb_window_t window) {
    xcb_connection_t* c = connection_.get();
    WindowRequests asked;
    asked.window = window;
    follow_properties(window, true);
    asked.attributes = xcb_get_window_attributes(c, window).sequence;
    asked.pid = ask(c, window, atoms_.wm_pid, XCB_ATOM_CARDINAL).sequence;
    asked.klass = ask(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).sequence;
    asked.gtk_id = ask(c, window, atoms_.gtk_application_id, atoms_.utf8_string).sequence;
    asked.name = ask(c, window, atoms_.wm_name, atoms_.utf8_string).sequence;
    asked.legacy_name = ask(c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY).sequence;
    // The server knows which process opened the connection that made the
    // window; the window's own claim is the fallback.
    asked.server_pid = ask_server_pid(window);
    return asked;
}

void X11Workspace::discard(const WindowRequests& asked) {
    xcb_connection_t* c = connection_.get();
    for (const unsigned int sequence :
         {asked.attributes, asked.pid, asked.klass, asked.gtk_id, asked.name, asked.legacy_name})
        xcb_discard_reply(c, sequence);
    if (asked.server_pid) xcb_discard_reply(c, *asked.server_pid);
}

void X11Workspace::ask_active_window() {
    asked_.reset();
    // A server still behind, or none: the read asks when it comes.
    if (!connected() || behind_ || atoms_.active_window == XCB_ATOM_NONE) return;
    xcb_connection_t* c = connection_.get();
    Asked asked;
    asked.active = xcb_get_property(c, 0, root_, atoms_.active_window, XCB_ATOM_WINDOW, 0, 1).sequence;
    if (last_active_ != XCB_WINDOW_NONE) asked.window = ask_about(last_active_);
    xcb_flush(c);
    asked_ = asked;
}

void X11Workspace::forget_request() {
    if (!asked_) return;
    if (connection_) {
        xcb_discard_reply(connection_.get(), asked_->active);
        if (asked_->window) discard(*asked_->window);
    }
    asked_.reset();
}

std::optional<ActiveWindow> X11Workspace::active_window() {
    if (!asked_) ask_active_window();
    if (!asked_) {
        // Behind, or not connected: nothing was sent.
        if (!connected() || atoms_.active_window == XCB_ATOM_NONE) return std::nullopt;
        if (!caught_up(answer_deadline())) return std::nullopt;
        ask_active_window();
        if (!asked_) return std::nullopt;
    }
    const Asked asked = *asked_;
    asked_.reset();
    xcb_connection_t* c = connection_.get();
    if (atoms_.active_window == XCB_ATOM_NONE) return std::nullopt;
    const auto deadline = answer_deadline();
    if (!caught_up(deadline)) return std::nullopt;
    Read read(c, deadline);
    const auto active = read.property(asked.active);
    if (read.ran_out()) {
        if (asked.window) discard(*asked.window);
        fall_behind();
        return std::nullopt;
    }
    const auto window = cardinal_of(active.get());
    if (!window || *window == XCB_WINDOW_NONE) {
        if (asked.window) discard(*asked.window);
        last_active_ = XCB_WINDOW_NONE;
        return std::nullopt;
    }
    // The server answers in order: what was asked about the window that
    // was active last time was answered as it stood when the active window
    // was, and holds when that is still the same window.
    std::optional<WindowRequests> about = asked.window;
    if (about && about->window != *window) {
        discard(*about);
        about.reset();
    }
    if (!about) about = ask_about(*window);
    // What the window active before says no longer concerns anybody.
    if (last_active_ != *window && last_active_ != XCB_WINDOW_NONE) follow_properties(last_active_, false);
    last_active_ = *window;
    auto out = read_window(*about, read);
    if (out.ran_out) {
        fall_behind();
        return std::nullopt;
    }
    return std::move(out.value);
}

Timed<ActiveWindow> X11Workspace::read_window(const WindowRequests& asked, Read& read) {
    ActiveWindow out;
    out.id = asked.window;
    // A window manager that has gone away can leave the id of a window that no
    // longer exists, whose client slot another client may hold by now.
    const auto attributes = read.answer<xcb_get_window_attributes_reply_t>(asked.attributes);
    const bool exists = attributes != nullptr;

    const auto pid_reply = read.property(asked.pid);
    const auto class_reply = read.property(asked.klass);
    const auto gtk_reply = read.property(asked.gtk_id);
    const auto name_reply = read.property(asked.name);
    const auto legacy_name_reply = read.property(asked.legacy_name);
    out.pid = server_pid(asked.server_pid, read);

    if (read.ran_out()) return Timed<ActiveWindow>::out_of_time();
    if (!exists) return Timed<ActiveWindow>::none();
    if (const auto klass = text_of(class_reply.get())) out.claims = window_class_names(*klass);
    if (auto id = text_of(gtk_reply.get()); id && !id->empty()) out.claims.application_id = std::move(id);
    out.title = text_of(name_reply.get());
    if (!out.title) out.title = text_of(legacy_name_reply.get());

    if (!out.pid) {
        const auto claimed = cardinal_of(pid_reply.get());
        if (claimed && *claimed > 0 && *claimed <= 0x7fffffff) out.pid = static_cast<std::int32_t>(*claimed);
    }
    return Timed<ActiveWindow>::found(std::move(out));
}

void X11Workspace::drain_events() {
    if (!connection_) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) std::free(event);
}

int X11Workspace::descriptor() const {
    if (!connection_ || xcb_connection_has_error(connection_.get())) return -1;
    return xcb_get_file_descriptor(connection_.get());
}

bool X11Workspace::announces_change(const xcb_generic_event_t& event) const {
    const auto type = event.response_type & 0x7f;
    if (type == XCB_DESTROY_NOTIFY || type == XCB_UNMAP_NOTIFY) {
        // Both start with the window the event was selected on.
        const auto& gone = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
        return gone.event == last_active_ && gone.window == last_active_;
    }
    if (type != XCB_PROPERTY_NOTIFY) return false;
    const auto& notice = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (notice.window == root_) return notice.atom == atoms_.active_window;
    if (notice.window != last_active_) return false;
    for (const xcb_atom_t fact : {atoms_.wm_name, xcb_atom_t{XCB_ATOM_WM_NAME}, xcb_atom_t{XCB_ATOM_WM_CLASS},
                                  atoms_.wm_pid, atoms_.gtk_application_id})
        if (fact != XCB_ATOM_NONE && notice.atom == fact) return true;
    return false;
}

bool X11Workspace::take_announcements() {
    if (descriptor() < 0) return false;
    bool announced = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
        announced = announced || announces_change(*event);
        std::free(event);
    }
    return announced;
}

}  // namespace foveal::platform::linux_desktop

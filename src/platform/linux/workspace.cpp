#include "platform/linux/workspace.h"

#include <cstring>
#include <vector>

#include <xcb/res.h>

#include "platform/linux/handles.h"

namespace glance::platform::linux_desktop {
namespace {

// Property reads ask for at most this many 32-bit units: long enough for any
// title that is reported.
constexpr std::uint32_t property_units_limit = 16384;

xcb_atom_t atom_reply(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie) {
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    if (!reply) return XCB_ATOM_NONE;
    return reply->atom;
}

XcbReply<xcb_get_property_reply_t> property_reply(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, &error));
    const XcbReply<xcb_generic_error_t> owned_error(error);
    if (!reply || reply->type == XCB_ATOM_NONE) return nullptr;
    return reply;
}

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

WindowClaims window_class_names(std::string_view value) {
    WindowClaims claims;
    const auto first_end = value.find('\0');
    const std::string_view instance = value.substr(0, first_end);
    if (!instance.empty()) claims.instance_name = std::string(instance);
    if (first_end == std::string_view::npos) return claims;
    std::string_view rest = value.substr(first_end + 1);
    rest = rest.substr(0, rest.find('\0'));
    if (!rest.empty()) claims.class_name = std::string(rest);
    return claims;
}

bool X11Workspace::connected() {
    if (connection_ && !xcb_connection_has_error(connection_.get())) return true;
    connection_.reset();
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
    atoms_.active_window = atom_reply(c, active);
    atoms_.wm_pid = atom_reply(c, pid);
    atoms_.gtk_application_id = atom_reply(c, gtk_id);
    atoms_.wm_name = atom_reply(c, name);
    atoms_.utf8_string = atom_reply(c, utf8);

    client_ids_ = false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_res_id);
    if (extension && extension->present) {
        const XcbReply<xcb_res_query_version_reply_t> version(
            xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
        client_ids_ = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
    if (xcb_connection_has_error(c)) return false;
    connection_ = std::move(connection);
    return true;
}

std::optional<std::int32_t> X11Workspace::server_pid(xcb_window_t window) {
    if (!client_ids_) return std::nullopt;
    xcb_connection_t* c = connection_.get();
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const XcbReply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    if (!reply) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
        if (pid > 0 && pid <= 0x7fffffff) return static_cast<std::int32_t>(pid);
    }
    return std::nullopt;
}

std::optional<ActiveWindow> X11Workspace::active_window() {
    if (!connected()) return std::nullopt;
    xcb_connection_t* c = connection_.get();
    if (atoms_.active_window == XCB_ATOM_NONE) return std::nullopt;
    const auto active = property_reply(c, xcb_get_property(c, 0, root_, atoms_.active_window, XCB_ATOM_WINDOW, 0, 1));
    const auto window = cardinal_of(active.get());
    if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;

    ActiveWindow out;
    out.id = *window;
    // All requests go out before the first reply is awaited.
    const auto attributes_cookie = xcb_get_window_attributes(c, out.id);
    const auto pid_cookie = ask(c, out.id, atoms_.wm_pid, XCB_ATOM_CARDINAL);
    const auto class_cookie = ask(c, out.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    const auto gtk_cookie = ask(c, out.id, atoms_.gtk_application_id, atoms_.utf8_string);
    const auto name_cookie = ask(c, out.id, atoms_.wm_name, atoms_.utf8_string);
    const auto legacy_name_cookie = ask(c, out.id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);

    // A window manager that has gone away can leave the id of a window that no
    // longer exists, whose client slot another client may hold by now.
    xcb_generic_error_t* attributes_error = nullptr;
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributes_cookie, &attributes_error));
    const XcbReply<xcb_generic_error_t> owned_attributes_error(attributes_error);
    const bool exists = attributes != nullptr;

    const auto pid_reply = property_reply(c, pid_cookie);
    const auto class_reply = property_reply(c, class_cookie);
    const auto gtk_reply = property_reply(c, gtk_cookie);
    const auto name_reply = property_reply(c, name_cookie);
    const auto legacy_name_reply = property_reply(c, legacy_name_cookie);

    if (!exists) return std::nullopt;
    if (const auto klass = text_of(class_reply.get())) out.claims = window_class_names(*klass);
    if (auto id = text_of(gtk_reply.get()); id && !id->empty()) out.claims.application_id = std::move(id);
    out.title = text_of(name_reply.get());
    if (!out.title) out.title = text_of(legacy_name_reply.get());

    // The server knows which process opened the connection that made the
    // window; the window's own claim is the fallback.
    out.pid = server_pid(out.id);
    if (!out.pid) {
        const auto claimed = cardinal_of(pid_reply.get());
        if (claimed && *claimed > 0 && *claimed <= 0x7fffffff) out.pid = static_cast<std::int32_t>(*claimed);
    }
    return out;
}

void X11Workspace::drain_events() {
    if (!connection_) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) std::free(event);
}

}  // namespace glance::platform::linux_desktop

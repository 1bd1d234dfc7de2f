/*
 * Asks for the input focus for a window over a short-lived X connection separate from Qt's. It
 * first obtains the server's current time through a property change, then sends that time either
 * in a _NET_ACTIVE_WINDOW message, when the window manager lists support, or in a direct focus
 * request. The connection and each reply are freed on every return path by their smart pointers.
 */
#include "x11activation.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Creates the atom if the server does not know it yet; XCB_ATOM_NONE means the request itself
// failed.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

bool supportedByWindowManager(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t wanted)
{
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096),
                               nullptr),
        &std::free);
    // A missing property comes back as a reply with format 0, so this also covers a root window
    // without the list.
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four: 320 bytes are 80 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, wanted) != atoms + count;
}

// The server's time now: a property appended to (with nothing) on the window, whose change
// notice carries the time. A connection of our own, so Qt's event loop never sees the notice.
xcb_timestamp_t serverTime(xcb_connection_t *connection, xcb_window_t window)
{
    // Event masks are kept per client, so selecting here leaves Qt's own selection on the window
    // as it was.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t stamp = atom(connection, "_VORNIK_TIMESTAMP");
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    // Waiting for events does not send buffered requests; without the flush the notice might never
    // come.
    xcb_flush(connection);
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const Reply<xcb_generic_event_t> owned(event, &std::free);
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing: 156 & 0x7f is 28, a property notice.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto *notice = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (notice->window == window && notice->atom == stamp)
            return notice->time;
    }
    return XCB_CURRENT_TIME; // the connection broke
}

} // namespace

bool X11Activation::activate(QWindow *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window || !window->isVisible())
        return false;
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, &screenNumber),
                                                                                   &xcb_disconnect);
    // xcb_connect returns an object even when it fails, so the error has to be asked for.
    if (xcb_connection_has_error(connection.get()))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // Steps to the screen the display name selects; rem reaches 0 if the server has fewer screens.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return false;
    const xcb_window_t root = screens.data->root;
    const auto target = xcb_window_t(window->winId());
    const xcb_timestamp_t time = serverTime(connection.get(), target);

    const xcb_atom_t activeWindow = atom(connection.get(), "_NET_ACTIVE_WINDOW");
    if (supportedByWindowManager(connection.get(), root, activeWindow)) {
        // As the window manager's protocol asks: source 1 (an application), the user's time.
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = target;
        message.type = activeWindow;
        message.data.data32[0] = 1;
        message.data.data32[1] = time;
        // The message goes to the root window with the substructure masks, which is where a window
        // manager listens for it.
        xcb_send_event(connection.get(), 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
    } else {
        xcb_set_input_focus(connection.get(), XCB_INPUT_FOCUS_PARENT, target, time);
    }
    // Disconnecting does not flush, so the request must leave before the connection closes.
    xcb_flush(connection.get());
    // Means the request was sent, not that the focus was granted.
    return true;
}

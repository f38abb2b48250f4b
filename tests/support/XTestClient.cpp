/*
 * Talks to the X server over a connection of its own, turning key symbols into key codes for fake
 * key events and for grabs. isConnected() must hold before the other calls, which read setup data
 * that a failed connection does not have. Key events are only flushed, while grabs wait for a
 * round trip.
 */
#include "XTestClient.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

XTestClient::XTestClient()
    : _connection(xcb_connect(nullptr, nullptr))
{
}

XTestClient::~XTestClient()
{
    xcb_disconnect(_connection);
}

bool XTestClient::isConnected() const
{
    return !xcb_connection_has_error(_connection);
}

quint8 XTestClient::keycode(unsigned keySymbol) const
{
    const xcb_setup_t *setup = xcb_get_setup(_connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto *reply = xcb_get_keyboard_mapping_reply(
        _connection, xcb_get_keyboard_mapping(_connection, setup->min_keycode, quint8(count)), nullptr);
    if (!reply)
        return 0;
    quint8 found = 0;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(reply);
    for (int i = 0; i < count * reply->keysyms_per_keycode && !found; ++i) {
        // The table lists keysyms_per_keycode symbols for each code in turn: with 7 per code and a
        // lowest code of 8, index 15 belongs to code 10.
        if (symbols[i] == keySymbol)
            found = quint8(setup->min_keycode + i / reply->keysyms_per_keycode);
    }
    std::free(reply);
    return found;
}

void XTestClient::press(const QList<unsigned> &keySymbols)
{
    for (unsigned symbol : keySymbols)
        xcb_test_fake_input(_connection, XCB_KEY_PRESS, keycode(symbol), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (int i = keySymbols.size() - 1; i >= 0; --i)
        xcb_test_fake_input(_connection, XCB_KEY_RELEASE, keycode(keySymbols.at(i)), XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
    // xcb keeps requests in a buffer until they are flushed; this sends them but does not wait for
    // the server to handle them.
    xcb_flush(_connection);
}

void XTestClient::grab(unsigned keySymbol, quint16 modifiers)
{
    // The asynchronous modes let keyboard and pointer events go on while the grab is active
    // instead of freezing them.
    xcb_grab_key(_connection, 1, root(), modifiers, keycode(keySymbol), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    sync();
}

void XTestClient::ungrab(unsigned keySymbol, quint16 modifiers)
{
    xcb_ungrab_key(_connection, keycode(keySymbol), root(), modifiers);
    sync();
}

// A round trip: every request sent before it has been handled.
void XTestClient::sync()
{
    std::free(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
}

quint32 XTestClient::root() const
{
    return xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
}

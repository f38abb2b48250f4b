/*
 * Turns stored key codes into passive key grabs on the root window and reports presses as a
 * signal. grab() maps the code's low byte to a key symbol, then to a keycode of the current
 * keyboard mapping, and keeps the result by name in the table that readEvents() searches for each
 * key press. A socket notifier runs readEvents() from the event loop, so connectToDisplay() must
 * succeed before a grab can. xcb buffers its requests, which is why releases are followed by a
 * flush.
 */
#include "X11HotKeyGrabber.h"

#include <QDebug>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// X modifier masks of the stored flags 1 Alt, 2 Control, 4 Shift, 8 Super.
quint16 xModifiersOf(unsigned flags)
{
    // Flags 3, Alt with Control, give 0x08 | 0x04 = 0x0C. Bits above the four flags are dropped.
    quint16 mask = 0;
    if (flags & 1)
        mask |= XCB_MOD_MASK_1;
    if (flags & 2)
        mask |= XCB_MOD_MASK_CONTROL;
    if (flags & 4)
        mask |= XCB_MOD_MASK_SHIFT;
    if (flags & 8)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// The state of a key event also carries lock and mouse button bits. Masking with this leaves just
// the bits a Grab stores: with Caps Lock on, 0x0E becomes 0x0C again and matches.
const quint16 kRelevantModifiers = XCB_MOD_MASK_1 | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;
// Caps Lock and Num Lock (Mod2 on common key maps): each grab is made in every combination.
const quint16 kLockCombinations[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

} // namespace

X11HotKeyGrabber::X11HotKeyGrabber(QObject *parent)
    : QObject(parent)
{
}

X11HotKeyGrabber::~X11HotKeyGrabber()
{
    // The notifier watches the descriptor that xcb_disconnect() closes, so it has to go first.
    _notifier.reset();
    if (_connection) {
        for (const Grab &grab : qAsConst(_grabs))
            release(grab);
        xcb_flush(_connection);
        xcb_disconnect(_connection);
    }
}

bool X11HotKeyGrabber::connectToDisplay()
{
    if (_connection)
        return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect() returns an object even on failure, never null; it must be tested this way and
    // still be disconnected to free it.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        qWarning() << "no X display to grab hot keys on";
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen that the display string names, since key grabs belong to one screen's
    // root window.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return false;
    }
    // Members are set only after every check has passed, so a failed attempt leaves _connection
    // null and a later call can try again.
    _connection = connection;
    _root = screens.data->root;
    _notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(_connection), QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &X11HotKeyGrabber::readEvents);
    return true;
}

unsigned X11HotKeyGrabber::keySymbolOf(unsigned key)
{
    if ((key >= 0x30 && key <= 0x39) || key == 0x20)
        return key;                       // digits and space
    if (key >= 0x41 && key <= 0x5A)
        return key + 0x20;                // letters: the lower-case symbol
    // Both ranges run without gaps: F12 is 0x7B, which gives 0xFFBE + 0x0B = 0xFFC9.
    if (key >= 0x70 && key <= 0x87)
        return 0xFFBE + (key - 0x70);     // F1 to F24
    if (key >= 0x60 && key <= 0x69)
        return 0xFFB0 + (key - 0x60);     // keypad digits
    static const QHash<unsigned, unsigned> others{
        {0x08, 0xFF08}, {0x09, 0xFF09}, {0x0D, 0xFF0D}, {0x13, 0xFF13}, {0x1B, 0xFF1B},
        {0x21, 0xFF55}, {0x22, 0xFF56}, {0x23, 0xFF57}, {0x24, 0xFF50}, {0x25, 0xFF51},
        {0x26, 0xFF52}, {0x27, 0xFF53}, {0x28, 0xFF54}, {0x2C, 0xFF61}, {0x2D, 0xFF63},
        {0x2E, 0xFFFF}, {0x6A, 0xFFAA}, {0x6B, 0xFFAB}, {0x6D, 0xFFAD}, {0x6E, 0xFFAE},
        {0x6F, 0xFFAF}, {0xBA, 0x3B},   {0xBB, 0x3D},   {0xBC, 0x2C},   {0xBD, 0x2D},
        {0xBE, 0x2E},   {0xBF, 0x2F},   {0xC0, 0x60},   {0xDB, 0x5B},   {0xDC, 0x5C},
        {0xDD, 0x5D},   {0xDE, 0x27}};
    return others.value(key, 0);
}

quint8 X11HotKeyGrabber::keycodeOf(unsigned keySymbol) const
{
    const xcb_setup_t *setup = xcb_get_setup(_connection);
    // X keycodes start at 8 or above, so the count is at most 248 and fits the quint8 of the
    // request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        _connection, xcb_get_keyboard_mapping(_connection, setup->min_keycode, quint8(count)), nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(reply);
    const int perKey = reply->keysyms_per_keycode;
    quint8 found = 0;
    // The reply is a flat table with perKey symbols for each keycode. With a lowest keycode of 8
    // and 7 symbols per key, entries 210 to 216 belong to i = 30, keycode 38. The lowest keycode
    // that carries the symbol in any column wins; 0 means none does.
    for (int i = 0; i < count && !found; ++i) {
        for (int j = 0; j < perKey; ++j) {
            if (symbols[i * perKey + j] == keySymbol) {
                found = quint8(setup->min_keycode + i);
                break;
            }
        }
    }
    std::free(reply);
    return found;
}

X11HotKeyGrabber::Result X11HotKeyGrabber::grab(const QString &name, unsigned code)
{
    // Releasing first lets a name take its own combination again without meeting itself in the
    // conflict check below. It also means that a failed call leaves the name with no hot key.
    ungrab(name);
    if (!_connection)
        return Unavailable;
    // Code 0x30041 splits into flags 3 and key 0x41, whose symbol is 0x61.
    const unsigned symbol = keySymbolOf(code & 0xFF);
    const quint8 keycode = symbol ? keycodeOf(symbol) : 0;
    if (!keycode) {
        qWarning() << "the key" << (code & 0xFF) << "has no key on this keyboard: hot key" << name << "not set";
        return Unavailable;
    }
    Grab grab;
    grab.keycode = keycode;
    grab.xModifiers = xModifiersOf(code >> 16);
    grab.code = code;
    // The X server grants a client the same grab twice: a combination this connection holds
    // under the other name would quietly serve both, so it is refused as another client's is.
    for (auto held = _grabs.cbegin(); held != _grabs.cend(); ++held) {
        if (held->keycode == grab.keycode && held->xModifiers == grab.xModifiers) {
            qInfo() << "the hot key" << name << "is the one held as" << held.key();
            return Conflict;
        }
    }
    bool refused = false;
    for (quint16 locks : kLockCombinations) {
        xcb_void_cookie_t cookie = xcb_grab_key_checked(_connection, 1, _root, grab.xModifiers | locks, keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // The check waits for the server's answer to this one request; an error means the grab was
        // not granted. The loop goes on after a refusal, as the cleanup below covers all the
        // combinations.
        if (xcb_generic_error_t *error = xcb_request_check(_connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    // Checking the requests may have read key events off the connection.
    readEvents();
    if (refused) {
        // Some lock combinations may have been granted before or after the refused one. Ungrabbing
        // one that this client does not hold has no effect, so all are released alike.
        release(grab);
        xcb_flush(_connection);
        return Conflict;
    }
    _grabs.insert(name, grab);
    return Grabbed;
}

void X11HotKeyGrabber::ungrab(const QString &name)
{
    const auto found = _grabs.find(name);
    if (found == _grabs.end())
        return;
    if (_connection) {
        // The entry is still needed for its keycode and modifiers, so it is erased only after the
        // release.
        release(found.value());
        xcb_flush(_connection);
    }
    _grabs.erase(found);
}

void X11HotKeyGrabber::release(const Grab &grab)
{
    for (quint16 locks : kLockCombinations)
        xcb_ungrab_key(_connection, grab.keycode, _root, grab.xModifiers | locks);
}

// Drains xcb's queue completely, because events already read into it no longer make the socket
// readable and would not wake the notifier. grab() calls this too, so activated() can be emitted
// inside that call, before the new entry is stored.
void X11HotKeyGrabber::readEvents()
{
    if (!_connection)
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(_connection)) {
        // The top bit only marks events sent by another client through SendEvent; the lower seven
        // hold the type.
        if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
            const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
            const quint16 modifiers = press->state & kRelevantModifiers;
            // 0 can stand for no match: a code with a zero low byte has no key symbol, so grab()
            // never stores one.
            unsigned pressed = 0;
            for (const Grab &grab : qAsConst(_grabs)) {
                if (grab.keycode == press->detail && grab.xModifiers == modifiers)
                    pressed = grab.code;
            }
            std::free(event);
            // A receiver may grab or release keys: the list is not looked at after this.
            if (pressed)
                emit activated(pressed >> 16, pressed & 0xFF);
            continue;
        }
        std::free(event);
    }
    // A null from the poll means either an empty queue or a broken connection, so the two are told
    // apart here.
    if (xcb_connection_has_error(_connection)) {
        qWarning() << "the X display connection broke: global hot keys are off";
        _notifier.reset();
    }
}

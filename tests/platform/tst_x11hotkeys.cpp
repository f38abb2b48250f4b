// Global hot keys on a real X server: a grabbed combination reports its press, another
// client's grab is a conflict, and without a display every registration is refused.
#include "HotKeyCode.h"
#include "X11HotKeyGrabber.h"
#include "X11HotKeyService.h"

#include <QSignalSpy>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace {

const unsigned kCtrlAltA = HotKeyCode::make(HotKeyCode::Control | HotKeyCode::Alt, 'A');

// A second X client that presses keys (through the XTEST extension) and can hold grabs.
class XClient
{
public:
    XClient() : _connection(xcb_connect(nullptr, nullptr)) {}
    ~XClient() { xcb_disconnect(_connection); }
    bool isConnected() const { return !xcb_connection_has_error(_connection); }

    quint8 keycode(unsigned keySymbol) const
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
            if (symbols[i] == keySymbol)
                found = quint8(setup->min_keycode + i / reply->keysyms_per_keycode);
        }
        std::free(reply);
        return found;
    }

    // Presses the keys in order and releases them in reverse.
    void press(const QList<unsigned> &keySymbols)
    {
        for (unsigned symbol : keySymbols)
            xcb_test_fake_input(_connection, XCB_KEY_PRESS, keycode(symbol), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (int i = keySymbols.size() - 1; i >= 0; --i)
            xcb_test_fake_input(_connection, XCB_KEY_RELEASE, keycode(keySymbols.at(i)), XCB_CURRENT_TIME, XCB_NONE,
                                0, 0, 0);
        xcb_flush(_connection);
    }

    void grab(unsigned keySymbol, quint16 modifiers)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
        xcb_grab_key(_connection, 1, root, modifiers, keycode(keySymbol), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_aux_sync();
    }

private:
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr)); }
    xcb_connection_t *_connection;
};

const unsigned kControlL = 0xFFE3;
const unsigned kAltL = 0xFFE9;
const unsigned kShiftL = 0xFFE1;

} // namespace

class TestX11HotKeys : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // An X server starts afresh when its last client leaves; one client stays for the
        // whole test, so each test function meets the same server.
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            _keeper = std::make_unique<XClient>();
    }
    void init()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display (ctest runs this test under xvfb-run)");
        QVERIFY(_keeper && _keeper->isConnected());
    }
    void grabbedKeyReportsItsPress();
    void anotherClientsGrabIsAConflict();
    void noDisplayRefusesEveryKey();

private:
    std::unique_ptr<XClient> _keeper;
};

void TestX11HotKeys::grabbedKeyReportsItsPress()
{
    XClient keyboard;
    QVERIFY(keyboard.isConnected());
    X11HotKeyService service;
    QVERIFY(service.isAvailable());
    // The stored marker bit takes no part in the grab.
    QVERIFY(service.registerHotKey(QStringLiteral("_captureScreenHotkey"), kCtrlAltA | HotKeyCode::RegisteredMarker));
    QSignalSpy pressed(&service, &X11HotKeyService::hotKeyPressed);

    keyboard.press({kControlL, 'a'}); // Ctrl+A alone is not the key
    keyboard.press({kControlL, kAltL, 'a'});
    QVERIFY(pressed.wait(5000));
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.first().at(0).toUInt(), 3u);
    QCOMPARE(pressed.first().at(1).toUInt(), 0x41u);

    service.unregisterHotKey(QStringLiteral("_captureScreenHotkey"));
    keyboard.press({kControlL, kAltL, 'a'});
    keyboard.press({kShiftL, 'b'}); // a marker press after it: the queue is read up to here
    QVERIFY(!pressed.wait(300));
    QCOMPARE(pressed.count(), 1);
}

void TestX11HotKeys::anotherClientsGrabIsAConflict()
{
    XClient other;
    other.grab('b', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    X11HotKeyService service;
    QVERIFY(!service.registerHotKey(QStringLiteral("_captureMsgHotkey"),
                                    HotKeyCode::make(HotKeyCode::Control | HotKeyCode::Shift, 'B')));
    // A free combination still works beside it.
    QVERIFY(service.registerHotKey(QStringLiteral("_captureMsgHotkey"),
                                   HotKeyCode::make(HotKeyCode::Control | HotKeyCode::Shift, 'C')));
}

void TestX11HotKeys::noDisplayRefusesEveryKey()
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    X11HotKeyGrabber grabber;
    QVERIFY(!grabber.connectToDisplay());
    QCOMPARE(grabber.grab(QStringLiteral("_captureScreenHotkey"), kCtrlAltA), X11HotKeyGrabber::Unavailable);
    qputenv("DISPLAY", display);
}

QTEST_MAIN(TestX11HotKeys)
#include "tst_x11hotkeys.moc"

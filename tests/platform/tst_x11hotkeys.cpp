// Global hot keys on a real X server: a grabbed combination reports its press, another
// client's grab is a conflict, and without a display every registration is refused.
#include "HotKeyCode.h"
#include "X11HotKeyGrabber.h"
#include "X11HotKeyService.h"
#include "XTestClient.h"

#include <QSignalSpy>
#include <QtTest>

#include <xcb/xcb.h>

#include <memory>

namespace {

const unsigned kCtrlAltA = HotKeyCode::make(HotKeyCode::Control | HotKeyCode::Alt, 'A');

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
            _keeper = std::make_unique<XTestClient>();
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
    void sameCombinationUnderTwoNamesIsAConflict();

private:
    std::unique_ptr<XTestClient> _keeper;
};

void TestX11HotKeys::grabbedKeyReportsItsPress()
{
    XTestClient keyboard;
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
    XTestClient other;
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

// The X server grants one client the same grab twice; the grabber must not, or one
// combination would stand for both hot keys.
void TestX11HotKeys::sameCombinationUnderTwoNamesIsAConflict()
{
    X11HotKeyGrabber grabber;
    QVERIFY(grabber.connectToDisplay());
    QCOMPARE(grabber.grab(QStringLiteral("_captureScreenHotkey"), kCtrlAltA), X11HotKeyGrabber::Grabbed);
    QCOMPARE(grabber.grab(QStringLiteral("_captureMsgHotkey"), kCtrlAltA), X11HotKeyGrabber::Conflict);
    // Grabbing it again under its own name is no conflict; once it is free the other name may take it.
    QCOMPARE(grabber.grab(QStringLiteral("_captureScreenHotkey"), kCtrlAltA), X11HotKeyGrabber::Grabbed);
    grabber.ungrab(QStringLiteral("_captureScreenHotkey"));
    QCOMPARE(grabber.grab(QStringLiteral("_captureMsgHotkey"), kCtrlAltA), X11HotKeyGrabber::Grabbed);
}

QTEST_MAIN(TestX11HotKeys)
#include "tst_x11hotkeys.moc"

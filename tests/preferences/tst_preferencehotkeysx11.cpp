// The hot keys of the settings dialog on a real X server (run under xvfb-run), signed in to
// the demo account, with the desktop's hot-key service wired as the root window wires it: a
// combination captured in the dialog acts on the next press, and one another X client holds
// shows "冲突".
#include "DemoAccounts.h"
#include "HotKeyCode.h"
#include "PreferenceDialog.h"
#include "PreferenceTestKit.h"
#include "SessionFixture.h"
#include "UserManager.h"
#include "VekApplication.h"
#include "X11HotKeyService.h"
#include "XTestClient.h"
#include "ui_PreferenceDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <xcb/xcb.h>

#include <memory>

namespace {

const unsigned kControlL = 0xFFE3;
const unsigned kAltL = 0xFFE9;

// Ctrl+Alt+<key> as the field receives it.
void pressInField(QLineEdit *edit, Qt::Key key)
{
    QTest::keyPress(edit, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(edit, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(edit, key, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyRelease(edit, Qt::Key_Alt, Qt::ControlModifier);
    QTest::keyRelease(edit, Qt::Key_Control, Qt::NoModifier);
}

} // namespace

class PreferenceHotKeysX11Test : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void capturedKeyActsAtOnce();
    void keyOfAnotherClientIsAConflict();

private:
    // An X server starts afresh when its last client leaves: this one stays for the test.
    std::unique_ptr<XTestClient> _keyboard;
    std::unique_ptr<X11HotKeyService> _hotKeys;
    std::unique_ptr<SessionFixture> _fixture;
};

void PreferenceHotKeysX11Test::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("no X display (ctest runs this test under xvfb-run)");
    _keyboard = std::make_unique<XTestClient>();
    QVERIFY(_keyboard->isConnected());
    _hotKeys = std::make_unique<X11HotKeyService>();
    QVERIFY(_hotKeys->isAvailable());
    HotKeyService::install(_hotKeys.get());
    connect(_hotKeys.get(), &X11HotKeyService::hotKeyPressed, static_cast<VekApplication *>(qApp),
            &VekApplication::hotKeyPressed);
    _fixture = std::make_unique<SessionFixture>();
    QVERIFY(_fixture->startServer());
    QVERIFY(_fixture->signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)));
}

void PreferenceHotKeysX11Test::init()
{
    _fixture->session()->setCaptureScreenHotkey(0);
    _fixture->session()->setCaptureMsgHotkey(0);
}

void PreferenceHotKeysX11Test::cleanupTestCase()
{
    _fixture.reset();
    if (_hotKeys)
        HotKeyService::uninstall(_hotKeys.get());
    _hotKeys.reset();
    _keyboard.reset();
}

void PreferenceHotKeysX11Test::capturedKeyActsAtOnce()
{
    QSignalSpy screen(qApp, SIGNAL(captureScreenSignal()));
    QSignalSpy msg(qApp, SIGNAL(captureMsgSignal()));
    {
        PreferenceDialog dialog(nullptr);
        Ui_PreferenceDialog *form = preferenceForm(dialog);
        pressInField(form->_captureScreenLineEdit, Qt::Key_A);
        QCOMPARE(form->_captureScreenLineEdit->text(), QStringLiteral("Ctrl + Alt + A"));
        QCOMPARE(form->_captureScreenLabel->text(), QStringLiteral("正常"));
    }
    // The key outlives the dialog: it belongs to the desktop's service.
    _keyboard->press({kControlL, kAltL, 'a'});
    QTRY_COMPARE_WITH_TIMEOUT(screen.count(), 1, 10000);
    QCOMPARE(msg.count(), 0);
}

void PreferenceHotKeysX11Test::keyOfAnotherClientIsAConflict()
{
    XTestClient other;
    other.grab('b', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *form = preferenceForm(dialog);
    pressInField(form->_getMsgLineEdit, Qt::Key_B);
    QCOMPARE(form->_getMsgLineEdit->text(), QStringLiteral("Ctrl + Alt + B"));
    QCOMPARE(form->_getMsgLabel->text(), QStringLiteral("冲突"));
    QCOMPARE(_fixture->session()->captureMsgHotkey(), 0u);
    // Once the other client lets it go, the field takes it.
    other.ungrab('b', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    pressInField(form->_getMsgLineEdit, Qt::Key_B);
    QCOMPARE(form->_getMsgLabel->text(), QStringLiteral("正常"));
    QCOMPARE(_fixture->session()->captureMsgHotkey(),
             HotKeyCode::make(HotKeyCode::Control | HotKeyCode::Alt, 'B') | HotKeyCode::RegisteredMarker);
}

int main(int argc, char *argv[])
{
    VekApplication application(argc, argv);
    PreferenceHotKeysX11Test test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferencehotkeysx11.moc"

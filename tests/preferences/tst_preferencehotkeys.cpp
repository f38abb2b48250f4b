// The general page's global hot keys against a fake hot-key service, signed in to the demo
// account: capturing a combination by pressing it (shown text, stored code, registration),
// conflicts (held by another program, by the other field, at opening) and the focus tint.
#include "AppSettings.h"
#include "DemoAccounts.h"
#include "FakeHotKeyService.h"
#include "HotKeyCode.h"
#include "LogCapture.h"
#include "PreferenceDialog.h"
#include "PreferenceTestKit.h"
#include "SessionFixture.h"
#include "UserManager.h"
#include "ui_PreferenceDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <memory>

namespace {

using HotKeyMap = QMap<QString, unsigned>;

const QString kScreen = QStringLiteral("_captureScreenHotkey");
const QString kMsg = QStringLiteral("_captureMsgHotkey");
constexpr unsigned kMarker = HotKeyCode::RegisteredMarker;
constexpr unsigned kCtrlA = HotKeyCode::make(HotKeyCode::Control, 'A');
constexpr unsigned kCtrlB = HotKeyCode::make(HotKeyCode::Control, 'B');
constexpr unsigned kCtrlC = HotKeyCode::make(HotKeyCode::Control, 'C');
const QString kRed = QStringLiteral("color:#ff0000;");

unsigned storedCode(const QString &field)
{
    const QString key = field == QLatin1String("screen") ? QStringLiteral("App/capturescreenhotkey")
                                                        : QStringLiteral("App/capturemsghotkey");
    return ConfigIniSettings().value(key, 0).toUInt();
}

void storeCodes(unsigned screen, unsigned msg)
{
    UserManager::sharedInstance()->setCaptureScreenHotkey(screen);
    UserManager::sharedInstance()->setCaptureMsgHotkey(msg);
}

// The events of pressing the keys in order, then releasing them in reverse, with the
// modifiers held at each step.
QTestEventList chord(const QList<Qt::Key> &keys)
{
    QTestEventList events;
    Qt::KeyboardModifiers held;
    const auto modifierOf = [](Qt::Key key) {
        switch (key) {
        case Qt::Key_Control: return Qt::ControlModifier;
        case Qt::Key_Shift: return Qt::ShiftModifier;
        case Qt::Key_Alt: return Qt::AltModifier;
        default: return Qt::NoModifier;
        }
    };
    for (Qt::Key key : keys) {
        held |= modifierOf(key);
        events.addKeyPress(key, held);
    }
    for (int i = keys.size() - 1; i >= 0; --i) {
        held &= ~modifierOf(keys.at(i));
        events.addKeyRelease(keys.at(i), held);
    }
    return events;
}

// The widget that Tab (forward) or Shift+Tab leaves for the given one: the nearest shown,
// enabled tab stop before or after it.
QWidget *tabStopBeside(QWidget *widget, bool before)
{
    const auto step = [before](QWidget *w) { return before ? w->previousInFocusChain() : w->nextInFocusChain(); };
    for (QWidget *w = step(widget); w != widget; w = step(w)) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            return w;
    }
    return nullptr;
}

} // namespace

class PreferenceHotKeysTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void capture_data();
    void capture();
    void strayReleaseKeepsTheKey_data();
    void strayReleaseKeepsTheKey();
    void conflicts_data();
    void conflicts();
    void oddKeyByteAtOpening();
    void focusTint();
    void noServiceIsAConflict();

private:
    std::unique_ptr<SessionFixture> _fixture;
};

void PreferenceHotKeysTest::initTestCase()
{
    _fixture = std::make_unique<SessionFixture>();
    QVERIFY(_fixture->startServer());
    QVERIFY(_fixture->signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)));
}

void PreferenceHotKeysTest::cleanupTestCase()
{
    _fixture.reset();
}

void PreferenceHotKeysTest::init()
{
    storeCodes(0, 0);
}

void PreferenceHotKeysTest::capture_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("stored");
    QTest::addColumn<unsigned>("registered"); // 0: the field's name holds nothing
    QTestEventList lowerCase;
    lowerCase.addKeyClick(Qt::Key_A); // its text is "a"
    QTestEventList tab;
    tab.addKeyClick(Qt::Key_Tab);
    const unsigned all = HotKeyCode::Control | HotKeyCode::Shift | HotKeyCode::Alt;
    for (const char *field : {"screen", "msg"}) {
        const auto row = [field](const char *name) -> QTestData & {
            return QTest::addRow("%s %s", field, name) << QString::fromLatin1(field);
        };
        row("Ctrl+A") << chord({Qt::Key_Control, Qt::Key_A}) << "Ctrl + A" << (kCtrlA | kMarker) << kCtrlA;
        row("lower-case a") << lowerCase << "A" << (0x41u | kMarker) << 0x41u;
        row("Ctrl alone") << chord({Qt::Key_Control}) << "无" << 0u << 0u;
        row("Tab") << tab << "无" << 0u << 0u;
        row("Ctrl+F5") << chord({Qt::Key_Control, Qt::Key_F5}) << "无" << 0u << 0u;
        // Pressed in another order, shown in the fixed one.
        row("Alt+Shift+Ctrl+7") << chord({Qt::Key_Alt, Qt::Key_Shift, Qt::Key_Control, Qt::Key_7})
                                << "Ctrl + Shift + Alt + 7" << (HotKeyCode::make(all, '7') | kMarker)
                                << HotKeyCode::make(all, '7');
    }
}

void PreferenceHotKeysTest::capture()
{
    QFETCH(QString, field);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, text);
    QFETCH(unsigned, stored);
    QFETCH(unsigned, registered);
    const bool screen = field == QLatin1String("screen");
    // A key stored before: a press that completes nothing removes it.
    storeCodes(kCtrlC | kMarker, HotKeyCode::make(HotKeyCode::Alt, 'C') | kMarker);
    FakeHotKeyService service;
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *form = preferenceForm(dialog);
    QLineEdit *edit = screen ? form->_captureScreenLineEdit : form->_getMsgLineEdit;
    QLabel *status = screen ? form->_captureScreenLabel : form->_getMsgLabel;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());

    keys.simulate(edit);
    QCOMPARE(edit->text(), text);
    QCOMPARE(storedCode(field), stored);
    const QString name = screen ? kScreen : kMsg;
    QCOMPARE(service.registered().value(name), registered);
    QCOMPARE(status->text(), QStringLiteral("正常"));
    QVERIFY(edit->hasFocus()); // Tab does not leave the field
    // The other field's key is untouched.
    QCOMPARE(service.registered().value(screen ? kMsg : kScreen),
             screen ? HotKeyCode::make(HotKeyCode::Alt, 'C') : kCtrlC);
}

// Only a press in the field starts a capture: the release of a key pressed elsewhere (the Tab
// that brought the focus here) leaves the stored key, its text and its registration alone.
void PreferenceHotKeysTest::strayReleaseKeepsTheKey_data()
{
    QTest::addColumn<QString>("field");
    // true: pressed in the neighbouring widget, moving the focus here, and released here
    QTest::addColumn<bool>("tabIn");
    QTest::addColumn<Qt::Key>("released");
    // Tab inside a hot-key field is captured: the second field is reached backwards.
    QTest::newRow("screen Tab into the field") << "screen" << true << Qt::Key_Tab;
    QTest::newRow("msg Shift+Tab into the field") << "msg" << true << Qt::Key_Backtab;
    for (const char *field : {"screen", "msg"}) {
        const auto row = [field](const char *name) -> QTestData & {
            return QTest::addRow("%s %s", field, name) << QString::fromLatin1(field);
        };
        row("release of Ctrl alone") << false << Qt::Key_Control;
        row("release of F5 alone") << false << Qt::Key_F5;
        row("release of A alone") << false << Qt::Key_A;
    }
}

void PreferenceHotKeysTest::strayReleaseKeepsTheKey()
{
    QFETCH(QString, field);
    QFETCH(bool, tabIn);
    QFETCH(Qt::Key, released);
    const bool screen = field == QLatin1String("screen");
    const unsigned screenCode = kCtrlC;
    const unsigned msgCode = HotKeyCode::make(HotKeyCode::Alt, 'C');
    storeCodes(screenCode | kMarker, msgCode | kMarker);
    FakeHotKeyService service;
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *form = preferenceForm(dialog);
    QLineEdit *edit = screen ? form->_captureScreenLineEdit : form->_getMsgLineEdit;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    if (tabIn) {
        const bool backwards = released == Qt::Key_Backtab;
        const Qt::KeyboardModifiers shift = backwards ? Qt::ShiftModifier : Qt::NoModifier;
        QWidget *neighbour = tabStopBeside(edit, !backwards);
        QVERIFY(neighbour);
        neighbour->setFocus();
        QTRY_VERIFY(neighbour->hasFocus());
        // Through the window, as the desktop delivers them: to the widget with the focus.
        QTest::keyPress(dialog.windowHandle(), released, shift);
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyRelease(dialog.windowHandle(), released, shift);
    } else {
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyRelease(edit, released);
    }

    QCOMPARE(edit->text(), PreferenceDialog::hotKeyText(screen ? screenCode : msgCode));
    QCOMPARE(storedCode(field), (screen ? screenCode : msgCode) | kMarker);
    QCOMPARE(service.registered(), (HotKeyMap{{kScreen, screenCode}, {kMsg, msgCode}}));
    QCOMPARE((screen ? form->_captureScreenLabel : form->_getMsgLabel)->text(), QStringLiteral("正常"));

    // A capture started by a press here still ends with its release.
    chord({Qt::Key_Control}).simulate(edit);
    QCOMPARE(edit->text(), QStringLiteral("无"));
    QCOMPARE(storedCode(field), 0u);
}

void PreferenceHotKeysTest::conflicts_data()
{
    QTest::addColumn<unsigned>("heldElsewhere");
    QTest::addColumn<unsigned>("screen"); // stored before opening
    QTest::addColumn<unsigned>("msg");
    QTest::addColumn<QString>("pressIn"); // Ctrl+A pressed there after opening; empty: none
    QTest::addColumn<QStringList>("labels"); // screen's and msg's status
    QTest::addColumn<HotKeyMap>("registered");
    const QString ok = QStringLiteral("正常");
    const QString conflict = QStringLiteral("冲突");
    // The key stored before stays in "config.ini" and in force.
    QTest::newRow("held by another program") << kCtrlA << kCtrlB << 0u << "screen" << QStringList{conflict, ok}
                                             << HotKeyMap{{kScreen, kCtrlB}};
    QTest::newRow("the other field's key") << 0u << kCtrlA << kCtrlB << "msg" << QStringList{ok, conflict}
                                           << HotKeyMap{{kScreen, kCtrlA}, {kMsg, kCtrlB}};
    QTest::newRow("held at opening") << kCtrlB << kCtrlB << kCtrlC << "" << QStringList{conflict, ok}
                                     << HotKeyMap{{kMsg, kCtrlC}};
}

void PreferenceHotKeysTest::conflicts()
{
    QFETCH(unsigned, heldElsewhere);
    QFETCH(unsigned, screen);
    QFETCH(unsigned, msg);
    QFETCH(QString, pressIn);
    QFETCH(QStringList, labels);
    QFETCH(HotKeyMap, registered);
    storeCodes(screen | kMarker, msg ? msg | kMarker : 0);
    FakeHotKeyService service;
    if (heldElsewhere)
        service.holdElsewhere(heldElsewhere);
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *form = preferenceForm(dialog);
    if (!pressIn.isEmpty()) {
        QLineEdit *edit = pressIn == QLatin1String("screen") ? form->_captureScreenLineEdit : form->_getMsgLineEdit;
        chord({Qt::Key_Control, Qt::Key_A}).simulate(edit);
        QCOMPARE(edit->text(), QStringLiteral("Ctrl + A")); // the chosen combination stays shown
    }
    QCOMPARE((QStringList{form->_captureScreenLabel->text(), form->_getMsgLabel->text()}), labels);
    for (QLabel *label : {form->_captureScreenLabel, form->_getMsgLabel})
        QCOMPARE(label->styleSheet() == kRed, label->text() == QStringLiteral("冲突"));
    QCOMPARE(storedCode(QStringLiteral("screen")), screen | kMarker);
    QCOMPARE(storedCode(QStringLiteral("msg")), msg ? msg | kMarker : 0u);
    QCOMPARE(service.registered(), registered);
}

// A code written by hand or by an older client: registered and shown as it is.
void PreferenceHotKeysTest::oddKeyByteAtOpening()
{
    const unsigned code = HotKeyCode::make(HotKeyCode::Control, 0x70);
    storeCodes(code | kMarker, 0);
    FakeHotKeyService service;
    PreferenceDialog dialog(nullptr);
    QCOMPARE(service.registered(), (HotKeyMap{{kScreen, 0x20070u}}));
    QCOMPARE(preferenceForm(dialog)->_captureScreenLineEdit->text(), QStringLiteral("Ctrl + p"));
    QCOMPARE(preferenceForm(dialog)->_getMsgLineEdit->text(), QStringLiteral("无"));
}

void PreferenceHotKeysTest::focusTint()
{
    FakeHotKeyService service;
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *form = preferenceForm(dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    const QString tint = QStringLiteral(".QWidget {background-color: rgb(241, 244, 255);}");
    form->_captureScreenLineEdit->setFocus();
    QTRY_COMPARE(form->_captureScreenWidget->styleSheet(), tint);
    QCOMPARE(form->_getMsgWidget->styleSheet(), QString());
    form->_getMsgLineEdit->setFocus();
    QTRY_COMPARE(form->_getMsgWidget->styleSheet(), tint);
    QCOMPARE(form->_captureScreenWidget->styleSheet(), QString());
}

// Without a desktop hot-key service nothing can be registered: every key is in conflict.
void PreferenceHotKeysTest::noServiceIsAConflict()
{
    storeCodes(kCtrlB | kMarker, 0);
    LogCapture log;
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *form = preferenceForm(dialog);
    QCOMPARE(form->_captureScreenLabel->text(), QStringLiteral("冲突"));
    QVERIFY(log.contains(QStringLiteral("no hot-key service: the hot key _captureScreenHotkey is not registered")));
    chord({Qt::Key_Control, Qt::Key_A}).simulate(form->_getMsgLineEdit);
    QCOMPARE(form->_getMsgLabel->text(), QStringLiteral("冲突"));
    QCOMPARE(storedCode(QStringLiteral("msg")), 0u);
}

QTEST_MAIN(PreferenceHotKeysTest)
#include "tst_preferencehotkeys.moc"

/*
 * Runs the frame's dialogs, title bars, message boxes and desktop openers for real and checks how
 * they look, answer and end. Modal calls block, so a DialogAutoAnswer::Scope is set up first: its
 * handler gets the dialog while it runs, inspects it or presses its buttons, and returns the
 * answer, or -1 when the dialog's own result should count. What the handler sees is copied into
 * locals and compared after the call. Shown dialogs are registered by class name, and cleanup()
 * closes leftovers so that one test's dialogs do not reach the next.
 */
#include "AboutDialog.h"
#include "AboutWidget.h"
#include "BaseDialog.h"
#include "BaseMessageBox.h"
#include "DesktopEntriesSandbox.h"
#include "DesktopLauncher.h"
#include "DesktopOpener.h"
#include "DialogAutoAnswer.h"
#include "FileVersionInfo.h"
#include "FrameLook.h"
#include "HasNewMsgToolButton.h"
#include "NetTestEnvironment.h"
#include "OfflineInsideLoop.h"
#include "OpenWithChooser.h"
#include "StandInOpener.h"
#include "TestFiles.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "WindowRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopWidget>
#include <QLabel>
#include <QListWidget>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

// Dialog classes of their own, so that the registry sees several class names.
class AlphaDialog : public BaseDialog
{
    Q_OBJECT
public:
    using BaseDialog::BaseDialog;
};

// Q_OBJECT matters in these subclasses: without it metaObject()->className() would give the name
// of the base class.
class BetaDialog : public BaseDialog
{
    Q_OBJECT
public:
    using BaseDialog::BaseDialog;
};

// The class name is what counts here: closeAllButLogin() passes it as a string to name the window
// that is spared.
class LoginDialog : public BaseDialog
{
    Q_OBJECT
public:
    using BaseDialog::BaseDialog;
};

namespace {

// Looks the button up by object name and gives null if there is none; the callers click it without
// a check.
QToolButton *closeButtonOf(BaseDialog *dialog)
{
    return dialog->findChild<QToolButton *>(QStringLiteral("closeButton"));
}

// Returns the first button whose text matches exactly, spaces included ("确 定" is not "确定"), or
// null.
QPushButton *buttonWithText(QWidget *box, const QString &text)
{
    for (QPushButton *button : box->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// What a message box looked like when the seam showed it.
struct SeenBox
{
    QString className;
    // Window title, then "|" and the text of the title bar's label when there is one, as in
    // "书匣|书匣".
    QString title;
    QString text;
    QSize size;
    QStringList buttons;
    QStringList buttonNames;
    // Texts of the default buttons joined together, so two defaults at once would not compare
    // equal to one button's text.
    QString defaultButton;
    // Text of the button holding the dialog's focus; empty when the focus is on something other
    // than a push button.
    QString focusedButton;
    // Whether the registry, asked for "BaseMessageBox", gave exactly this dialog.
    bool registered = false;
};

// Must be called while the dialog is open. Everything is copied by value, because a message box is
// deleted by the time its call has returned.
SeenBox look(QDialog *dialog)
{
    SeenBox seen;
    seen.className = QString::fromLatin1(dialog->metaObject()->className());
    seen.title = dialog->windowTitle();
    if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("titleLabel")))
        seen.title += QLatin1Char('|') + label->text();
    // The message label is told from the title and other labels by its selectable text; the object
    // names are not needed.
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->textInteractionFlags() & Qt::TextSelectableByMouse)
            seen.text = label->text();
    }
    seen.size = dialog->size();
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        seen.buttons << button->text();
        seen.buttonNames << button->objectName();
        if (button->isDefault())
            seen.defaultButton += button->text();
    }
    if (auto *focused = qobject_cast<QPushButton *>(dialog->focusWidget()))
        seen.focusedButton = focused->text();
    seen.registered = BaseDialog::findDialog(QStringLiteral("BaseMessageBox")) == dialog;
    return seen;
}

// Makes the shown dialog the active window and types the keys into whatever has its focus,
// as long as the dialog is open. False when the dialog did not become active.
bool typeInto(QDialog *dialog, const QList<int> &keys)
{
    QApplication::setActiveWindow(dialog);
    if (!QTest::qWaitForWindowActive(dialog))
        return false;
    for (const int key : keys) {
        // A key may have ended the dialog already, and the remaining ones must not go to a closed
        // window.
        if (!dialog->isVisible())
            break;
        // Read again for each key, since a Tab moves the focus: in "Tab, Space" the Space has to
        // reach the second button.
        QWidget *focused = dialog->focusWidget();
        QTest::keyClick(focused ? focused : dialog, Qt::Key(key));
    }
    return true;
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void registryFollowsTheDialogsLife_data();
    void registryFollowsTheDialogsLife();
    void twoDialogsOfOneClass();
    void closeAllButLogin();
    void registryShowsAWindowThatOwnsItself_data();
    void registryShowsAWindowThatOwnsItself();
    void closedInsideItsStepClosesAfterIt();
    void activateRestoresAMinimisedDialog();
    void keysAnswerTheDialog_data();
    void keysAnswerTheDialog();
    void keysOfTheMainWindowStayInIt();
    void centredOnFirstShowOnly();
    void framePaintsShadowAndBorder();
    void windowFlagsStayFrameless();
    void loadingOverlay();
    void titleBarDragsItsWindow_data();
    void titleBarDragsItsWindow();
    void titleBarBackgroundDrawnOnce();

    void messageBoxSize_data();
    void messageBoxSize();
    void longLineWrapsInsideTheBox();
    void messageBoxResults_data();
    void messageBoxResults();
    void messageBoxShowsTextAsPlainText();
    void serverErrorText_data();
    void serverErrorText();
    void openerTellsWhenNothingOpensAPath_data();
    void openerTellsWhenNothingOpensAPath();
    void declinedExecutableIsNotOpened_data();
    void declinedExecutableIsNotOpened();
    void openWithRunsTheChosenProgram();

    void shownVersion_data();
    void shownVersion();
    void fileVersionInfo();
    void aboutBox();

private:
    // Lives as long as the test object, so its user is there for the whole run; serverErrorText()
    // puts a company record into it.
    NetTestEnvironment _environment;
};

void TestDialogs::initTestCase()
{
    // The client's fonts: the geometry of the boxes is laid out for them.
    gAppInstallFonts();
}

// Qt Test calls this after each test function and each data row. An empty exception list spares no
// dialog, and the count shows up anything still registered.
void TestDialogs::cleanup()
{
    BaseDialog::closeAllDialogsExcept(QStringList());
    QCOMPARE(gOpenDialogs().size(), 0);
}

void TestDialogs::registryFollowsTheDialogsLife_data()
{
    QTest::addColumn<QString>("ending");
    // Whatever finishes, closes or destroys the dialog takes it out of the registry. Hiding does
    // not, so a hidden dialog can still be found and activated.
    QTest::addColumn<bool>("stillRegistered");
    QTest::newRow("accept") << "accept" << false;
    QTest::newRow("reject") << "reject" << false;
    QTest::newRow("done with a code") << "done" << false;
    QTest::newRow("close") << "close" << false;
    QTest::newRow("title bar close button") << "closeButton" << false;
    QTest::newRow("closeDialog by class name") << "closeDialog" << false;
    QTest::newRow("destroyed without finishing") << "delete" << false;
    QTest::newRow("hidden only") << "hide" << true;
}

void TestDialogs::registryFollowsTheDialogsLife()
{
    QFETCH(QString, ending);
    QFETCH(bool, stillRegistered);
    auto *dialog = new AlphaDialog;
    // The "delete" row destroys the dialog in the middle of the test. The guard turns null then,
    // which keeps the final delete from running twice on one object.
    QPointer<AlphaDialog> guard(dialog);
    // Constructing a dialog does not register it; showing it does.
    QVERIFY(!BaseDialog::findDialog(QStringLiteral("AlphaDialog")));
    dialog->show();
    QCOMPARE(BaseDialog::findDialog(QStringLiteral("AlphaDialog")), dialog);

    if (ending == QLatin1String("accept"))
        dialog->accept();
    else if (ending == QLatin1String("reject"))
        dialog->reject();
    else if (ending == QLatin1String("done"))
        dialog->done(7);
    else if (ending == QLatin1String("close"))
        dialog->close();
    else if (ending == QLatin1String("closeButton"))
        closeButtonOf(dialog)->click();
    else if (ending == QLatin1String("closeDialog"))
        BaseDialog::closeDialog(QStringLiteral("AlphaDialog"));
    else if (ending == QLatin1String("delete"))
        delete dialog;
    else
        dialog->hide();

    QCOMPARE(BaseDialog::findDialog(QStringLiteral("AlphaDialog")) != nullptr, stillRegistered);
    // activateDialog() reports whether it found a dialog, so its result must agree with the
    // lookup.
    QCOMPARE(BaseDialog::activateDialog(QStringLiteral("AlphaDialog")), stillRegistered);
    // An entry left behind by a destroyed dialog would turn up here as a null pointer.
    for (BaseDialog *open : gOpenDialogs())
        QVERIFY(open);
    // Deleting null does nothing, so this serves the row that has already deleted the dialog too.
    delete guard.data();
    QVERIFY(gOpenDialogs().isEmpty());
}

void TestDialogs::twoDialogsOfOneClass()
{
    AlphaDialog first;
    AlphaDialog second;
    first.show();
    second.show();
    // There is one entry for a class name, and the dialog shown last holds it.
    QCOMPARE(BaseDialog::findDialog(QStringLiteral("AlphaDialog")), &second);
    // Either one finishing removes the entry, even when it points to the other.
    first.accept();
    QVERIFY(!BaseDialog::findDialog(QStringLiteral("AlphaDialog")));
    QVERIFY(second.isVisible());
    // The entry was removed above, so showing the first dialog again registers it, although the
    // second one is still open.
    first.show();
    QCOMPARE(BaseDialog::findDialog(QStringLiteral("AlphaDialog")), &first);
}

void TestDialogs::closeAllButLogin()
{
    AlphaDialog alpha;
    BetaDialog beta;
    LoginDialog login;
    // Closing the alpha dialog finishes the beta one as a side effect: it is skipped after.
    connect(&alpha, &QDialog::finished, &beta, &QDialog::reject);
    // The beta dialog could be finished twice, once through the connection and once by the loop
    // over open dialogs. The count must be 1.
    int betaFinished = 0;
    connect(&beta, &QDialog::finished, this, [&] { ++betaFinished; });
    alpha.show();
    beta.show();
    login.show();
    QCOMPARE(gOpenDialogs().keys(), (QStringList{"AlphaDialog", "BetaDialog", "LoginDialog"}));

    BaseDialog::closeAllDialogsExcept(QStringList{QStringLiteral("LoginDialog")});
    QCOMPARE(gOpenDialogs().keys(), QStringList{QStringLiteral("LoginDialog")});
    QVERIFY(!alpha.isVisible());
    QVERIFY(!beta.isVisible());
    QVERIFY(login.isVisible());
    QCOMPARE(betaFinished, 1);
    QCOMPARE(alpha.result(), int(QDialog::Rejected));
}

void TestDialogs::registryShowsAWindowThatOwnsItself_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("close") << "close";
    QTest::newRow("reject") << "reject";
    QTest::newRow("closed with the others") << "closeAll";
}

// A window asked for without waiting for it: shown, not run in a loop of its own, and gone
// with its close, whoever closes it.
void TestDialogs::registryShowsAWindowThatOwnsItself()
{
    QFETCH(QString, ending);
    const QString kind = QStringLiteral("AlphaDialog");
    // Receives the arguments that the registry hands to the second callback.
    QList<QVariantMap> applied;
    WindowRegistry::registerKind(
        kind, [](const QVariantMap &) -> QWidget * { return new AlphaDialog; },
        [&applied](QWidget *, const QVariantMap &arguments) { applied << arguments; });
    int ranModally = 0;
    // The handler is called for dialogs that run a modal loop. show() must not start one, so the
    // counter has to stay 0.
    DialogAutoAnswer::Scope answer([&ranModally](QDialog *) {
        ++ranModally;
        return int(QDialog::Rejected);
    });
    QWidget *prepared = nullptr;
    // The arguments go to the apply callback registered above, and the last callback gets the
    // window that was made, which has to be the registered dialog.
    QVERIFY(WindowRegistry::show(kind, {{QStringLiteral("page"), QStringLiteral("cloudDisk")}},
                                 [&prepared](QWidget *window) { prepared = window; }));
    BaseDialog *shown = BaseDialog::findDialog(kind);
    QVERIFY(shown);
    QCOMPARE(prepared, shown);
    QVERIFY(shown->isVisible());
    QCOMPARE(ranModally, 0);
    QCOMPARE(applied.size(), 1);
    QCOMPARE(applied.first().value(QStringLiteral("page")).toString(), QStringLiteral("cloudDisk"));

    QPointer<BaseDialog> guard(shown);
    if (ending == QLatin1String("close"))
        shown->close();
    else if (ending == QLatin1String("reject"))
        shown->reject();
    else
        BaseDialog::closeAllDialogsExcept(QStringList());
    // The window was created by the factory without a parent and nothing in the test deletes it,
    // so it must go by itself once closed. Deletion comes from the event loop, hence the retry.
    QTRY_VERIFY(guard.isNull());
    // The registered callback holds a reference to the local list, so the kind must not outlive
    // this function.
    WindowRegistry::unregisterKind(kind);

    // Registers the expected warning before the call. The test also fails if the message does not
    // come, which proves that an unknown kind is reported and not silently refused.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no window is registered for .*AlphaDialog")));
    QVERIFY(!WindowRegistry::show(kind, QVariantMap()));
}

// A window that deletes itself, closed with the others while it runs a box of its own inside
// another step: it stays until its last step has returned and closes from the event loop.
void TestDialogs::closedInsideItsStepClosesAfterIt()
{
    // Allocated on the heap because WA_DeleteOnClose makes the dialog delete itself.
    auto *dialog = new AlphaDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    const QPointer<AlphaDialog> guard(dialog);
    bool shownAfterInner = false;
    // The order is outer step, inner step, message box, then a handler that closes all dialogs.
    // The close reaches the dialog two steps deep, and it must survive until the outer lambda has
    // returned.
    const bool outerReturned = dialog->runModalStep([&] {
        dialog->runModalStep([] {
            DialogAutoAnswer::Scope answer([](QDialog *) {
                gTestCloseAllDialogsInsideLoop();
                return int(QDialog::Accepted);
            });
            // The box itself is closed with the others: it ends as if closed by the user.
            QCOMPARE(BaseMessageBox::showMessage(QStringLiteral("问"), QString(), QStringLiteral("确 定"), QString(),
                                                 QString(), 0),
                     0);
        });
        // Gives a deletion that was posted too early the chance to happen now, while the outer
        // step still runs. Deferred deletes are asked for by name because processEvents() alone
        // leaves out those posted at the current loop level.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        shownAfterInner = guard && guard->isVisible();
    });
    QVERIFY(outerReturned);
    QVERIFY(shownAfterInner);
    // After the outer step the close is still pending. The dialog exists, has noted that its close
    // was held back, and goes away only when the event loop runs again.
    QVERIFY(guard && guard->closeHeldBack());
    QTRY_VERIFY(guard.isNull());
    QVERIFY(gOpenDialogs().isEmpty());
}

void TestDialogs::activateRestoresAMinimisedDialog()
{
    AlphaDialog dialog;
    dialog.show();
    dialog.showMinimized();
    // The window system may change the state some time after the call, so both state checks retry.
    QTRY_VERIFY(dialog.isMinimized());
    QVERIFY(BaseDialog::activateDialog(QStringLiteral("AlphaDialog")));
    QTRY_VERIFY(!dialog.isMinimized());
    // A class with no open dialog is an ordinary case: activating gives false, finding gives null,
    // and closing leaves the registry as it was, with the alpha dialog in it.
    QVERIFY(!BaseDialog::activateDialog(QStringLiteral("BetaDialog")));
    QVERIFY(!BaseDialog::findDialog(QStringLiteral("BetaDialog")));
    BaseDialog::closeDialog(QStringLiteral("BetaDialog"));
    QCOMPARE(gOpenDialogs().size(), 1);
}

void TestDialogs::keysAnswerTheDialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QList<int>>("keys");
    // 1 means accepted and 0 cancelled.
    QTest::addColumn<int>("result"); // -1: still open after the keys

    const QString refused = QStringLiteral("不支持该路径");
    const QString deletion = QStringLiteral("delete confirmation");
    const QString about = QStringLiteral("关于");
    const int esc = Qt::Key_Escape;
    const int ret = Qt::Key_Return;
    const int space = Qt::Key_Space;
    const int tab = Qt::Key_Tab;
    QTest::newRow("不支持该路径: Esc") << refused << QList<int>{esc} << 0;
    QTest::newRow("不支持该路径: Return") << refused << QList<int>{ret} << 1;
    QTest::newRow("不支持该路径: keypad Enter") << refused << QList<int>{int(Qt::Key_Enter)} << 1;
    QTest::newRow("不支持该路径: Space") << refused << QList<int>{space} << 1;
    QTest::newRow("delete: Esc") << deletion << QList<int>{esc} << 0;
    QTest::newRow("delete: Return") << deletion << QList<int>{ret} << 1;
    QTest::newRow("delete: Space") << deletion << QList<int>{space} << 1;
    // Tab moves the focus from the first button to the second. Space presses the focused button,
    // and Return follows the focus as well and does not go back to the first button, so both rows
    // expect 0.
    QTest::newRow("delete: Tab to 取消, Space") << deletion << QList<int>{tab, space} << 0;
    QTest::newRow("delete: Tab to 取消, Return") << deletion << QList<int>{tab, ret} << 0;
    QTest::newRow("关于: Esc") << about << QList<int>{esc} << 0;
    QTest::newRow("关于: Return") << about << QList<int>{ret} << 1;
    // The about box has no button to take the focus, so Space does nothing, while Return in the
    // row above still accepts the dialog.
    QTest::newRow("关于: Space, no button to press") << about << QList<int>{space} << -1;
}

// Esc cancels every dialog of the frame, Return presses the default button (a dialog without
// buttons takes it as its answer), Space the focused button.
void TestDialogs::keysAnswerTheDialog()
{
    QFETCH(QString, dialog);
    QFETCH(QList<int>, keys);
    QFETCH(int, result);

    bool active = false;
    bool open = false;
    // No row expects -2, so a handler that never ran cannot look like a matching result.
    int ended = -2;
    DialogAutoAnswer::Scope answer([&](QDialog *shown) {
        // The keys are typed inside the dialog's modal loop. State and result are read at once,
        // before the handler returns and its own answer can affect them.
        active = typeInto(shown, keys);
        open = shown->isVisible();
        ended = shown->result();
        return -1; // for a dialog still open
    });
    // The texts in the data only choose which dialog to open: one with a single button, one with
    // two, or the about box.
    if (dialog == QStringLiteral("不支持该路径")) {
        BaseMessageBox::information(QStringLiteral("不支持该路径或路径已被使用！"));
    } else if (dialog == QLatin1String("delete confirmation")) {
        BaseMessageBox::confirm(QStringLiteral("确定要删除此对象？"));
    } else {
        AboutDialog about;
        about.exec();
    }
    QVERIFY(active);
    QCOMPARE(open, result == -1);
    if (!open)
        QCOMPARE(ended, result);
}

// The main window keeps keys typed in its fields: Esc and Return never close it or press its
// buttons.
void TestDialogs::keysOfTheMainWindowStayInIt()
{
    class Window : public BaseDialog
    {
    public:
        Window() { setDialogKeysEnabled(false); }
    };
    Window window;
    auto *button = new QPushButton(QStringLiteral("OK"), &window);
    // A default button gives a stray Return or Enter something to press, so the click count of 0
    // below has a meaning.
    button->setDefault(true);
    QSignalSpy finished(&window, &QDialog::finished);
    QSignalSpy clicked(button, &QPushButton::clicked);
    window.show();
    // Keys are sent to the window itself, with Return and keypad Enter tried apart because Qt
    // treats them as different keys.
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Enter);
    QVERIFY(window.isVisible());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(clicked.count(), 0);
}

void TestDialogs::centredOnFirstShowOnly()
{
    const QWidget *desktop = QApplication::desktop();
    AlphaDialog centred;
    centred.resize(301, 203);
    centred.show();
    // Integer division rounds the odd differences down: on a desktop of 1920 by 1080 the dialog
    // goes to ((1920 - 301) / 2, (1080 - 203) / 2) = (809, 438).
    QCOMPARE(centred.pos(), QPoint((desktop->width() - 301) / 2, (desktop->height() - 203) / 2));
    centred.hide();
    centred.move(7, 9);
    // The position set by hand must survive the second show, so centring may happen only once in a
    // dialog's life.
    centred.show();
    QCOMPARE(centred.pos(), QPoint(7, 9));

    // Without centring the dialog is not placed over its parent either.
    AlphaDialog parent;
    parent.resize(600, 400);
    parent.move(300, 200);
    parent.show();
    AlphaDialog child(&parent);
    // QDialog by itself places an unpositioned dialog over its parent when first shown. With
    // centring off that must not happen either, so the child is expected at the origin and not
    // near (300, 200).
    child.setCenterOnShow(false);
    child.resize(200, 200);
    child.show();
    QCOMPARE(child.pos(), QPoint(0, 0));
}

void TestDialogs::framePaintsShadowAndBorder()
{
    AlphaDialog dialog;
    dialog.resize(300, 200);
    QImage image(dialog.size(), QImage::Format_ARGB32_Premultiplied);
    // Starts from full transparency, so a pixel that the dialog does not paint keeps alpha 0 and
    // can be told from a faint shadow.
    image.fill(Qt::transparent);
    dialog.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    const QRgb border = QColor(QStringLiteral("#27609d")).rgb();
    // The border leaves a margin of 10 pixels on each side. For 300 by 200 its last column is 300
    // - 10 - 1 = 289 and its last row 200 - 10 - 1 = 189. Alpha is forced to opaque in the
    // comparison, so only the colour is checked.
    for (const QPoint &corner : {QPoint(10, 10), QPoint(289, 189), QPoint(10, 189), QPoint(289, 10)})
        QCOMPARE(image.pixel(corner) | 0xff000000, border);
    // The strips: top (10, 5, 280, 5), bottom (10, 190, 280, 7), sides (5, 5, 5, 190) and
    // (290, 5, 5, 190); outside them the window stays transparent.
    for (const QPoint &shadow : {QPoint(150, 7), QPoint(150, 192), QPoint(7, 100), QPoint(292, 100)})
        QVERIFY2(qAlpha(image.pixel(shadow)) > 0, qPrintable(QStringLiteral("%1,%2").arg(shadow.x()).arg(shadow.y())));
    for (const QPoint &outside : {QPoint(2, 2), QPoint(150, 2), QPoint(297, 100), QPoint(150, 198)})
        QCOMPARE(qAlpha(image.pixel(outside)), 0);
}

void TestDialogs::windowFlagsStayFrameless()
{
    AlphaDialog dialog(nullptr, false, Qt::WindowStaysOnTopHint);
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    // Plain QWidget flags are replaced as a whole by this call. Passing Qt::Tool alone must still
    // leave the window frameless and translucent, or the painted shadow would get a system frame
    // around it.
    dialog.setWindowFlags(Qt::Tool);
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
}

void TestDialogs::loadingOverlay()
{
    AlphaDialog dialog;
    dialog.resize(400, 300);
    dialog.show();
    QLabel *text = nullptr;
    // The overlay is found through its text label, whose parent is the overlay widget.
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("正在加载数据"))
            text = label;
    }
    QVERIFY(text);
    QWidget *overlay = text->parentWidget();
    QVERIFY(!overlay->isVisible());
    QCOMPARE(overlay->size(), QSize(130, 50));

    // This is the centre for a dialog of 400 by 300 and an overlay of 130 by 50: (400 - 130) / 2 =
    // 135 and (300 - 50) / 2 = 125.
    dialog.showLoading(QPoint(135, 125));
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->pos(), QPoint(135, 125));
    QLabel *animation = nullptr;
    // The animation label is the one with a movie set; the text label has none.
    for (QLabel *label : overlay->findChildren<QLabel *>()) {
        if (label->movie())
            animation = label;
    }
    QVERIFY(animation);
    QCOMPARE(animation->movie()->state(), QMovie::Running);
    QCOMPARE(animation->movie()->frameRect().size(), QSize(120, 13));
    dialog.setLoadingText(QStringLiteral("正在删除"));
    QCOMPARE(text->text(), QStringLiteral("正在删除"));
    dialog.hideLoading();
    QVERIFY(!overlay->isVisible());
    // The movie must stop with the overlay, or it would keep the timer busy behind a hidden
    // widget.
    QCOMPARE(animation->movie()->state(), QMovie::NotRunning);
}

void TestDialogs::titleBarDragsItsWindow_data()
{
    QTest::addColumn<bool>("draggable");
    QTest::newRow("draggable") << true;
    QTest::newRow("dragging switched off") << false;
}

void TestDialogs::titleBarDragsItsWindow()
{
    QFETCH(bool, draggable);
    AlphaDialog dialog;
    dialog.resize(400, 300);
    dialog.setTitle(QStringLiteral("拖动"));
    dialog.setTitleBarDraggable(draggable);
    dialog.show();
    // Moved after the show, because the first show centres the dialog and would overwrite the
    // position.
    dialog.move(100, 80);
    auto *bar = dialog.findChild<TitleBar *>();
    QLabel *title = bar->ui->titleLabel;
    // The grip is a point on the title label. It is expressed in global coordinates and in those
    // of the bar, since a mouse event carries both.
    const QPoint grip = title->rect().center();
    const QPoint globalGrip = title->mapToGlobal(grip);
    const QPoint inBar = title->mapTo(bar, grip);

    QMouseEvent press(QEvent::MouseButtonPress, inBar, globalGrip, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    const QPoint delta(30, 20);
    // A move has no button of its own, so the first argument is NoButton; the held left button is
    // in the second.
    QMouseEvent move(QEvent::MouseMove, inBar + delta, globalGrip + delta, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, inBar + delta, globalGrip + delta, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &release);

    if (draggable) {
        // (100, 80) plus the cursor's way of (30, 20).
        QCOMPARE(dialog.pos(), QPoint(130, 100));
        // The point under the cursor stayed under it.
        QCOMPARE(title->mapToGlobal(grip), globalGrip + delta);
    } else {
        QCOMPARE(dialog.pos(), QPoint(100, 80));
    }
    // After the release a move does nothing.
    QMouseEvent later(QEvent::MouseMove, inBar, globalGrip + QPoint(90, 90), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    // This move still claims a held left button, so it is the release that must have ended the
    // drag, not the button state.
    QApplication::sendEvent(bar, &later);
    QCOMPARE(dialog.pos(), draggable ? QPoint(130, 100) : QPoint(100, 80));

    // A drag never takes the cursor, and so the grip, out of the available area.
    if (draggable) {
        const QPoint grip2 = title->mapTo(bar, grip);
        QMouseEvent again(QEvent::MouseButtonPress, grip2, title->mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(bar, &again);
        // The cursor position is limited to the available area first: far right and far up become
        // its right column and top row. QRect::right() is the last column inside, 1919 for a width
        // of 1920 starting at 0. The dialog then lies at that point minus the grip's offset in the
        // dialog.
        QMouseEvent away(QEvent::MouseMove, grip2, QPoint(50000, -50000), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &away);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(dialog.pos(), QPoint(area.right(), area.top()) - title->mapTo(&dialog, grip));
    }
}

void TestDialogs::titleBarBackgroundDrawnOnce()
{
    AlphaDialog dialog;
    auto *bar = dialog.findChild<TitleBar *>();
    const QString path = QStringLiteral(":/images/base/frame/frame_titlebar.png");
    // A missing resource would give a null pixmap and a bar without a background, so the picture
    // is checked before the drawing.
    QVERIFY(!QPixmap(path).isNull());
    QCOMPARE(QPixmap(path).size(), QSize(66, 60));
    dialog.setTitleBarBackground(path);
    dialog.resize(400, 200);
    dialog.show();
    // One top-to-bottom gradient across the whole bar: no step where the inner areas end.
    QImage image(bar->size(), QImage::Format_ARGB32);
    bar->render(&image);
    const int x = bar->width() - 150;
    for (int y = 1; y < bar->height(); ++y) {
        // Going down one row, blue may stay or drop by up to 3. From 200 to 198 is fine, from 200
        // to 196 is a visible edge, and a rise from 198 to 200 would mean that the picture starts
        // again.
        const int step = qBlue(image.pixel(x, y - 1)) - qBlue(image.pixel(x, y));
        QVERIFY2(step >= 0 && step <= 3, qPrintable(QStringLiteral("row %1: %2").arg(y).arg(step)));
    }
    // What a plain frame dialog shows of the bar.
    QCOMPARE(bar->height(), 60);
    QVERIFY(bar->ui->closeButton->isVisible());
    QVERIFY(bar->ui->minimizeButton->isVisible());
    // The list is spelled as QWidget pointers so that widgets of different classes can stand in
    // one loop.
    for (QWidget *hidden : std::initializer_list<QWidget *>{bar->ui->cloudDiskButton, bar->ui->syncDiskButton,
                                                            bar->ui->chatButton, bar->ui->dynamicButton,
                                                            bar->ui->menuButton, bar->ui->setupButton,
                                                            bar->ui->maximizeButton, bar->ui->_syncDiskWidget,
                                                            bar->ui->_rollWidget})
        QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));
    QCOMPARE(bar->ui->_titleRollBtn->text(), QStringLiteral("ⅴ 收起"));
    QCOMPARE(bar->ui->_circleSyncBtn->text(), QStringLiteral("立即同步"));
}

void TestDialogs::messageBoxSize_data()
{
    QTest::addColumn<int>("lineBreaks");
    QTest::addColumn<int>("height");
    QTest::newRow("one line") << 0 << 200;
    QTest::newRow("two breaks still the minimum") << 2 << 200;
    // The height grows by 22 pixels for each line break: three give 216, five give 216 + 2 * 22 =
    // 260 and ten give 260 + 5 * 22 = 370. Counting back, two breaks would come to 194, so the
    // minimum of 200 applies.
    QTest::newRow("three breaks") << 3 << 216;
    QTest::newRow("five breaks") << 5 << 260;
    QTest::newRow("ten breaks") << 10 << 370;
}

void TestDialogs::messageBoxSize()
{
    QFETCH(int, lineBreaks);
    QFETCH(int, height);
    QStringList lines;
    // Runs up to and including the count, since n breaks separate n + 1 lines.
    for (int i = 0; i <= lineBreaks; ++i)
        lines << QStringLiteral("第%1行").arg(i + 1);
    const QString text = lines.join(QLatin1Char('\n'));
    // The computed size is checked first, and then the size of a box that was really shown, so the
    // two cannot drift apart.
    QCOMPARE(BaseMessageBox::sizeForText(text), QSize(350, height));
    SeenBox seen;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        seen = look(dialog);
        return 1;
    });
    BaseMessageBox::information(text);
    QCOMPARE(seen.size, QSize(350, height));
    QCOMPARE(seen.text, text);
}

// A server message or a path without line breaks wraps; the box grows so no line is cut off.
void TestDialogs::longLineWrapsInsideTheBox()
{
    // Far wider than 350 pixels and without a single newline, so a height based on line breaks
    // alone would be too small.
    const QString text = QStringLiteral("还原成功，路径为：") + QStringLiteral("/工作资料/很长的文件夹名称").repeated(12);
    QSize size;
    int needed = 0;
    int available = 0;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        size = dialog->size();
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->textInteractionFlags() & Qt::TextSelectableByMouse) {
                // Height the label needs at the width it got, compared below with the height it
                // got.
                needed = label->heightForWidth(label->width());
                available = label->height();
            }
        }
        return 1;
    });
    BaseMessageBox::information(text);
    QCOMPARE(size.width(), 350);
    QVERIFY2(size.height() > 200, "a wrapped line makes the box taller");
    QVERIFY2(needed <= available, qPrintable(QStringLiteral("%1 px of text in %2 px").arg(needed).arg(available)));
}

void TestDialogs::messageBoxResults_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("press"); // a button text, or "close" for the title bar's button
    // The first button gives 1, the second 0 and the third 2. Closing the box gives 0, the same as
    // the second button, so callers cannot tell a close from a cancel.
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("buttons");

    const QStringList ok{QStringLiteral("确 定")};
    const QStringList okCancel{QStringLiteral("确 定"), QStringLiteral("取 消")};
    const QStringList three{"保存", "不保存", "稍后"};
    QTest::newRow("critical: OK") << "critical" << "确 定" << 1 << ok;
    QTest::newRow("critical: closed") << "critical" << "close" << 0 << ok;
    QTest::newRow("information: OK") << "information" << "确 定" << 1 << ok;
    QTest::newRow("information: closed") << "information" << "close" << 0 << ok;
    QTest::newRow("showCritical: OK") << "showCritical" << "确 定" << 1 << ok;
    QTest::newRow("confirm: OK") << "confirm" << "确 定" << 1 << okCancel;
    QTest::newRow("confirm: cancel") << "confirm" << "取 消" << 0 << okCancel;
    QTest::newRow("confirm: closed") << "confirm" << "close" << 0 << okCancel;
    QTest::newRow("showQuestion: second") << "showQuestion" << "不保存" << 0 << QStringList(three.mid(0, 2));
    QTest::newRow("showMessage: first") << "showMessage" << "保存" << 1 << three;
    QTest::newRow("showMessage: second") << "showMessage" << "不保存" << 0 << three;
    QTest::newRow("showMessage: third") << "showMessage" << "稍后" << 2 << three;
    QTest::newRow("showMessage: closed") << "showMessage" << "close" << 0 << three;
}

void TestDialogs::messageBoxResults()
{
    QFETCH(QString, function);
    QFETCH(QString, press);
    QFETCH(int, expected);
    QFETCH(QStringList, buttons);

    SeenBox seen;
    QPointer<QDialog> box;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        box = dialog;
        seen = look(dialog);
        if (press == QLatin1String("close"))
            closeButtonOf(static_cast<BaseDialog *>(dialog))->click();
        else if (QPushButton *button = buttonWithText(dialog, press))
            button->click();
        return -1; // never the answer: the pressed button ended the box
    });

    const QString text = QStringLiteral("要继续吗？");
    // No row expects -1, so a call that returned the handler's own value would fail.
    int result = -1;
    if (function == QLatin1String("critical"))
        result = BaseMessageBox::critical(text);
    else if (function == QLatin1String("information"))
        result = BaseMessageBox::information(text);
    else if (function == QLatin1String("showCritical"))
        result = BaseMessageBox::showCritical(QStringLiteral("标题"), text);
    else if (function == QLatin1String("confirm"))
        result = BaseMessageBox::confirm(text);
    else if (function == QLatin1String("showQuestion"))
        result = BaseMessageBox::showQuestion(text, QStringLiteral("问题"), buttons.at(0), buttons.at(1), 1);
    else
        result = BaseMessageBox::showMessage(text, QStringLiteral("消息"), buttons.at(0), buttons.at(1),
                                             buttons.at(2), 2);

    QCOMPARE(result, expected);
    QCOMPARE(seen.className, QStringLiteral("BaseMessageBox"));
    // The titles passed to showCritical(), showQuestion() and showMessage() do not appear; both
    // places show the same fixed name.
    QCOMPARE(seen.title, QStringLiteral("书匣|书匣"));
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.buttons, buttons);
    // Expected object names: empty for the first button and "CancelButton" for the others, so
    // three buttons give "", "CancelButton", "CancelButton".
    QStringList names{QString()}; // the first button is the primary one
    while (names.size() < buttons.size())
        names << QStringLiteral("CancelButton");
    QCOMPARE(seen.buttonNames, names);
    // The first button is the default one and starts with the focus.
    QCOMPARE(seen.defaultButton, buttons.first());
    QCOMPARE(seen.focusedButton, buttons.first());
    QVERIFY(seen.registered);
    QVERIFY(box.isNull()); // deleted once closed
    QVERIFY(gOpenDialogs().isEmpty());
}

void TestDialogs::messageBoxShowsTextAsPlainText()
{
    QString shown;
    // Starts with a format other than the expected one, so a label that was not found fails the
    // comparison.
    Qt::TextFormat format = Qt::AutoText;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->textInteractionFlags() & Qt::TextSelectableByMouse) {
                shown = label->text();
                format = label->textFormat();
            }
        }
        return 0;
    });
    // With QLabel's automatic format this would be shown as bold text and an image; the tags have
    // to stay readable.
    const QString fromServer = QStringLiteral("<b>名称</b> <img src=\"http://x/y.png\">");
    BaseMessageBox::critical(fromServer);
    QCOMPARE(shown, fromServer);
    QCOMPARE(format, Qt::PlainText);
}

void TestDialogs::openerTellsWhenNothingOpensAPath_data()
{
    QTest::addColumn<int>("openerExit");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("opened");
    const QString name = QStringLiteral("书匣 同步盘");
    QTest::newRow("opened") << 0 << name << true;
    QTest::newRow("nothing takes the folder") << 4 << name << false;
    QTest::newRow("no opener installed") << int(StandInOpener::NoOpener) << name << false;
    // Mixes a long unbroken Latin part with Chinese text, so that the box has to find places to
    // break the path itself.
    QTest::newRow("long path") << 4
                               << QStringLiteral("书匣同步盘/a_folder_with_a_name_much_too_long_for_one_line_of_the_box/"
                                                 "另一个名字很长很长很长很长很长很长的文件夹/and_one_more")
                               << false;
}

void TestDialogs::openerTellsWhenNothingOpensAPath()
{
    QFETCH(int, openerExit);
    QFETCH(QString, name);
    QFETCH(bool, opened);
    QTemporaryDir dir;
    const QString folder = dir.filePath(name);
    QVERIFY(QDir().mkpath(folder));
    // Emptied first, so that the final comparison can only succeed through the box's copy button.
    QGuiApplication::clipboard()->clear();
    QStringList boxes;
    bool allShown = false;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        boxes << look(dialog).text;
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            // True when the wrapped text fits into the height its label got, so no part of the
            // path is cut off.
            if (label->textInteractionFlags() & Qt::TextSelectableByMouse)
                allShown = label->heightForWidth(label->width()) <= label->height();
        }
        // The click answers the box, and the -1 leaves the result to it.
        buttonWithText(dialog, QStringLiteral("复制路径"))->click();
        return -1;
    });

    StandInOpener opener(openerExit);
    // The spy is attached before the event loop runs again, so a launcher that ends quickly is not
    // missed.
    QSignalSpy finished(DesktopOpener::open(folder), &DesktopLauncher::finished);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), opened);
    QCoreApplication::processEvents(); // the box, when there is one
    // Without an opener there is no call to record. Otherwise there must be exactly one, with the
    // folder, space in its name included, as a single argument.
    if (openerExit != StandInOpener::NoOpener) // the path as one argument
        QCOMPARE(opener.calls(), QList<QStringList>{QStringList{folder}});
    if (opened) {
        QVERIFY(boxes.isEmpty());
        return;
    }
    // The box shows the whole folder (in lines that fit), and its button copies it.
    QCOMPARE(boxes.size(), 1);
    // The box may put line breaks into a long path, so they are taken out before the folder is
    // looked for.
    QVERIFY2(QString(boxes.first()).remove(QLatin1Char('\n')).contains(folder), qPrintable(boxes.first()));
    QVERIFY(allShown);
    QCOMPARE(QGuiApplication::clipboard()->text(), folder);
}

namespace {

// Without permissions the file keeps the ones it was created with. False means that the file was
// not written or its permissions could not be set.
bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions = {})
{
    return !gTestWriteFile(QString(), path, content).isNull() && (!permissions || QFile::setPermissions(path, permissions));
}

} // namespace

void TestDialogs::declinedExecutableIsNotOpened_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("agree");
    QTest::addColumn<int>("openerExit");
    // Class names of the dialogs in the order they appear. The chooser may come only after the
    // question was agreed to.
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<int>("openerCalls");
    const QString box = QStringLiteral("BaseMessageBox");
    const QString chooser = QStringLiteral("OpenWithChooser");
    // If it were ever run, the script would leave a file named after itself with ".ran" added,
    // which the test looks for at the end.
    const QByteArray script = "#!/bin/sh\ntouch \"$0.ran\"\n";
    QTest::newRow("open: script declined") << "open" << "run.sh" << script << false << 0 << QStringList{box} << 0;
    QTest::newRow("open: script agreed") << "open" << "run.sh" << script << true << 0 << QStringList{box} << 1;
    QTest::newRow("open: text, nothing asked") << "open" << "notes.txt" << QByteArray("minutes\n") << false << 0 << QStringList() << 1;
    QTest::newRow("open with: script declined, no chooser") << "openWith" << "run.sh" << script << false << 0 << QStringList{box} << 0;
    // No opener call even after the agreement: this way leads to the chooser, which the test
    // rejects.
    QTest::newRow("open with: script agreed") << "openWith" << "run.sh" << script << true << 0 << QStringList{box, chooser} << 0;
    QTest::newRow("open or choose: script declined") << "openOrChoose" << "run.sh" << script << false << 4 << QStringList{box} << 0;
    // The failing opener is tried once and the chooser follows. The question must not be asked a
    // second time for it.
    QTest::newRow("open or choose: asked once, chooser after the failed open")
        << "openOrChoose" << "run.sh" << script << true << 4 << QStringList{box, chooser} << 1;
}

// A downloaded program or script runs only when the user says so, and keeps its permissions.
void TestDialogs::declinedExecutableIsNotOpened()
{
    QFETCH(QString, road);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, agree);
    QFETCH(int, openerExit);
    QFETCH(QStringList, dialogs);
    QFETCH(int, openerCalls);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // The script has no execute permission, and it is asked about all the same.
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    QVERIFY(writeFile(path, content, permissions));
    // Read back and not taken from the value above, since the reported flags can include more than
    // those that were set.
    const QFile::Permissions before = QFile::permissions(path);
    QStringList shown;
    QString question;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        shown << QString::fromLatin1(dialog->metaObject()->className());
        // Only the message box carries the question; a chooser is turned down, so no program is
        // started from it.
        if (shown.last() != QLatin1String("BaseMessageBox"))
            return int(QDialog::Rejected);
        question = look(dialog).text;
        return agree ? 1 : 0;
    });

    StandInOpener opener(openerExit);
    if (road == QLatin1String("open")) {
        DesktopLauncher *launcher = DesktopOpener::open(path);
        // A declined file gives no launcher at all, so the pointer must agree with the number of
        // expected opener calls.
        QCOMPARE(launcher != nullptr, openerCalls > 0);
    } else if (road == QLatin1String("openWith")) {
        QVERIFY(!DesktopOpener::openWith(path));
    } else {
        DesktopOpener::openOrChoose(path);
    }
    // Opener calls and the chooser can come after the function has returned, so both are waited
    // for.
    QTRY_COMPARE_WITH_TIMEOUT(opener.calls().size(), openerCalls, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(shown, dialogs, 30000);
    if (!dialogs.isEmpty())
        QCOMPARE(question, QStringLiteral("“%1”是程序或脚本，打开它会运行其中的命令。确定要打开吗？").arg(name));
    QCoreApplication::processEvents();
    QCOMPARE(shown, dialogs); // nothing more came
    QCOMPARE(QFile::permissions(path), before);
    QVERIFY(!QFile::exists(path + QStringLiteral(".ran")));
}

void TestDialogs::openWithRunsTheChosenProgram()
{
    const DesktopEntriesSandbox dir; // the desktop's entries
    QVERIFY(QDir(dir.filePath(QStringLiteral("home/applications"))).exists());
    // The space and the Chinese characters check that the quoted program path in the entry is read
    // as one word.
    const QString program = dir.filePath(QStringLiteral("记录 程序"));
    const QString record = dir.filePath(QStringLiteral("record"));
    // The program writes its arguments one to a line into a ".part" file and then renames it. The
    // test waits for the file to exist, and the rename makes it appear with its whole content.
    QVERIFY(writeFile(program,
                      QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.part'\nmv '%1.part' '%1'\n")
                          .arg(record)
                          .toUtf8(),
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // QString::arg() fills in %1 and leaves %f alone, so the field code reaches the desktop entry
    // as it is.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("home/applications/vek-test-recorder.desktop")),
                      QStringLiteral("[Desktop Entry]\nType=Application\nName=Recorder\nName[zh_CN]=记录器\n"
                                     "Exec=\"%1\" --open %f\nMimeType=text/plain;\n")
                          .arg(program)
                          .toUtf8()));
    const QString path = dir.filePath(QStringLiteral("会议 记录.txt"));
    QVERIFY(writeFile(path, "minutes\n"));

    QStringList listed;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        auto *chooser = qobject_cast<OpenWithChooser *>(dialog);
        if (!chooser)
            return int(QDialog::Rejected);
        QListWidget *list = chooser->applicationList();
        for (int row = 0; row < list->count(); ++row)
            listed << list->item(row)->text();
        // Which of the two names the list shows depends on the language of the session, so both
        // are looked for.
        const QList<QListWidgetItem *> found = list->findItems(QStringLiteral("Recorder"), Qt::MatchExactly)
            + list->findItems(QStringLiteral("记录器"), Qt::MatchExactly);
        if (!found.isEmpty())
            list->setCurrentItem(found.first());
        return int(QDialog::Accepted);
    });
    DesktopLauncher *launcher = DesktopOpener::openWith(path);
    // When no launcher comes back, the failure message lists the applications that were offered.
    QVERIFY2(launcher, qPrintable(listed.join(QLatin1Char(','))));
    QSignalSpy finished(launcher, &DesktopLauncher::finished);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), true);
    // The launcher can finish before the program has written its record, so the file is waited for
    // on its own.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The path reached the program as one argument, in the place of %f.
    QCOMPARE(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("--open"), path}));
}

void TestDialogs::serverErrorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QVariantMap>("company");
    QTest::addColumn<QString>("expected");

    const QString text = QStringLiteral("账号已被禁用");
    const QVariantMap full{{"company_id", 12},
                           {"service_phone", "400-100"},
                           {"service_qq", "8888"},
                           {"service_mail", "help@example.com"}};
    // The contact lines that follow the error text, in this order and with these labels.
    const QString contacts = QStringLiteral("联系我们：\n客服电话：400-100\n客服QQ：8888\n客服邮箱：help@example.com");
    QTest::newRow("4005: the text alone") << 4005 << full << text;
    QTest::newRow("4009 with contacts") << 4009 << full << text + "\n" + contacts;
    // Without a company id the phone number is left out too, and only the line break after the
    // text remains.
    QTest::newRow("4009, no company id: one empty line")
        << 4009 << QVariantMap{{"company_id", ""}, {"service_phone", "400-100"}} << text + "\n";
    // The id alone is enough to bring up the contact block; missing fields leave their labels with
    // nothing after them.
    QTest::newRow("4009, a missing key gives an empty value")
        << 4009 << QVariantMap{{"company_id", "7"}} << text + "\n联系我们：\n客服电话：\n客服QQ：\n客服邮箱：";
    QTest::newRow("4009, empty record: the user's company")
        << 4009 << QVariantMap()
        << text + "\n联系我们：\n客服电话：010-1\n客服QQ：55\n客服邮箱：it@corp.cn";
}

void TestDialogs::serverErrorText()
{
    QFETCH(int, code);
    QFETCH(QVariantMap, company);
    QFETCH(QString, expected);
    // Differs from the records in the data in each contact value, so the shown text tells which of
    // the two sources was used. It serves only the row with an empty record.
    _environment.user().setCompanyInfo(QVariantMap{{"company_id", "3"},
                                                   {"service_phone", "010-1"},
                                                   {"service_qq", "55"},
                                                   {"service_mail", "it@corp.cn"}});
    QString shown;
    bool parentless = false;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        shown = look(dialog).text;
        // The box must block the whole application without belonging to a window.
        parentless = dialog->parentWidget() == nullptr && dialog->windowModality() == Qt::ApplicationModal;
        return 1;
    });
    QVERIFY(BaseMessageBox::showServerError(code, QStringLiteral("账号已被禁用"), company, QStringLiteral("错误"),
                                            QStringLiteral("确 定"), QString(), 0));
    QCOMPARE(shown, expected);
    QVERIFY(parentless);
}

void TestDialogs::shownVersion_data()
{
    QTest::addColumn<QString>("productVersion");
    QTest::addColumn<QString>("shown");
    QTest::newRow("four fields") << "1.8.2.182" << "1.8.2";
    QTest::newRow("three fields") << "2.0.1" << "2.0.1";
    QTest::newRow("two fields") << "3.1" << "3.1";
    QTest::newRow("none") << "" << "";
}

void TestDialogs::shownVersion()
{
    QFETCH(QString, productVersion);
    QFETCH(QString, shown);
    QCOMPARE(AboutDialog::shownVersion(productVersion), shown);
}

void TestDialogs::fileVersionInfo()
{
    FileVersionInfo info;
    // An object that has loaded nothing answers with an empty string.
    QCOMPARE(info.queryValue(QStringLiteral("ProductVersion")), QString());
    // A program without version information makes load() fail and leaves the values empty.
    QVERIFY(!info.load(QStringLiteral("/bin/sh")));
    QCOMPARE(info.productVersion(), QString());

    QVERIFY(info.load(QCoreApplication::applicationFilePath()));
    QCOMPARE(info.productVersion(),
             QStringLiteral(VEK_VERSION_TEXT) + QLatin1Char('.') + QString::number(VEK_VERSION_CODE));
    QCOMPARE(info.queryValue(QStringLiteral("ProductVersion"), info.languageAndCodePage()), info.productVersion());
    // Values belong to one language and code page. Asking under another key gives nothing, even
    // for a name that exists.
    QCOMPARE(info.queryValue(QStringLiteral("ProductVersion"), 0x040904b0), QString());
    QCOMPARE(info.queryValue(QStringLiteral("NoSuchValue")), QString());
    info.clear();
    QCOMPARE(info.productVersion(), QString());
    QCOMPARE(info.languageAndCodePage(), 0u);
}

void TestDialogs::aboutBox()
{
    AboutDialog about;
    // The added ".1" stands for the fourth field, which shownVersion() cuts off.
    QCOMPARE(about.ui->_versionInfo->text(), AboutDialog::shownVersion(QStringLiteral(VEK_VERSION_TEXT) + ".1"));
    QCOMPARE(about.ui->_year_label->text(), QString::number(QDate::currentDate().year()) + QLatin1Char(' ')
                                               + AboutDialog::holderName());
    QCOMPARE(about.ui->versionInfoLabel->text(), QStringLiteral("版本号："));
    QCOMPARE(about.windowTitle(), QStringLiteral("关于"));
    auto *bar = about.findChild<TitleBar *>();
    QCOMPARE(bar->height(), 150);
    QCOMPARE(bar->width(), 300);
    // The box has not been shown yet, so isVisible() would be false in any case. isVisibleTo()
    // tells whether the label would appear once the box does.
    QVERIFY(!bar->ui->titleLabel->isVisibleTo(&about));
    QVERIFY(!QPixmap(QStringLiteral(":/images/about/about_logo.png")).isNull());
    QCOMPARE(about.ui->label_8->pixmap(Qt::ReturnByValue).size(), QSize(74, 82));

    // Asked for again while open, the open one comes to the front.
    int answered = 0;
    bool broughtForward = false;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        ++answered;
        // Runs while exec() is under way, when the box is registered. Activating it by name must
        // find this very dialog and not make another.
        broughtForward = BaseDialog::activateDialog(QStringLiteral("AboutDialog"))
                         && BaseDialog::findDialog(QStringLiteral("AboutDialog")) == dialog;
        return 0;
    });
    QCOMPARE(about.exec(), 0);
    QCOMPARE(answered, 1);
    QVERIFY(broughtForward);
    // The object still exists on the stack, but its entry went when exec() ended.
    QVERIFY(!BaseDialog::findDialog(QStringLiteral("AboutDialog")));
}

// Creates the QApplication and runs the test slots. The moc file is included below because the
// Q_OBJECT classes are declared in this source file and not in a header.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"

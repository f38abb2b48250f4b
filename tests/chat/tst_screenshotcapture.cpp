// The capture hot key's road: the root window opens the registered screenshot tool, and a
// finished capture reaches the open main window; with none open it stays on the clipboard only.
#include "BaseDialog.h"
#include "ChatWindows.h"
#include "DialogAutoAnswer.h"
#include "RootHiddenWindow.h"
#include "ScreenShotDriver.h"
#include "ScreenShotWidget.h"
#include "SessionFixture.h"
#include "WindowRegistry.h"

#include <QApplication>
#include <QPointer>
#include <QtTest>

// Stands in for the main window under its kind; records the arguments it is given.
class CircleDiskDialog : public BaseDialog
{
    Q_OBJECT
};

namespace {

const QString kMainWindow = QStringLiteral("CircleDiskDialog");

ScreenShotWidget *openTool()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *tool = qobject_cast<ScreenShotWidget *>(widget); tool && tool->isVisible())
            return tool;
    }
    return nullptr;
}

// Selects a part of the frozen screen and presses Return; the size of the expected picture.
QSize captureWith(ScreenShotWidget *tool)
{
    ScreenShotDriver::drag(tool, QPoint(20, 30), QPoint(120, 90));
    QTest::keyClick(tool, Qt::Key_Return);
    return QSize(100, 60);
}

} // namespace

class TestScreenShotCapture : public QObject
{
    Q_OBJECT
private slots:
    void captureReachesTheOpenMainWindowOnce();
};

void TestScreenShotCapture::captureReachesTheOpenMainWindowOnce()
{
    SessionFixture fixture; // per-user stores of the test's own; no server: nobody signs in
    DialogAutoAnswer::Scope nobodySignsIn([](QDialog *) { return int(QDialog::Rejected); });
    gAppRegisterChatWindows([] { return ScreenShotDriver::patternPicture(QSize(400, 300)); });
    QList<QVariantMap> given;
    WindowRegistry::registerKind(
        kMainWindow, [](const QVariantMap &) -> QWidget * { return new CircleDiskDialog; },
        [&given](QWidget *, const QVariantMap &arguments) { given << arguments; });
    QVERIFY(WindowRegistry::show(kMainWindow, {}));
    given.clear();
    RootHiddenWindow root(nullptr);

    root.captureScreenSlot();
    QPointer<ScreenShotWidget> first = openTool();
    QVERIFY(first);
    QVERIFY(first->isFullScreen());
    const QSize size = captureWith(first);
    QCOMPARE(given.size(), 1);
    QCOMPARE(given.first().keys(), QStringList{"capture"});
    QCOMPARE(given.first().value(QStringLiteral("capture")).value<QPixmap>().toImage(),
             ScreenShotDriver::patternPicture(QSize(400, 300)).copy(QRect(QPoint(21, 31), size)).toImage());
    QVERIFY(!first->isVisible());

    // The next capture replaces the finished tool.
    root.captureScreenSlot();
    QVERIFY(!first);
    QPointer<ScreenShotWidget> second = openTool();
    QVERIFY(second);

    // With the main window closed the capture has nowhere to go.
    BaseDialog::closeAllDialogsExcept({});
    QTRY_VERIFY(!BaseDialog::findDialog(kMainWindow));
    QTest::ignoreMessage(QtInfoMsg, "no main window is open: the screen capture stays on the clipboard");
    captureWith(second);
    QCOMPARE(given.size(), 1);

    WindowRegistry::unregisterKind(kMainWindow);
    WindowRegistry::unregisterKind(QStringLiteral("ScreenShotWidget"));
}

QTEST_MAIN(TestScreenShotCapture)
#include "tst_screenshotcapture.moc"

// The screenshot tool on a real X server: it freezes what the screen shows, and the finished
// picture is the selected part of it.
#include "ChatWindows.h"
#include "ScreenShotDriver.h"
#include "ScreenShotWidget.h"
#include "WindowRegistry.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QRect kWindow(100, 100, 200, 100);

// Left half red, right half green.
class PatternWindow : public QWidget
{
public:
    PatternWindow()
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setGeometry(kWindow);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(0, 0, width() / 2, height(), Qt::red);
        painter.fillRect(width() / 2, 0, width() - width() / 2, height(), Qt::green);
    }
};

} // namespace

class TestScreenGrab : public QObject
{
    Q_OBJECT
private slots:
    void finishedPictureIsTheSelectedPartOfTheScreen();
};

void TestScreenGrab::finishedPictureIsTheSelectedPartOfTheScreen()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (the test runs under xvfb-run)");
    PatternWindow pattern;
    pattern.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pattern));
    // The server shows the window once it has drawn it.
    QTRY_COMPARE_WITH_TIMEOUT(ScreenShotWidget::grabPrimaryScreen().toImage().pixel(150, 150), qRgb(255, 0, 0), 10000);

    gAppRegisterChatWindows();
    std::unique_ptr<QWidget> window = WindowRegistry::create(QStringLiteral("ScreenShotWidget"), {});
    auto *tool = qobject_cast<ScreenShotWidget *>(window.get());
    QVERIFY(tool);
    // What the tool froze stays, whatever the screen shows later.
    pattern.hide();
    QSignalSpy finished(tool, &ScreenShotWidget::captureScreenSignal);
    tool->showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(tool));
    ScreenShotDriver::drag(tool, kWindow.topLeft(), kWindow.bottomRight());
    QTest::keyClick(tool, Qt::Key_Return);
    QCOMPARE(finished.count(), 1);
    const QImage image = finished.first().first().value<QPixmap>().toImage();
    QCOMPARE(image.size(), QSize(199, 99));
    // The picture starts one pixel inside the selection's corner.
    QCOMPARE(image.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(98, 98), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(99, 0), qRgb(0, 255, 0));
    QCOMPARE(image.pixel(198, 98), qRgb(0, 255, 0));
    WindowRegistry::unregisterKind(QStringLiteral("ScreenShotWidget"));
}

QTEST_MAIN(TestScreenGrab)
#include "tst_screengrab.moc"

// Opens the screenshot tool over a window with a small report, selects part of it, draws a
// rectangle and an arrow, types a line of text, and saves the tool and the finished picture
// as PNGs under build/screenshots/. Run it under a real X server: xvfb-run -a chat_screenshots
#include "ChatWindows.h"
#include "FrameLook.h"
#include "ScreenShotDriver.h"
#include "ScreenShotWidget.h"
#include "ScreenshotSaver.h"
#include "WindowRegistry.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTextStream>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Something on the screen worth capturing: a page of a weekly report.
std::unique_ptr<QWidget> reportWindow(const QRect &screen)
{
    // With no window manager involved, the frameless window takes exactly the geometry set below,
    // so the report covers the whole screen.
    auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window->setGeometry(screen);
    window->setStyleSheet(QStringLiteral("QWidget{background:#eef3f9;} QLabel{background:white; color:#333;"
                                         " border:1px solid #c8d4e3; padding:18px; font-size:15px;}"));
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(160, 110, 160, 110);
    auto *page = new QLabel(QStringLiteral(
        "<h2 style='color:#1760df'>项目周报 · 第 50 周</h2>"
        "<p>本周完成：同步盘断点续传、外链提取码、聊天截图工具。</p>"
        "<table cellspacing=0 cellpadding=6 border=1 style='border-color:#c8d4e3'>"
        "<tr style='background:#dde8f7'><th>模块</th><th>负责人</th><th>进度</th></tr>"
        "<tr><td>同步引擎</td><td>王磊</td><td>90%</td></tr>"
        "<tr><td>文件传输</td><td>李娜</td><td>75%</td></tr>"
        "<tr><td>聊天</td><td>张伟</td><td>60%</td></tr></table>"
        "<p>下周计划：消息推送、分享对话框。</p>"));
    page->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The layout makes the label a child of the window, so the returned pointer owns everything
    // built here.
    layout->addWidget(page);
    return window;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    std::unique_ptr<QWidget> report = reportWindow(screen);
    report->show();
    gTestSettle(800);

    gAppRegisterChatWindows();
    std::unique_ptr<QWidget> window = WindowRegistry::create(QStringLiteral("ScreenShotWidget"), {});
    // The registry hands back a plain QWidget; the cast gives null for a null pointer or another
    // type, and the run ends with 1 before anything is driven.
    auto *tool = qobject_cast<ScreenShotWidget *>(window.get());
    if (!tool)
        return 1;
    // A spy records only signals emitted after it is built, so it has to exist before the Return
    // key below.
    QSignalSpy finished(tool, &ScreenShotWidget::captureScreenSignal);
    tool->showFullScreen();
    gTestSettle(300);

    using namespace ScreenShotDriver;
    // This selects x 170 to 720 and y 120 to 470. The points used below, such as 690,400 where the
    // arrow starts, lie inside that area; keep them there when changing either.
    drag(tool, QPoint(170, 120), QPoint(720, 470));
    button(tool, "_rectButton")->click();
    drag(tool, QPoint(200, 250), QPoint(520, 300));
    button(tool, "_arrowButton")->click();
    drag(tool, QPoint(690, 400), QPoint(530, 305));
    button(tool, "_textButton")->click();
    QTest::mouseClick(tool, Qt::LeftButton, Qt::NoModifier, QPoint(470, 400));
    type(tool->findChild<QWidget *>(QStringLiteral("_textEdit")), QStringLiteral("进度要更新"));
    ScreenShotDriver::move(tool, QPoint(600, 360));
    // Taken before Return, while the tool still shows the selection and the drawings.
    bool saved = gTestSaveScreenshot(tool, QStringLiteral("chat_screenshot_tool"));

    QTest::keyClick(tool, Qt::Key_Return);
    // The count is read right after the key press with no wait, so the signal has to arrive while
    // the key is handled. The check also keeps first() off an empty list.
    if (finished.count() == 1) {
        const QString path = gTestScreenshotPath(QStringLiteral("chat_screenshot_result"));
        // The save stands left of && so that the result is written even when the first picture
        // failed.
        saved = finished.first().first().value<QPixmap>().save(path) && saved;
        QTextStream(stdout) << "saved " << path << "\n";
    }
    // Without a signal, saved may still be true from the first picture, so the count is tested
    // again.
    return saved && finished.count() == 1 ? 0 : 1;
}

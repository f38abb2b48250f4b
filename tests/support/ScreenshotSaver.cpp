/*
 * Saves widget pictures as PNG files in the folder that VEK_SCREENSHOT_DIR names at build time,
 * and gives tests helpers to wait on the event loop and find rows.
 */
#include "ScreenshotSaver.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>
#include <QTextStream>
#include <QWidget>

QString gTestScreenshotPath(const QString &name)
{
    const QString folder = QStringLiteral(VEK_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

bool gTestSaveScreenshot(QWidget *widget, const QString &name)
{
    // Paints at once, then handles pending events, so that queued changes are done before the
    // grab.
    widget->repaint();
    QApplication::processEvents();
    return gTestSavePicture(widget->grab(), name);
}

bool gTestSavePicture(const QPixmap &picture, const QString &name)
{
    const QString path = gTestScreenshotPath(name);
    const bool saved = picture.save(path);
    QTextStream(stdout) << (saved ? "saved " : "could not save ") << path << " (" << picture.width() << "x"
                        << picture.height() << ")\n";
    return saved;
}

// The result is false in every case, so a caller can report and fail in one return statement.
bool gTestScreenshotFailed(const QString &what)
{
    QTextStream(stderr) << what << "\n";
    return false;
}

bool gTestWaitFor(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(15000);
    while (!condition() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // Asked again here, so a condition that came true in the last events still counts; it must
    // give the same answer when asked twice.
    return condition();
}

void gTestSettle(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

int gTestRowNamed(const QAbstractItemModel *model, const QString &name)
{
    // Only top-level rows are searched; of equal names the first wins.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == name)
            return row;
    }
    return -1;
}

#include "ScreenshotSaver.h"

#include <QApplication>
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
    widget->repaint();
    QApplication::processEvents();
    const QString path = gTestScreenshotPath(name);
    const bool saved = widget->grab().save(path);
    QTextStream(stdout) << (saved ? "saved " : "could not save ") << path << " (" << widget->width() << "x"
                        << widget->height() << ")\n";
    return saved;
}

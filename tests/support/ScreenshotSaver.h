#pragma once

#include <QString>

#include <functional>

class QAbstractItemModel;
class QPixmap;
class QWidget;

// The screenshot programs save what a user would see as PNGs under build/screenshots/.
// The path of a picture there (the folder is made when missing).
QString gTestScreenshotPath(const QString &name);
// Paints the widget and saves its grab() as <name>.png, saying where on stdout.
bool gTestSaveScreenshot(QWidget *widget, const QString &name);
// Saves a picture made by hand (a window with its menus painted over it) the same way.
bool gTestSavePicture(const QPixmap &picture, const QString &name);
// Says on stderr why a screenshot could not be made; false, for the caller to return.
bool gTestScreenshotFailed(const QString &what);
// Runs the event loop until the condition holds or 15 s have passed; whether it holds.
bool gTestWaitFor(const std::function<bool()> &condition);
// The row of a list model whose first column shows the name, or -1.
int gTestRowNamed(const QAbstractItemModel *model, const QString &name);
// Runs the event loop for that long, so that what comes late (a page's paint, photos) shows.
void gTestSettle(int milliseconds);

#pragma once

#include <QString>

class QWidget;

// The screenshot programs save what a user would see as PNGs under build/screenshots/.
// The path of a picture there (the folder is made when missing).
QString gTestScreenshotPath(const QString &name);
// Paints the widget and saves its grab() as <name>.png, saying where on stdout.
bool gTestSaveScreenshot(QWidget *widget, const QString &name);

#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Asks the user for one existing file, in the non-native chooser (which tests answer through
// DialogAutoAnswer), opened where the last choice of the same title was made
// (ChooserStartFolder.h). The chosen path, or empty when the user cancelled.
QString browseForFile(const QString &title, QWidget *owner);
// The same chooser for several existing files of one folder: their paths, or an empty list
// when the user cancelled.
QStringList browseForFiles(const QString &title, QWidget *owner);

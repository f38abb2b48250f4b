#pragma once

#include <QString>

class QWidget;

// Asks the user for one existing file, in the non-native chooser (which tests answer through
// DialogAutoAnswer), opened where the last choice of the same title was made
// (ChooserStartFolder.h). The chosen path, or empty when the user cancelled.
QString browseForFile(const QString &title, QWidget *owner);

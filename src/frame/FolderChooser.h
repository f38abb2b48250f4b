#pragma once

#include <QString>

class QWidget;

// Asks the user for a folder (or, without foldersOnly, a folder or a file). A name typed
// into the chooser that does not exist yet is returned as a path below the current folder
// when foldersOnly is set; without it, an error box names it and the chooser stays open.
// Opens where the last choice of the same title was made (ChooserStartFolder.h).
// Empty when the user cancelled.
QString browseForFolder(const QString &title, QWidget *owner, bool foldersOnly);

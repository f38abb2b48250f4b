#pragma once

#include <QPixmap>
#include <QString>

// Start with the desktop session (an XDG autostart entry named "vek").
void gAppSetAutoRun(bool enabled);
bool gAppIsAutoRun();
// The quoted program path that the autostart entry starts.
QString gAppAutoRunCommand();

QString gAppDocumentsPath();
QString gAppDesktopPath();

// The file-type icon of a suffix (without the dot), cached per suffix. Where the icon theme
// has none (no desktop theme: offscreen, bare X servers) a bundled picture of the type's
// family stands in and found is false.
// File-type icons come from the desktop's icon theme; where none is set, from Breeze when it
// is installed (called once at start-up), and only then from the bundled pictures.
void gAppUseBreezeIconsWhereNoThemeIsSet();
QPixmap gAppFileIconPixmap(const QString &suffix, bool *found = nullptr);
// The folder icon (the bundled one without a theme); the first one found is kept for the run.
QPixmap gAppFolderIconPixmap(const QString &path);
// Large file-type images: kind 1 is 210 px, 2 is 110, 3 is 55, 4 is 20; cached per kind
// and suffix. Any other kind gets the plain suffix or folder icon.
QPixmap loadIconByFileExtension(int kind, const QString &suffix, bool isFolder);

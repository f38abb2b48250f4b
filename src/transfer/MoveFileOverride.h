#pragma once

#include <QString>

// Puts a finished download (or a remotely moved item) in place. The source is moved when
// it exists and is either the synced item of rid (same file id) or a staging file of the
// cache folder; otherwise altSource is moved when it is that item. With chooseFreeName an
// existing destination is kept and a free name "%1/%2 (%3).%4" is used instead.
// The destination never shows a partial file: across file systems the copy is made beside
// it and renamed into place. True only when something was moved; finalDestination
// receives the path used, destinationId the file id of a destination folder.
bool gAppMoveFileOverride(const QString &source, const QString &altSource, const QString &destination,
                          const QString &rid, QString &destinationId, QString &finalDestination,
                          bool chooseFreeName);

// The first of "%1/%2 (%3).%4" (n = 1, 2, ...) that does not exist; a name without a dot
// keeps its whole name as the base and an empty suffix.
QString gAppFreeFileName(const QString &path);

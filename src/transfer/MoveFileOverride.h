#pragma once

#include <QSet>
#include <QString>

#include <functional>

// Puts a finished download (or a remotely moved item) in place. The source is moved when
// it exists and is either the synced item of rid (same file id) or a staging file of the
// cache folder; otherwise altSource is moved when it is that item. With chooseFreeName an
// existing destination is kept and a free name (gAppFreeFileName) is used instead.
// The destination never shows a partial file: across file systems the copy is made beside
// it and renamed into place. True only when something was moved; finalDestination
// receives the path used, destinationId the file id of a destination folder. After a file's
// move failed, errno tells why.
//
// beforeNaming runs right before a staging file's content takes the destination's name, with
// the path of the file that takes it: the staging file itself (the destination becomes another
// name of it), or, on another file system, its copy beside the destination. Again for the copy
// where the first way failed.
using BeforeNaming = std::function<void(const QString &placedFrom)>;
bool gAppMoveFileOverride(const QString &source, const QString &altSource, const QString &destination,
                          const QString &rid, QString &destinationId, QString &finalDestination,
                          bool chooseFreeName, const BeforeNaming &beforeNaming = {});

// The first of "name (n).ext" (n = 1, 2, ...) that isTaken refuses; a name without an
// extension of its last word gets the number at its end ("README (1)", "big.bin 0 (1)").
QString gAppFreeName(const QString &name, const std::function<bool(const QString &candidate)> &isTaken);

// The path of the first free name (gAppFreeName) beside path that does not exist and is not
// among alsoTaken (paths promised to files not yet made).
QString gAppFreeFileName(const QString &path, const QSet<QString> &alsoTaken = {});

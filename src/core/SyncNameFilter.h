#pragma once

#include <QString>
#include <QStringList>

// The one name rule of what the sync leaves out, shared by the folder walker, the change
// handler and the status socket: Office lock files ("~$" first), thumbnail and folder settings
// files ("Thumbs.db", "Desktop.ini", letter case ignored) whatever their type, and files whose
// extension (from the last ".") is listed, letter case ignored, and the copies a placement
// makes beside its target (gAppPlacementCopyPath). A folder is never left out for its extension.
bool gAppIsFilteredName(const QString &name, bool isFolder, const QStringList &extensions);

// Whether the name is that of a sync folder's hidden folder (".vek"). Wherever it lies, and from
// either side, the sync does not take such an item: inside the sync folder it would pass for a
// hidden folder, and with a database in it, make its folder another sync folder.
bool gAppIsHiddenFolderName(const QString &name);

// Whether a file name has no suffix (no "."): the server takes no such file, so an upload
// refuses it and the sync leaves it out with a row.
bool gAppIsWithoutSuffix(const QString &name);

// The hidden name beside target ("dir/.a.txt.1f2e3d4c.part") under which a download is copied
// onto the target's file system before it is renamed into place. It follows from the staging
// file, so that what a kill in the middle left is the name the next attempt writes over; the
// sync never takes such a name for a file of the user's.
QString gAppPlacementCopyPath(const QString &stagingPath, const QString &target);
bool gAppIsPlacementCopyName(const QString &name);

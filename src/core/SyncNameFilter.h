#pragma once

#include <QString>
#include <QStringList>

// The one name rule of what the sync leaves out, shared by the folder walker, the change
// handler and the status socket: Office lock files ("~$" first), thumbnail and folder settings
// files ("Thumbs.db", "Desktop.ini", letter case ignored) whatever their type, and files whose
// extension (from the last ".") is listed, letter case ignored. A folder is never left out for
// its extension.
bool gAppIsFilteredName(const QString &name, bool isFolder, const QStringList &extensions);

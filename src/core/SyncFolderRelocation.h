#pragma once

#include <QString>

#include <functional>

// How the session moves the sync folder without linking the sync library, which registers
// the function at start-up. It moves everything of oldDir into newDir and answers true, or
// changes nothing (everything back in place) and answers false with a text for the user.
using SyncFolderRelocator = std::function<bool(const QString &oldDir, const QString &newDir, QString *error)>;

void gAppSetSyncFolderRelocator(SyncFolderRelocator relocator);
// False with an error text when no relocator is registered.
bool gAppRelocateSyncFolder(const QString &oldDir, const QString &newDir, QString *error);

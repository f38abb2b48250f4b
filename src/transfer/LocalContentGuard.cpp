/*
 * Tests a local file against its snapshot row from cheapest to dearest: its place, the row, size,
 * time, and the checksum last.
 */
#include "LocalContentGuard.h"

#include "FSNode.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "SessionServices.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QFileInfo>

bool gAppHoldsUnsyncedContent(const QString &localPath)
{
    const QFileInfo local(localPath);
    if (!local.isFile())
        return false;
    SessionServices *services = SessionServices::installed();
    const QString syncDir = services ? services->syncDirPath() : QString();
    const QString itemPath = gAppItemPathFromLocal(syncDir, localPath);
    if (itemPath.isEmpty() || itemPath == QLatin1String("\\"))
        return false;
    UserDatabase database;
    std::unique_ptr<FSNode> snapshot;
    // A failed lookup counts like a missing row: with nothing to compare against, the content is
    // taken as unrecorded.
    if (!database.getMetadataByItemPath(itemPath, snapshot) || !snapshot)
        return true;
    if (snapshot->file_size != local.size())
        return true;
    // Whole seconds are compared: a file time of 1000.7 s still matches a row of 1000.
    if (snapshot->last_modified == quint32(local.lastModified().toSecsSinceEpoch()))
        return false;
    // Same size, another time: only the content tells (read only in this rare case).
    return QString::fromLatin1(gAppFileChecksum(localPath)) != snapshot->file_checksum;
}

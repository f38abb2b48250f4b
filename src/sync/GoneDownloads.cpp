/*
 * Gathers downloads the server refused as gone, from several threads under one mutex, and later
 * sorts out those its changes do not explain. A download is explained when its own id or that of a
 * folder above it is deleted, or when a version newer than its row is listed.
 */
#include "GoneDownloads.h"

#include "FSNode.h"
#include "RemoteChangeSet.h"
#include "UserDatabase.h"

#include <QHash>
#include <QMutexLocker>
#include <QSet>

#include <memory>
#include <utility>

namespace {

// \Docs\a.txt gives \Docs, which gives an empty string. Without qMax a missing separator (-1)
// would return the whole text, and the climb through the folders would never end.
QString parentOf(const QString &itemPath)
{
    return itemPath.left(qMax(0, itemPath.lastIndexOf(QLatin1Char('\\'))));
}

} // namespace

void GoneDownloads::add(const Download &download)
{
    QMutexLocker lock(&_mutex);
    _downloads << download;
}

// Read and emptied under one lock, so a download added meanwhile is neither lost nor handed out
// twice.
QList<GoneDownloads::Download> GoneDownloads::take()
{
    QMutexLocker lock(&_mutex);
    return std::exchange(_downloads, {});
}

QList<GoneDownloads::Download> GoneDownloads::notBroughtBy(const QList<Download> &downloads,
                                                           const RemoteChangeSet &changes, UserDatabase &database)
{
    QSet<QString> deleted;
    QHash<QString, qint64> newestVersion;
    for (int i = 0; i < changes.size(); ++i) {
        const RemoteChange change = changes.at(i);
        if (change.isDeletion())
            deleted.insert(change.rid);
        else if (!change.isFolder)
            newestVersion.insert(change.rid, qMax(newestVersion.value(change.rid), change.fileVersion.toLongLong()));
    }
    QList<Download> left;
    for (const Download &download : downloads) {
        bool brought = deleted.contains(download.rid);
        // Or the delete of a folder it lies in, as the snapshot knows them.
        for (QString folder = parentOf(download.itemPath); !brought && !folder.isEmpty(); folder = parentOf(folder)) {
            const QString folderRid = database.getRidByItemPath(folder);
            brought = !folderRid.isEmpty() && deleted.contains(folderRid);
        }
        std::unique_ptr<FSNode> row;
        // With revision 4 in the row, a listed version 4 explains nothing, but 5 does.
        if (!brought && newestVersion.contains(download.rid) && database.getMetadataByrid(download.rid, row) && row)
            brought = newestVersion.value(download.rid) > row->file_revision;
        if (!brought)
            left << download;
    }
    return left;
}

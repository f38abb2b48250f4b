#include "SyncedContentRemoval.h"

#include "FSNode.h"
#include "FileSystemHelpers.h"
#include "LocalItemRemoval.h"
#include "RemoteMetadataPass.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

namespace {

// Whether the file's content is not the one the snapshot row recorded. Size and time
// decide when both match; otherwise the checksum does (a touched but unchanged file is
// still synced).
bool differsFromRecord(const QString &path, const FSNode &record)
{
    const QFileInfo info(path);
    if (info.size() == record.file_size && gAppWriteTime(info) == record.last_modified)
        return false;
    const QString checksum = QString::fromLatin1(gAppFileChecksum(path));
    return checksum.isEmpty() || checksum != record.file_checksum;
}

} // namespace

SyncedContentRemoval::SyncedContentRemoval(RemoteMetadataPass &pass, ModifiedCheck isLocallyModified)
    : _pass(pass)
    , _isLocallyModified(std::move(isLocallyModified))
{
}

bool SyncedContentRemoval::remove(const QString &path, const FSNode &record)
{
    QString currentId;
    const bool sameObject = !record.fileid.isEmpty() && gAppGetFileId(path, currentId) && currentId == record.fileid;
    // Anything else at that place is not the item the server deleted; the removal helper
    // leaves it (and says why).
    if (!sameObject)
        return gAppRemoveLocalPath(path, record.rid, _pass.database());

    const QFileInfo info(path);
    if (!gAppIsRealFolder(info)) {
        if (holdsLocalChanges(path, record)) {
            _kept << path;
            return true;
        }
        return gAppRemoveLocalPath(path, record.rid, _pass.database());
    }
    collectUnsynced(path, record.item_path);
    if (_kept.isEmpty())
        return gAppRemoveLocalPath(path, record.rid, _pass.database());
    return removeAllButKept(path);
}

bool SyncedContentRemoval::holdsLocalChanges(const QString &path, const FSNode &record) const
{
    // Conflict 1: the server refused the file's last upload, so its content is not there.
    return record.file_conflict != 0 || _isLocallyModified(record.item_path)
        || _isLocallyModified(_pass.itemPathOf(path)) || differsFromRecord(path, record);
}

bool SyncedContentRemoval::isSyncedEntry(const QString &path, const QString &expectedItemPath) const
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return false;
    QString fileId;
    if (!gAppGetFileId(path, fileId) || fileId.isEmpty())
        return false;
    QString rid;
    QString prid;
    _pass.database().getRidPridByFileId(fileId, rid, prid);
    if (rid.isEmpty())
        return false;
    std::unique_ptr<FSNode> row;
    _pass.database().getMetadataByrid(rid, row);
    // Moved here from elsewhere, or known under another name: the server did not delete it.
    if (!row || row->item_path != expectedItemPath || row->is_dir != info.isDir())
        return false;
    return row->is_dir || !holdsLocalChanges(path, *row);
}

void SyncedContentRemoval::collectUnsynced(const QString &folder, const QString &folderItemPath)
{
    for (const QString &entry : gAppListDirectory(folder)) {
        const QFileInfo info(entry);
        const QString name = info.fileName();
        // A name holding "\" was never synced (it has no item path). A folder the walk leaves
        // out is no longer synced, whatever it holds: it may be another account's sync folder.
        const QString itemPath = RemoteMetadataPass::childItemPath(folderItemPath, name);
        if (name.contains(QLatin1Char('\\')) || !isSyncedEntry(entry, itemPath)
            || (gAppIsRealFolder(info) && !_pass.leftOutFolderOf(itemPath).isNull())) {
            _kept << entry;
            continue;
        }
        if (gAppIsRealFolder(info))
            collectUnsynced(entry, itemPath);
    }
}

bool SyncedContentRemoval::holdsKeptEntries(const QString &folder) const
{
    const QString prefix = folder + QLatin1Char('/');
    for (const QString &kept : _kept) {
        if (kept.startsWith(prefix))
            return true;
    }
    return false;
}

bool SyncedContentRemoval::removeAllButKept(const QString &folder)
{
    bool removed = true;
    for (const QString &entry : gAppListDirectory(folder)) {
        if (_kept.contains(entry))
            continue;
        if (gAppIsRealFolder(QFileInfo(entry)) && holdsKeptEntries(entry)) {
            removed = removeAllButKept(entry) && removed;
            continue;
        }
        if (!gAppRemoveLocalPath(entry, QString(), _pass.database())) {
            qWarning().noquote() << "cannot remove" << entry;
            removed = false;
        }
    }
    return removed;
}

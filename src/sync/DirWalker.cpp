#include "DirWalker.h"

#include "AppPaths.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "SessionServices.h"
#include "SettledChecksum.h"
#include "SnapshotWriteQueue.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace {

const QChar kSeparator = QLatin1Char('\\');
const QString kRoot = QStringLiteral("\\");
const QString kHiddenFolder = QStringLiteral(".vek");
// The recorded time has whole seconds, and some file systems keep two-second times: a time
// this near the recorded one tells nothing, the content does.
constexpr qint64 kNearRecordedTimeSeconds = 2;

QFileInfoList listFolder(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Unsorted);
}

// A folder whose content cannot be listed must not look empty: its items would be taken
// for deleted.
bool isListable(const QString &folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

QString childItemPath(const QString &folderItemPath, const QString &name)
{
    return folderItemPath == kRoot ? QString(kRoot + name) : QString(folderItemPath + kSeparator + name);
}

QString parentItemPath(const QString &itemPath)
{
    const int separator = itemPath.lastIndexOf(kSeparator);
    return separator <= 0 ? kRoot : itemPath.left(separator);
}

QString itemName(const QString &itemPath)
{
    return itemPath.mid(itemPath.lastIndexOf(kSeparator) + 1);
}

bool isShortcut(const QFileInfo &info)
{
    return info.fileName().endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive);
}

// What the node records of a file's content: the settled checksum with its size and time.
void setContent(FSNode &node, const SettledChecksum &settled)
{
    node.file_checksum = settled.checksum();
    node.file_size = settled.size();
    node.last_modified = settled.lastModified();
}

bool isNearRecordedTime(quint32 time, quint32 recorded)
{
    return qAbs(qint64(time) - qint64(recorded)) <= kNearRecordedTimeSeconds;
}

qint64 clockMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

DirWalker::DirWalker(const QString &rootPath)
    : _rootPath(QDir::cleanPath(rootPath))
{
}

DirWalker::~DirWalker()
{
    quit();
    wait();
}

void DirWalker::run()
{
    _added.clear();
    _modified.clear();
    _removed.clear();
    _renamed.clear();
    _moved.clear();
    _waiting.clear();
    _longestWait = 0;
    _msUntilSettled.store(0);
    const qint64 started = clockMs();
    qDebug().noquote() << "start time: " << started;

    if (!isSyncFolderPresent()) {
        qCritical().noquote() << "the sync folder or its hidden folder is missing; nothing is walked:" << _rootPath;
        emit syncFolderUnavailable(_rootPath);
        return;
    }
    _database = std::make_unique<UserDatabase>(gAppUserDatabasePathOf(_rootPath));
    _writes = std::make_unique<SnapshotWriteQueue>(*_database);
    SessionServices *services = SessionServices::installed();
    _extensions = services ? services->webFilterFormats() : QStringList();
    if (!services)
        qWarning() << "no session: the walk uses no extension filter";

    if (!isStopRequested())
        reconcileConflictItems();
    if (!isStopRequested())
        doTravse();
    if (!isStopRequested())
        analyzeWalkedResult();
    _writes->flush();
    if (!isStopRequested()) {
        _msUntilSettled.store(_longestWait);
        emit dirWalked(_added, _modified, _removed, _renamed, _moved);
        markUnsyncedItems();
    }

    _collectedIds.clear();
    _waiting.clear();
    _snapshot.clear();
    _writes.reset();
    _database.reset();
    const qint64 ended = clockMs();
    qDebug().noquote() << "end time: " << ended << ", search time: " << ended - started;
}

bool DirWalker::isSyncFolderPresent() const
{
    return QFileInfo(_rootPath).isDir() && QFileInfo(gAppHiddenDirOf(_rootPath)).isDir();
}

void DirWalker::reconcileConflictItems()
{
    const FSNodeMap conflicts = _database->getLastSyncSnapshortMetadatas(1);
    for (FSNode node : conflicts) {
        if (isStopRequested())
            return;
        const QString path = localPath(node.item_path);
        const bool present = !path.isNull() && (QFileInfo::exists(path) || QFileInfo(path).isSymLink());
        if (!present) {
            // Gone locally: fetch the server's version afresh.
            node.file_conflict = 0;
            node.file_downloaded = false;
            node.fileid = QStringLiteral("0");
            _database->updateMetadata(node);
            _database->removeFileSyncLogByItemPath(node.item_path);
        } else if (node.file_conflict == 2) {
            // The server refused this file: it becomes new and is uploaded again.
            _database->removeFileSyncLogByItemPath(node.item_path);
            _database->removeMetadataByRid(node.rid, true, false);
        }
        // Otherwise the local file stays in conflict, with its log row, until the user resolves
        // it: refused because the server holds a version this client has not seen (1), or kept
        // beside the server's version (3). Uploading it now would replace a version nobody here
        // has seen.
    }
}

void DirWalker::doTravse()
{
    const qint64 started = clockMs();
    qDebug().noquote() << "start load data time: " << started;
    _snapshot = _database->getMetadatas();
    qDebug().noquote() << "end load data time: " << clockMs() << ", load time: " << clockMs() - started;

    if (isFullWalk()) {
        traverseSyncedDir(kRoot, _database->getMetadatasByFileId(QString()), _snapshot);
    } else {
        for (const QString &folder : _database->getUnsyncedMetadatas()) {
            if (isStopRequested())
                break;
            FSNodeMap children;
            if (folder == kRoot) {
                children = _database->getMetadatasByFileId(QString());
            } else {
                const QString path = localPath(folder);
                const QString id = path.isNull() ? QString() : fileId(path);
                if (id.isEmpty())
                    continue;
                children = _database->getMetadatasByFileId(id);
            }
            qDebug().noquote() << folder << ", all data: " << children.size();
            if (!traverseSyncedDir(folder, children, _snapshot))
                break;
        }
    }
    qDebug().noquote() << " t3 - t1: " << clockMs() - started;
}

DirWalker::FolderRids DirWalker::folderRids(const QString &folderItemPath)
{
    FolderRids rids;
    if (folderItemPath == kRoot)
        return rids;
    rids.byPath = _database->getRidByItemPath(folderItemPath);
    const QString id = fileId(localPath(folderItemPath));
    QString prid;
    if (!id.isEmpty() && _database->getRidPridByFileId(id, rids.byFileId, prid) && rids.byFileId.isNull())
        rids.byFileId = QStringLiteral("");
    return rids;
}

bool DirWalker::traverseSyncedDir(const QString &folderItemPath, FSNodeMap children, const FSNodeMap &allData)
{
    const QString diskFolder = localPath(folderItemPath);
    if (diskFolder.isNull() || !isListable(diskFolder)) {
        // Unknown is not deleted: the folder's items keep their rows.
        qWarning().noquote() << "cannot list" << (diskFolder.isNull() ? folderItemPath : diskFolder)
                             << "; its items are left as they are";
        return true;
    }
    const FolderRids rids = folderRids(folderItemPath);
    const bool fullWalk = isFullWalk();

    for (const QFileInfo &entry : listFolder(diskFolder)) {
        if (isStopRequested())
            return false;
        const QString itemPath = childItemPath(folderItemPath, entry.fileName());
        if (!gAppLocalPathFits(entry.absoluteFilePath())) {
            // Made below a folder by a relative path: nothing here can open it by its path.
            qWarning().noquote() << "not synced: the path is too long for the file system:" << entry.absoluteFilePath();
            for (auto child = children.begin(); child != children.end(); ++child) {
                if (child->item_path == itemPath) {
                    children.erase(child);
                    break;
                }
            }
            continue;
        }
        if (isUnsyncable(entry) || !entry.exists())
            continue;
        if (isFileFiltered(_extensions, entry)) {
            qDebug().noquote() << "not synced (filtered):" << itemPath;
            continue;
        }
        const quint32 time = gAppWriteTime(entry);
        const bool isFolder = entry.isDir();
        const QString id = fileId(entry.absoluteFilePath());
        if (id.isEmpty())
            continue; // vanished since it was listed

        const bool knownId = allData.contains(id);
        if (!knownId || isStillAtKnownPath(allData.value(id), itemPath, id)) {
            if (!knownId && _collectedIds.contains(id))
                return true; // this folder lies inside a new folder reported whole already
            FSNode node(itemPath, isFolder);
            node.prid = rids.byPath;
            node.last_modified = time;
            if (isFolder)
                walkDir(node, _extensions, true);
            else if (!readNewFile(node, entry))
                continue;
            node.fileid = id;
            _added.insert(itemPath, node);
            continue;
        }

        const FSNode known = allData.value(id);
        children.remove(id);
        // Names and folders compare with their letter case: "a.txt" to "A.txt" is a rename.
        const QString newParent = parentItemPath(itemPath);
        if (newParent != parentItemPath(known.item_path)) {
            FSNode moved = known;
            moved.item_path = itemPath;
            moved.old_item_path = known.item_path;
            moved.prid = rids.byFileId;
            _moved.insert(itemPath, moved);
            _removed.remove(known.item_path);
            qDebug().noquote() << "File Moved : " << itemPath;
        }
        if (itemName(itemPath) != itemName(known.item_path)) {
            FSNode renamed = known;
            renamed.item_path = itemPath;
            renamed.old_item_path = known.item_path;
            renamed.prid = rids.byFileId;
            _renamed.insert(itemPath, renamed);
            qDebug().noquote() << "File Renamed : " << itemPath;
        }
        if (isFolder) {
            if (fullWalk && !traverseSyncedDir(itemPath, _database->getMetadatasByFileId(id), allData))
                return false;
            continue;
        }
        if (known.file_conflict != 0 || isShortcut(entry))
            continue;
        FSNode modified = known;
        modified.prid = rids.byFileId;
        modified.fileid = id;
        modified.item_path = itemPath;
        if (!readModification(modified, known, entry))
            continue;
        _writes->add([itemPath, id](UserDatabase &database) { return database.updateMetaFileId(itemPath, id); });
        _modified.insert(itemPath, modified);
    }

    for (const FSNode &child : qAsConst(children)) {
        if (child.is_dir || child.file_downloaded)
            _removed.insert(child.item_path, child);
    }
    return true;
}

void DirWalker::walkDir(FSNode &folder, const QStringList &extensions, bool collect)
{
    const QString diskFolder = localPath(folder.item_path);
    if (diskFolder.isNull())
        return;
    for (const QFileInfo &entry : listFolder(diskFolder)) {
        if (isStopRequested())
            return;
        if (isUnsyncable(entry) || isFileFiltered(extensions, entry))
            continue;
        FSNode child(childItemPath(folder.item_path, entry.fileName()), entry.isDir());
        child.last_modified = gAppWriteTime(entry);
        if (child.is_dir)
            walkDir(child, extensions, collect);
        else if (!readNewFile(child, entry))
            continue;
        child.fileid = fileId(entry.absoluteFilePath());
        if (child.fileid.isEmpty())
            continue;
        if (collect)
            _collectedIds.insert(child.fileid);
        if (child.is_dir)
            folder.child_dirs.insert(child.item_path, child);
        else
            folder.child_files.insert(child.item_path, child);
    }
}

void DirWalker::flattenNodeMap(const FSNodeMap &map, FSNodeMap &out) const
{
    for (const FSNode &node : map) {
        if (isStopRequested())
            return;
        for (const FSNode &file : node.child_files)
            out.insert(file.fileid, file);
        for (const FSNode &folder : node.child_dirs)
            out.insert(folder.fileid, folder);
        if (node.is_dir)
            flattenNodeMap(node.child_dirs, out);
    }
}

void DirWalker::dropMovesCarriedByFolders()
{
    // The content of a renamed or moved folder is seen at new paths too; where only its
    // folder's path changed, the folder's own rename or move carries it.
    QMap<QString, QString> folderMoves; // new path -> old path
    for (const FSNodeMap *map : {&_renamed, &_moved}) {
        for (const FSNode &node : *map) {
            if (node.is_dir)
                folderMoves.insert(node.item_path, node.old_item_path);
        }
    }
    if (folderMoves.isEmpty())
        return;
    const auto isCarried = [&folderMoves](const FSNode &node) {
        const QString newParent = parentItemPath(node.item_path);
        const QString oldParent = parentItemPath(node.old_item_path);
        for (QString ancestor = newParent;; ancestor = parentItemPath(ancestor)) {
            const auto folder = folderMoves.constFind(ancestor);
            if (folder != folderMoves.constEnd() && oldParent == folder.value() + newParent.mid(ancestor.size()))
                return true;
            if (ancestor == kRoot)
                return false;
        }
    };
    for (auto it = _moved.begin(); it != _moved.end();)
        it = isCarried(it.value()) ? _moved.erase(it) : std::next(it);
}

void DirWalker::analyzeWalkedResult()
{
    qDebug() << "Start Analyze Walked Result ...";
    dropMovesCarriedByFolders();
    FSNodeMap carriedByFolders;
    flattenNodeMap(_added, carriedByFolders);
    flattenNodeMap(_moved, carriedByFolders);
    flattenNodeMap(_renamed, carriedByFolders);

    // Items inside a new, moved or renamed folder travel with it.
    for (FSNodeMap *map : {&_added, &_renamed, &_modified, &_moved}) {
        for (auto it = map->begin(); it != map->end();) {
            if (isStopRequested())
                return;
            it = carriedByFolders.contains(it->fileid) ? map->erase(it) : std::next(it);
        }
    }
    for (const FSNode &node : qAsConst(_moved))
        carriedByFolders.insert(node.fileid, node);

    const FSNodeMap removed = _removed;
    for (const FSNode &gone : removed) {
        if (isStopRequested())
            return;
        const QString path = gone.item_path;
        if (gone.file_conflict != 0 && !gone.is_dir) {
            // A file in conflict whose path holds other content now (saved through a temporary
            // file) stays in conflict with that content: neither deleted on the server nor
            // uploaded over a version this client has not seen. (One that is gone was made
            // ready for a fresh download before the walk.)
            _removed.remove(path);
            if (_added.contains(path) && !_added.value(path).is_dir)
                _added.remove(path);
            continue;
        }
        bool settled = false;
        if (!gone.is_dir && _added.contains(path) && !_added.value(path).is_dir) {
            // Replaced (deleted and made again, or saved through a temporary file): the new
            // content is a modification of the known file.
            FSNode replacement = _added.take(path);
            replacement.rid = gone.rid;
            replacement.prid = gone.prid;
            replacement.file_revision = gone.file_revision;
            _modified.insert(path, replacement);
            _removed.remove(path);
            qDebug().noquote() << "File Modified : " << path;
            settled = true;
        } else if (_moved.contains(path)) {
            // Another item was moved onto the place of the removed one: the removed item's
            // server entry takes the content, the moved item's own entry goes.
            FSNode moved = _moved.take(path);
            const FSNode movedAsItWas = moved;
            moved.rid = gone.rid;
            moved.prid = gone.prid;
            moved.file_revision = gone.file_revision;
            if (moved.file_checksum != gone.file_checksum)
                _modified.insert(path, moved);
            else
                _writes->add([moved](UserDatabase &database) { return database.updateMetadata(moved); });
            _removed.insert(path, movedAsItWas);
            qDebug().noquote() << "File Modified : " << path;
            settled = true;
        } else if (!gone.is_dir && _waiting.contains(path)) {
            // Replaced by content that has not settled yet: whether it modifies the known file
            // is decided once it has, never by taking the file for deleted meanwhile.
            _removed.remove(path);
            settled = true;
        }
        const QString goneLocalPath = localPath(path);
        if (!goneLocalPath.isNull() && isFileFiltered(_extensions, QFileInfo(goneLocalPath))) {
            _removed.remove(path);
            settled = true;
        }
        if (carriedByFolders.contains(gone.fileid))
            _removed.remove(path);
        else if (!settled)
            _writes->add([path](UserDatabase &database) { return database.removeFileSyncer2(path); });
    }
}

void DirWalker::collectNewItems(const FSNodeMap &nodes, QList<QVariantList> &items) const
{
    for (const FSNode &node : nodes) {
        if (isStopRequested())
            return;
        if (!_snapshot.contains(node.fileid))
            items << QVariantList{node.item_path, node.last_modified};
        if (node.is_dir) {
            collectNewItems(node.child_files, items);
            collectNewItems(node.child_dirs, items);
        }
    }
}

void DirWalker::markUnsyncedItems()
{
    QList<QVariantList> items;
    collectNewItems(_added, items);
    for (const FSNode &node : qAsConst(_modified))
        items << QVariantList{node.item_path, node.last_modified};
    for (const FileSyncLog &log : _database->findFileSyncLogList(SyncLogConflicts))
        items << QVariantList{log.item_path, log.sync_timestamp};
    // Kept through the end of the run (not deletable yet): a later walk of the unsynced
    // folders finds them once they have settled, even when no event comes for them again.
    for (auto it = _waiting.cbegin(); it != _waiting.cend(); ++it)
        items << QVariantList{it.key(), it.value(), 0};
    if (isStopRequested() || items.isEmpty())
        return;
    QMutexLocker lock(&_mutex);
    _database->updateUnsyncedItems(items);
}

bool DirWalker::readNewFile(FSNode &node, const QFileInfo &entry)
{
    const SettledChecksum settled = SettledChecksum::take(entry.absoluteFilePath());
    if (!settled.isValid()) {
        leaveToSettle(node.item_path, entry, settled.msUntilSettled());
        return false;
    }
    setContent(node, settled);
    return true;
}

bool DirWalker::readModification(FSNode &node, const FSNode &known, const QFileInfo &entry)
{
    const quint32 time = gAppWriteTime(entry);
    if (entry.size() == known.file_size && !isNearRecordedTime(time, known.last_modified)) {
        quint32 pendingTime = 0;
        _database->getUnsyncedItemModified(known.rid, pendingTime);
        if (time == pendingTime) {
            // The upload under way sends this very version: nothing to hash again.
            node.last_modified = time;
            return true;
        }
    }
    const SettledChecksum settled = SettledChecksum::take(entry.absoluteFilePath());
    if (!settled.isValid()) {
        // A file written a moment ago with the recorded content (a download just finished) is
        // unchanged, and waits for nothing.
        if (entry.size() == known.file_size && isNearRecordedTime(time, known.last_modified)
            && QString::fromLatin1(gAppFileChecksum(entry.absoluteFilePath())) == known.file_checksum)
            return false;
        leaveToSettle(node.item_path, entry, settled.msUntilSettled());
        return false;
    }
    if (settled.size() == known.file_size && isNearRecordedTime(settled.lastModified(), known.last_modified)
        && settled.checksum() == known.file_checksum)
        return false;
    setContent(node, settled);
    return true;
}

void DirWalker::leaveToSettle(const QString &itemPath, const QFileInfo &entry, qint64 msUntilSettled)
{
    if (msUntilSettled > 0)
        qInfo().noquote() << "being written or just written, waits until it has settled:" << itemPath;
    else
        qWarning().noquote() << "not ready (no checksum), left for the next run:" << itemPath;
    _waiting.insert(itemPath, gAppWriteTime(entry));
    _longestWait = qMax(_longestWait, msUntilSettled);
}

bool DirWalker::isStillAtKnownPath(const FSNode &known, const QString &itemPath, const QString &id) const
{
    if (itemPath == known.item_path)
        return false;
    // A rename that changes only the letter case, on a file system that ignores it, finds the
    // item under both names.
    if (parentItemPath(itemPath) == parentItemPath(known.item_path)
        && itemName(itemPath).compare(itemName(known.item_path), Qt::CaseInsensitive) == 0)
        return false;
    const QString path = localPath(known.item_path);
    if (path.isNull() || !QFileInfo::exists(path) || fileId(path) != id)
        return false;
    qInfo().noquote() << "two present paths carry one file id; the known one keeps it, this one is new:" << itemPath
                      << "beside" << known.item_path;
    return true;
}

bool DirWalker::isFileFiltered(const QStringList &extensions, const QFileInfo &item)
{
    const QString name = item.fileName();
    if (name.startsWith(QLatin1String("~$")))
        return true;
    if (name.compare(QLatin1String("Thumbs.db"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("Desktop.ini"), Qt::CaseInsensitive) == 0)
        return true;
    if (QDir::cleanPath(item.absoluteFilePath()) == _rootPath + QLatin1Char('/') + kHiddenFolder)
        return true;
    if (!item.exists() && !item.isSymLink()) {
        const QString itemPath = gAppItemPathFromLocal(_rootPath, item.absoluteFilePath());
        if (!itemPath.isEmpty()) {
            const bool knownFolder = _database ? _database->getIsDirByItemPath(itemPath)
                                               : UserDatabase(gAppUserDatabasePathOf(_rootPath)).getIsDirByItemPath(itemPath);
            if (knownFolder)
                return false;
        }
    }
    if (item.isDir() || !name.contains(QLatin1Char('.')))
        return false;
    return extensions.contains(name.mid(name.lastIndexOf(QLatin1Char('.'))), Qt::CaseInsensitive);
}

bool DirWalker::isUnsyncable(const QFileInfo &entry) const
{
    if (entry.isSymLink()) {
        qWarning().noquote() << "not synced: a symbolic link is never followed:" << entry.absoluteFilePath();
        return true;
    }
    if (entry.fileName().contains(kSeparator)) {
        qWarning().noquote() << "not synced: the name holds a \"\\\", which the server cannot take:"
                             << entry.absoluteFilePath();
        return true;
    }
    return false;
}

QString DirWalker::localPath(const QString &itemPath) const
{
    return gAppLocalPathFromItem(_rootPath, itemPath);
}

QString DirWalker::fileId(const QString &path) const
{
    QString id;
    if (!path.isEmpty())
        gAppGetFileId(path, id);
    return id;
}

#include "LocalDeletionCheck.h"

#include "ExpectedLocalChanges.h"
#include "FileSyncLog.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "LocalChangeIgnoreList.h"
#include "LocalItemMove.h"
#include "RemoteChangeSet.h"
#include "RemoteMetadataPass.h"
#include "SessionServices.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {

// Deeper than any folder tree a disk holds: a chain of parents that never ends is cut there.
const int kMostFolderLevels = 256;

bool isInside(const QString &itemPath, const QString &folderPath)
{
    return itemPath.startsWith(folderPath + QLatin1Char('\\'));
}

bool isAtOrInside(const QString &itemPath, const QString &folderPath)
{
    return itemPath == folderPath || isInside(itemPath, folderPath);
}

QString parentOf(const QString &itemPath)
{
    return itemPath.left(qMax(0, itemPath.lastIndexOf(QLatin1Char('\\'))));
}

} // namespace

LocalDeletionCheck::LocalDeletionCheck(UserDatabase &database, const RemoteChangeSet &serverChanges,
                                       const QString &syncDir)
    : _database(database)
    , _syncDir(syncDir)
{
    QList<RemoteChange> unseen;
    for (int i = 0; i < serverChanges.size(); ++i) {
        const RemoteChange change = serverChanges.at(i);
        if (change.isDeletion() || change.rid.isEmpty())
            continue;
        const QString name = change.fullName();
        _serverNames.insert(name);
        _namesIn[change.prid].insert(name);
        if (change.isFolder) {
            _parentOfFolder.insert(change.rid, change.prid);
            _nameOfFolder.insert(change.rid, name);
        }
        unseen << change;
    }
    for (const RemoteChange &change : qAsConst(unseen)) {
        std::unique_ptr<FSNode> row;
        _database.getMetadataByrid(change.rid, row);
        const bool newer = !row || (!change.isFolder && change.fileVersion.toLongLong() > row->file_revision);
        // A rename in its folder changes no content; a move into another folder brings there
        // what this client has not seen there.
        if (!newer && !movedOnTheServer(*row, change))
            continue;
        if (newer && !change.isFolder)
            _newerFiles.insert(change.rid);
        const QString folder = knownFolderOf(change.prid);
        if (!folder.isNull())
            _unseenIn << folder;
    }
}

bool LocalDeletionCheck::movedOnTheServer(const FSNode &row, const RemoteChange &change) const
{
    // Null and empty (the top) compare equal.
    return change.hasPrid && knownFolderOf(change.prid) != parentOf(row.item_path);
}

void LocalDeletionCheck::setFoundElsewhere(QSet<QString> movedNow, QSet<QString> movedLater)
{
    _movedNow = std::move(movedNow);
    _movedLater = std::move(movedLater);
}

void LocalDeletionCheck::setPlacesTaken(QHash<QString, bool> placesTaken)
{
    _placesTaken = std::move(placesTaken);
}

QString LocalDeletionCheck::freeItemPathBeside(const FSNode &file) const
{
    // Free on the server as far as this client knows: no row there, and no name the server's
    // changes bring (wherever they bring it).
    return freeItemPathNear(file.item_path, _serverNames);
}

QString LocalDeletionCheck::itemPathMovedInto(const QString &folderRid, const QString &folderItemPath,
                                              const QString &name) const
{
    const QString itemPath = folderItemPath + QLatin1Char('\\') + name;
    const QSet<QString> held = _namesIn.value(folderRid);
    // Free here (the other moved items are here already), in the snapshot, and among the
    // names the server's changes bring into the folder.
    return held.contains(name) ? freeItemPathNear(itemPath, held) : itemPath;
}

QString LocalDeletionCheck::freeItemPathNear(const QString &itemPath, const QSet<QString> &namesTaken) const
{
    const QString path = gAppLocalPathFromItem(_syncDir, itemPath);
    if (path.isNull())
        return QString();
    const QString free = gAppFreeLocalName(path, [&](const QString &candidate) {
        return namesTaken.contains(QFileInfo(candidate).fileName())
            || !_database.getRidByItemPath(gAppItemPathFromLocal(_syncDir, candidate)).isEmpty();
    });
    return gAppItemPathFromLocal(_syncDir, free);
}

QString LocalDeletionCheck::knownFolderOf(QString prid) const
{
    for (int level = 0; level < kMostFolderLevels && !prid.isEmpty(); ++level) {
        const QString path = _database.getItemPathByRid(prid);
        if (!path.isEmpty())
            return path;
        if (!_parentOfFolder.contains(prid))
            return QString();
        prid = _parentOfFolder.value(prid);
    }
    return QString();
}

bool LocalDeletionCheck::isUnseen(const FSNode &row) const
{
    return !row.is_dir && (_newerFiles.contains(row.rid) || !row.file_downloaded || row.file_conflict != 0);
}

void LocalDeletionCheck::decide(const FSNodeMap &removed)
{
    for (const FSNode &node : removed) {
        const QString knownRid = _database.getRidByItemPath(node.item_path);
        if (knownRid.isEmpty())
            continue;
        const QString rid = node.rid.isEmpty() ? knownRid : node.rid;
        if (node.is_dir) {
            decideFolder(node, rid);
        } else if (_movedNow.contains(rid)) {
            qDebug().noquote() << "not deleted, the walk found it elsewhere:" << node.item_path;
        } else if (_newerFiles.contains(rid)) {
            qDebug().noquote() << "not deleted on the server, which holds a newer version:" << node.item_path;
            // Another item was moved onto its place: both stay, the server's version beside it.
            const QString aside = _placesTaken.contains(node.item_path) ? freeItemPathBeside(node) : QString();
            if (aside.isEmpty()) {
                _kept << node;
            } else {
                SetAside setAside{node, aside};
                setAside.item.rid = rid;
                _setAside << setAside;
            }
        } else {
            _deletions << Deletion{rid, false, node.item_path};
        }
    }
}

void LocalDeletionCheck::decideFolder(const FSNode &folder, const QString &rid)
{
    const QList<FSNode> content = _database.findChildrenByItemPath(folder.item_path);
    // What the walk found elsewhere left the folder with its move, and took its content along.
    QStringList movedAway;
    for (const FSNode &row : content) {
        if (!row.fileid.isEmpty() && _movedLater.contains(row.fileid)) {
            qDebug().noquote() << "deleted once what moved out of it is in its new place:" << folder.item_path;
            _held << folder;
            return;
        }
        if (!row.rid.isEmpty() && _movedNow.contains(row.rid))
            movedAway << row.item_path;
    }
    const auto wentElsewhere = [&movedAway](const QString &itemPath) {
        return std::any_of(movedAway.cbegin(), movedAway.cend(),
                           [&itemPath](const QString &moved) { return isAtOrInside(itemPath, moved); });
    };
    // The folder and those of its folders that lead to what the server holds unseen.
    QSet<QString> kept;
    const auto keep = [&](QString path) {
        for (; isAtOrInside(path, folder.item_path) && !kept.contains(path); path = parentOf(path))
            kept.insert(path);
    };
    for (const QString &place : qAsConst(_unseenIn)) {
        if (isAtOrInside(place, folder.item_path) && !wentElsewhere(place))
            keep(place);
    }
    for (const FSNode &row : content) {
        if (isUnseen(row) && !wentElsewhere(row.item_path))
            keep(parentOf(row.item_path));
    }
    if (kept.isEmpty()) {
        // What moved out goes first in the request, the folder's delete after it.
        _deletions << Deletion{rid, true, folder.item_path};
        return;
    }
    if (_placesTaken.value(folder.item_path, false)) {
        // A folder was moved onto its place (rename(2) replaces an empty folder): the content
        // the server holds in it stays there, and the moved folder's content joins it.
        qDebug().noquote() << "a folder moved onto its place moves into it:" << folder.item_path;
        _takenOver << folder;
    } else {
        qDebug().noquote() << "deleted here only in part on the server, which holds content not seen here:"
                           << folder.item_path;
        _kept << folder;
    }
    QStringList folders(kept.cbegin(), kept.cend());
    // A folder's path sorts before those inside it.
    std::sort(folders.begin(), folders.end());
    _foldersToRestore << folders;
    // What lies in a kept folder goes, unless kept itself or moved; what lies deeper goes with
    // its folder.
    for (const FSNode &row : content) {
        if (row.rid.isEmpty() || !kept.contains(parentOf(row.item_path)) || wentElsewhere(row.item_path))
            continue;
        if (row.is_dir ? kept.contains(row.item_path) : isUnseen(row))
            continue;
        _deletions << Deletion{row.rid, row.is_dir, row.item_path};
    }
}

QString LocalDeletionCheck::serverItemPathOf(const QString &folderRid) const
{
    // A name this folder cannot hold is never joined.
    if (folderRid.isEmpty() || !_nameOfFolder.contains(folderRid) || !gAppIsSafeName(_nameOfFolder.value(folderRid)))
        return QString();
    const QString prid = _parentOfFolder.value(folderRid);
    SessionServices *session = SessionServices::installed();
    const bool atTop = session && !prid.isEmpty() && prid == session->syncDiskId();
    const QString parent = atTop ? RemoteMetadataPass::rootPath() : _database.getItemPathByRid(prid);
    return parent.isEmpty() ? QString() : RemoteMetadataPass::childItemPath(parent, _nameOfFolder.value(folderRid));
}

void LocalDeletionCheck::keepWhatTheServerChanged(const QString &syncDir)
{
    LocalChangeIgnoreList *ownChanges = LocalChangeIgnoreList::installed();
    // Kept folders made elsewhere than at their places (see below): their item paths, and where
    // each was made (null: nowhere); the folders of the list come after those they lie in.
    QHash<QString, QString> madeElsewhere;
    const auto placeOf = [&madeElsewhere](const QString &itemPath) {
        QString folder = itemPath;
        while (!folder.isEmpty() && !madeElsewhere.contains(folder))
            folder = parentOf(folder);
        if (folder.isEmpty())
            return itemPath;
        const QString made = madeElsewhere.value(folder);
        return made.isNull() ? QString() : made + itemPath.mid(folder.size());
    };
    for (const QString &itemPath : qAsConst(_foldersToRestore)) {
        QString placeHere = placeOf(itemPath);
        QString path = placeHere.isNull() ? QString() : gAppLocalPathFromItem(syncDir, placeHere);
        // Without the login's local services nothing is changed in the sync folder: the
        // folder stays missing, and the next walk finds it deleted again.
        if (path.isEmpty() || !ownChanges)
            continue;
        QFileInfo info(path);
        bool present = info.isDir() && !info.isSymLink();
        QString fileId;
        if (placeHere == itemPath && present && gAppGetFileId(path, fileId) && !_database.isFileExists(fileId)) {
            // A folder no row knows: one the user made there anew, which the walk did not take
            // for the synced one as the server moved that elsewhere. It stays the user's; the
            // kept folder is made where the server's changes put it, for its content to come
            // down there (the changes' move then finds it in place).
            placeHere = serverItemPathOf(_database.getRidByItemPath(itemPath));
            path = placeHere.isNull() ? QString() : gAppLocalPathFromItem(syncDir, placeHere);
            info = QFileInfo(path);
            present = !path.isEmpty() && gAppPathTaken(info);
            if (path.isEmpty() || present) {
                qWarning().noquote() << "not made again: a new folder stands at the place of" << itemPath
                                     << "and the server's place of it is not free here";
                madeElsewhere.insert(itemPath, QString());
                continue;
            }
            qInfo().noquote() << "a new folder stands at the place of" << itemPath << "; it is made at" << placeHere;
            madeElsewhere.insert(itemPath, placeHere);
        }
        ExpectedLocalChanges::Step making;
        if (!present && !gAppPathTaken(info))
            making = ExpectedLocalChanges::beforeMaking(syncDir, path);
        if (!present && (gAppPathTaken(info) || !QDir().mkdir(path))) {
            ExpectedLocalChanges::stepFailed(making);
            qWarning().noquote() << "cannot make the folder" << path << "again (its name is taken)";
            continue;
        }
        if (gAppGetFileId(path, fileId))
            _database.updateMetaFileId(itemPath, fileId);
    }
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    for (const FSNode &node : qAsConst(_kept)) {
        FileSyncLog log;
        log.is_dir = node.is_dir;
        log.item_path = node.item_path;
        log.state = FileSyncLog::SyncFailed;
        log.flag = FileSyncLog::Removed;
        log.error_desc = node.is_dir ? QStringLiteral("服务端有本机未同步的内容，只删除了已同步的部分")
                                     : QStringLiteral("服务端有更新的版本，未删除，已取回服务端版本");
        log.sync_timestamp = now;
        _database.insertFileSyncLog(log);
    }
}

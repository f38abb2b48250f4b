#include "LocalItemMove.h"

#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "LocalChangeIgnoreList.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

QString fileIdOf(const QString &path)
{
    QString id;
    if (gAppPathTaken(path))
        gAppGetFileId(path, id);
    return id;
}

bool isRecordedObject(const QString &path, const FSNode *record)
{
    return record && gAppHoldsLocalItem(path, record->fileid);
}

// Moves within the sync folder on behalf of the server. Everything it touches is put on the
// login's ignore list first, so the change handler does not send it back.
class LocalMover
{
public:
    LocalMover(const QString &syncDir, UserDatabase &database, LocalChangeIgnoreList *ignoreList)
        : _syncDir(syncDir)
        , _database(database)
        , _ignoreList(ignoreList)
    {
    }

    bool place(const QString &from, const QString &destination, QString &fileIdOut)
    {
        if (from == destination)
            return true;
        if (!gAppPathTaken(destination))
            return move(from, destination);
        if (!_ignoreList) {
            qWarning().noquote() << "the local services of the login are gone; nothing moved onto" << destination;
            return false;
        }
        if (gAppIsRealFolder(from) && gAppIsRealFolder(destination)) {
            fileIdOut = fileIdOf(destination);
            return mergeFolder(from, destination);
        }
        if (!moveAside(destination))
            return false;
        return move(from, destination);
    }

private:
    void ignore(const QString &path)
    {
        const QString itemPath = gAppItemPathFromLocal(_syncDir, path);
        if (_ignoreList && !itemPath.isEmpty())
            _ignoreList->addIgnoredPath(itemPath);
    }

    bool move(const QString &from, const QString &to)
    {
        if (gAppShellFileOperation(from, to, QString(), FO_MOVE))
            return true;
        qCritical().noquote() << "cannot move" << from << "to" << to;
        return false;
    }

    // Entries of from go into into; where a name is taken, folders merge and anything else
    // keeps both under a free name. from is removed only once it is empty.
    bool mergeFolder(const QString &from, const QString &into)
    {
        bool allMoved = true;
        for (const QString &entry : gAppListDirectory(from)) {
            const QString target = into + QLatin1Char('/') + QFileInfo(entry).fileName();
            ignore(entry);
            ignore(target);
            if (!gAppPathTaken(target)) {
                allMoved = move(entry, target) && allMoved;
            } else if (gAppIsRealFolder(entry) && gAppIsRealFolder(target)) {
                allMoved = mergeFolder(entry, target) && allMoved;
            } else {
                const QString freeName = gAppFreeLocalName(target);
                ignore(freeName);
                qDebug().noquote() << "both kept:" << target << "and" << freeName;
                allMoved = move(entry, freeName) && allMoved;
            }
        }
        ignore(from);
        if (allMoved && QDir().rmdir(from))
            return true;
        qCritical().noquote() << "the merged folder keeps entries that could not be moved:" << from;
        return false;
    }

    // Moves the occupant of destination to a free name; its snapshot row follows it, or it
    // becomes an unsynced item when it was never synced.
    bool moveAside(const QString &destination)
    {
        const QString freeName = gAppFreeLocalName(destination);
        ignore(destination);
        ignore(freeName);
        const QString occupantId = fileIdOf(destination);
        if (!move(destination, freeName)) {
            qCritical().noquote() << "cannot move the occupant of" << destination << "aside; nothing moved onto it";
            return false;
        }
        const QString oldItemPath = gAppItemPathFromLocal(_syncDir, destination);
        const QString newItemPath = gAppItemPathFromLocal(_syncDir, freeName);
        QString rid;
        QString prid;
        _database.getRidPridByFileId(occupantId, rid, prid);
        if (!rid.isEmpty())
            _database.remoteMetadataRename(rid, oldItemPath, newItemPath);
        else
            _database.updateUnsyncedItem(newItemPath,
                                         static_cast<quint32>(QFileInfo(freeName).lastModified().toSecsSinceEpoch()), 0);
        return true;
    }

    const QString _syncDir;
    UserDatabase &_database;
    LocalChangeIgnoreList *_ignoreList;
};

} // namespace

bool gAppHoldsLocalItem(const QString &path, const QString &fileId)
{
    return !fileId.isEmpty() && !path.isNull() && gAppPathTaken(path) && fileIdOf(path) == fileId;
}

QString gAppFreeLocalName(const QString &path, const std::function<bool(const QString &)> &alsoTaken)
{
    const QFileInfo info(path);
    const QString folder = info.path();
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int counter = 1;; ++counter) {
        // Joined piece by piece: a "%" in a name must not be taken for a placeholder.
        const QString candidate = folder + QLatin1Char('/') + base + QLatin1Char('(') + QString::number(counter)
            + QLatin1Char(')') + suffix;
        if (!gAppPathTaken(candidate) && !(alsoTaken && alsoTaken(candidate)))
            return candidate;
    }
}

bool gAppMoveLocalItem(const QString &source, const QString &alternative, const QString &destination,
                       const QString &rid, QString &fileIdOut)
{
    const QString syncDir = gAppSessionSyncDir(__func__);
    if (syncDir.isEmpty())
        return false;
    UserDatabase database(gAppUserDatabasePathOf(syncDir));
    std::unique_ptr<FSNode> record;
    database.getMetadataByrid(rid, record);
    LocalMover mover(syncDir, database, LocalChangeIgnoreList::installed());

    if (isRecordedObject(source, record.get()))
        return mover.place(source, destination, fileIdOut);
    // Not at its recorded place: missing, replaced by another object, or never recorded.
    if (alternative == destination)
        return true;
    if (isRecordedObject(alternative, record.get()))
        return mover.place(alternative, destination, fileIdOut);
    return true;
}

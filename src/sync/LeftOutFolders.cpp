/*
 * Answers whether a folder, or the folder an item lies in, stays out of the sync, from identities
 * and item paths gathered at load and from looks at the disk made on demand. leftOutFolderOf tries
 * the recorded paths, then its kept answers, then findLeftOutFolderOf, which calls back into it
 * for the parent folder. Kept answers include the null ones, so a folder that changes on disk is
 * judged anew only after another load.
 */
#include "LeftOutFolders.h"

#include "AppPaths.h"
#include "FileStatus.h"
#include "FileSyncLog.h"
#include "ItemPath.h"
#include "SyncNameFilter.h"
#include "UserDatabase.h"

#include <QFile>

// Clears the recorded and synced-again sets too, so calling this overload alone drops what the
// database gave.
void LeftOutFolders::load()
{
    _ownFolders.clear();
    _leftOutFolderByItemPath.clear();
    _recorded.clear();
    _syncedAgain.clear();
    for (const QString &folder : gAppClientOwnFolders()) {
        // Through links: a folder is the client's wherever its path leads.
        const FileStatus status = FileStatus::following(QFile::encodeName(folder));
        if (status.isFolder())
            _ownFolders.insert(identityOf(status));
    }
}

void LeftOutFolders::load(UserDatabase &database)
{
    load();
    for (const UserDatabase::LeftOutFolder &folder : database.leftOutFolders()) {
        if (folder.rejoined) {
            _syncedAgain.insert(folder.rid);
            continue;
        }
        const QString itemPath = database.getItemPathByRid(folder.rid);
        // An empty path must not get in: with the separator added, it would match each item path
        // that starts with a backslash.
        if (!itemPath.isEmpty() && itemPath != QLatin1String("\\"))
            _recorded << itemPath;
    }
}

QString LeftOutFolders::reasonFor(const QByteArray &nativePath, const FileStatus &status) const
{
    if (!status.isFolder())
        return QString();
    if (_ownFolders.count(identityOf(status)))
        return FileSyncLog::clientOwnFolderNote();
    // One status read for the folders that hold no ".vek" at all, which are nearly all.
    if (FileStatus::of(nativePath + "/.vek").isFolder() && gAppHoldsSyncHiddenDir(QFile::decodeName(nativePath)))
        return FileSyncLog::otherSyncFolderNote();
    return QString();
}

QString LeftOutFolders::leftOutFolderOf(const QString &syncDir, const QString &itemPath) const
{
    for (const QString &recorded : _recorded) {
        // The added separator keeps "\a" from covering "\ab" while it still covers "\a\b".
        if (itemPath == recorded || itemPath.startsWith(recorded + QLatin1Char('\\')))
            return recorded;
    }
    auto known = _leftOutFolderByItemPath.constFind(itemPath);
    // The search may insert answers for the folders above into this same hash, so the iterator is
    // taken from the insert that comes after it.
    if (known == _leftOutFolderByItemPath.constEnd())
        known = _leftOutFolderByItemPath.insert(itemPath, findLeftOutFolderOf(syncDir, itemPath));
    return *known;
}

QString LeftOutFolders::findLeftOutFolderOf(const QString &syncDir, const QString &itemPath) const
{
    // From the top down: the folders above are asked (and kept) first.
    const int separator = itemPath.lastIndexOf(QLatin1Char('\\'));
    if (separator < 0 || itemPath.size() == 1)
        return QString();
    // For "\a\b" the separator is at 2 and "\a" is asked first; for "\a" it is at 0 and the climb
    // ends.
    if (separator > 0) {
        const QString above = leftOutFolderOf(syncDir, itemPath.left(separator));
        if (!above.isNull())
            return above;
    }
    const QString path = gAppLocalPathFromItem(syncDir, itemPath);
    if (path.isEmpty())
        return QString();
    const QByteArray nativePath = QFile::encodeName(path);
    const FileStatus status = FileStatus::of(nativePath);
    if (!status.isFolder())
        return QString();
    if (gAppIsHiddenFolderName(itemPath.mid(separator + 1)) || !reasonFor(nativePath, status).isNull())
        return itemPath;
    return QString();
}

LeftOutFolders::Identity LeftOutFolders::identityOf(const FileStatus &status)
{
    // Inode numbers repeat across devices, so the device numbers belong to the key.
    return {status.info().stx_dev_major, status.info().stx_dev_minor, status.info().stx_ino};
}

// The sync disk: the journal of changes with revisions per user, and the item changes
// (rename, move, removal) that the sync clients and the admin path make.

#include "DevServerStore.h"

#include "ItemName.h"
#include "SqlStatement.h"

#include <QDateTime>
#include <QFile>
#include <QSet>

#include <sqlite3.h>

namespace {

// The key pairs user and revision, so two users can each have a revision 1. CREATE TABLE carries
// no IF NOT EXISTS, so the script fails on a database that already holds the table, and
// startSyncJournal then returns false.
const char *const kJournalSchema = R"SQL(
CREATE TABLE sync_change (
  user_id INTEGER NOT NULL,
  revision INTEGER NOT NULL,
  kind TEXT NOT NULL,
  item_id INTEGER NOT NULL,
  action TEXT NOT NULL,
  PRIMARY KEY (user_id, revision));
CREATE INDEX sync_change_item ON sync_change (kind, item_id);
)SQL";

// These two words are stored in the kind column. syncChangesSince compares with "folder" and takes
// any other text for a file, so changing a word here would misread the rows already written.
QString kindText(bool isFolder)
{
    return isFolder ? QStringLiteral("folder") : QStringLiteral("file");
}

} // namespace

// Disks of a data folder kept from before the journal get one "add" per item, so that a
// client starting from revision 0 learns what is there.
bool DevServerStore::startSyncJournal()
{
    if (!execScript(kJournalSchema))
        return false;
    // The users are read into a list first, so that the SELECT is finished before journal() starts
    // to write.
    QList<QPair<qint64, qint64>> disks; // user, root folder
    {
        SqlStatement q(_statements, "SELECT id, sync_disk_id FROM user WHERE sync_disk_id > 0");
        while (q.next())
            disks.append({q.integer(0), q.integer(1)});
    }
    for (const auto &disk : qAsConst(disks)) {
        // The walk goes level by level, and the list grows while it is read, hence the index
        // instead of an iterator. With root 5 holding folders 7 and 8 and file 3, an empty journal
        // gets 7, 8 and 3 as revisions 1 to 3, then the content of 7. A folder is thus announced
        // before what lies in it, and the root itself gets no row.
        QList<qint64> folders{disk.second};
        for (int i = 0; i < folders.size(); ++i) {
            for (const DevSyncItem &child : syncChildren(folders.at(i))) {
                if (!journal(folders.at(i), child.isFolder, child.id, QStringLiteral("add")))
                    return false;
                if (child.isFolder)
                    folders.append(child.id);
            }
        }
    }
    return true;
}

// Climbs the parent links to the topmost folder and looks for the user whose sync disk that is.
// The result is 0 when a folder on the way is missing or the top is nobody's sync disk.
qint64 DevServerStore::syncDiskOwnerOf(qint64 folderId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Parent links that form a loop would keep the climb going forever; it stops at the first
    // folder met twice.
    QSet<qint64> seen;
    qint64 current = folderId;
    while (current > 0 && !seen.contains(current)) {
        seen.insert(current);
        const DevFolder step = folder(current);
        if (!step.isValid())
            return 0;
        // Leaves current at the root, which the query below needs, instead of stepping on to 0.
        if (step.parentId == 0)
            break;
        current = step.parentId;
    }
    // With folderId 0 the climb never starts and current stays 0. The second condition keeps that
    // from matching a user whose sync_disk_id is 0.
    SqlStatement q(_statements, "SELECT id FROM user WHERE sync_disk_id = ?1 AND sync_disk_id > 0");
    q.bind(1, current);
    return q.next() ? q.integer(0) : 0;
}

// Wants the folder the item lies in, not the item, because the owner is found by climbing from
// there. An item outside the sync disks counts as success, so callers need not tell the two cases
// apart.
bool DevServerStore::journal(qint64 folderId, bool isFolder, qint64 itemId, const QString &action)
{
    const qint64 userId = syncDiskOwnerOf(folderId);
    if (userId == 0)
        return true; // not on a sync disk
    // The next revision is worked out inside the INSERT: a user without rows gets 0 + 1 = 1, one
    // whose highest is 7 gets 8. Deleting a user's newest row would hand its number out a second
    // time.
    SqlStatement q(_statements, "INSERT INTO sync_change (user_id, revision, kind, item_id, action)"
                        " VALUES (?1, (SELECT COALESCE(MAX(revision), 0) + 1 FROM sync_change WHERE user_id = ?1),"
                        " ?2, ?3, ?4)");
    q.bind(1, userId).bind(2, kindText(isFolder)).bind(3, itemId).bind(4, action);
    return q.exec();
}

// The highest revision given out, or 0 for a user without any change, which is also the value that
// makes syncChangesSince return the whole journal.
qint64 DevServerStore::syncRevision(qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT COALESCE(MAX(revision), 0) FROM sync_change WHERE user_id = ?1");
    q.bind(1, userId);
    return q.next() ? q.integer(0) : 0;
}

QList<DevSyncChange> DevServerStore::syncChangesSince(qint64 userId, qint64 revision)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The bound is exclusive: a client that has seen revision 5 gets 6 and up. An item changed
    // three times since then appears three times, in the order of the changes.
    SqlStatement q(_statements, "SELECT revision, kind, item_id, action FROM sync_change"
                        " WHERE user_id = ?1 AND revision > ?2 ORDER BY revision");
    q.bind(1, userId).bind(2, revision);
    QList<DevSyncChange> changes;
    while (q.next()) {
        DevSyncChange change;
        change.revision = q.integer(0);
        change.isFolder = q.text(1) == QLatin1String("folder");
        change.itemId = q.integer(2);
        change.action = q.text(3);
        changes.append(change);
    }
    return changes;
}

namespace {

// readItem fetches columns by position, so this list and the one for files must keep the same
// order. The constants stand where a folder has no size, version or md5.
const char *const kFolderItem = "SELECT id, parent_id, name, 0, 0, '', create_time FROM folder";
// Files whose first upload is under way have no version yet and are not shown.
const char *const kFileItem = "SELECT id, folder_id, name, size, file_version, md5, create_time FROM file";

// Reads the row the statement stands on, so next() must have returned true before.
DevSyncItem readItem(const SqlStatement &q, bool isFolder)
{
    DevSyncItem item;
    item.isFolder = isFolder;
    item.id = q.integer(0);
    item.parentId = q.integer(1);
    item.name = q.text(2);
    item.size = q.integer(3);
    item.version = int(q.integer(4));
    item.md5 = q.text(5);
    item.createTime = q.text(6);
    return item;
}

} // namespace

DevSyncItem DevServerStore::syncItem(bool isFolder, qint64 id)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(isFolder ? kFolderItem : kFileItem)
                           + (isFolder ? " WHERE id = ?1" : " WHERE id = ?1 AND file_version > 0");
    SqlStatement q(_statements, sql.constData());
    q.bind(1, id);
    // An id that is gone, or a file without a version, yields an item with id 0, for which
    // isValid() is false.
    return q.next() ? readItem(q, isFolder) : DevSyncItem();
}

// Looks up the present state of what was journalled after the revision, one entry per item however
// often it changed. A deleted item has a journal row but no entry here. Folders and files are
// asked for separately because their ids come from different tables and may coincide.
QHash<qint64, DevSyncItem> DevServerStore::syncItemsChangedSince(qint64 userId, qint64 revision, bool isFolder)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(isFolder ? kFolderItem : kFileItem)
                           + (isFolder ? " WHERE id IN" : " WHERE file_version > 0 AND id IN")
                           + " (SELECT item_id FROM sync_change WHERE user_id = ?1 AND revision > ?2 AND kind = ?3)";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, userId).bind(2, revision).bind(3, kindText(isFolder));
    QHash<qint64, DevSyncItem> items;
    while (q.next()) {
        const DevSyncItem item = readItem(q, isFolder);
        items.insert(item.id, item);
    }
    return items;
}

QList<DevSyncItem> DevServerStore::syncChildren(qint64 folderId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    QList<DevSyncItem> children;
    // Direct children only, folders before files and each group by id; startSyncJournal does the
    // descent itself.
    const QByteArray folders = QByteArray(kFolderItem) + " WHERE parent_id = ?1 ORDER BY id";
    SqlStatement q(_statements, folders.constData());
    q.bind(1, folderId);
    while (q.next())
        children.append(readItem(q, true));
    const QByteArray files = QByteArray(kFileItem) + " WHERE folder_id = ?1 AND file_version > 0 ORDER BY id";
    SqlStatement f(_statements, files.constData());
    f.bind(1, folderId);
    while (f.next())
        children.append(readItem(f, false));
    return children;
}

bool DevServerStore::updateFolder(qint64 folderId, qint64 parentId, const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return transaction([&] {
        // A disk's root has parent 0, so it matches no row here and can be neither renamed nor
        // moved.
        SqlStatement q(_statements, "UPDATE folder SET parent_id = ?1, name = ?2 WHERE id = ?3 AND parent_id > 0");
        q.bind(1, parentId).bind(2, name).bind(3, folderId);
        // The order counts: sqlite3_changes tells of the latest write, so it has to be read before
        // journal() inserts its row. An unknown folder gives 0 changed rows and therefore false.
        return q.exec() && sqlite3_changes(_db) == 1 && journal(parentId, true, folderId, QStringLiteral("update"));
    });
}

bool DevServerStore::updateFile(qint64 fileId, qint64 folderId, const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return transaction([&] {
        // The extension is taken from the new name in the same statement, so ext_type cannot lag
        // behind a rename.
        SqlStatement q(_statements, "UPDATE file SET folder_id = ?1, name = ?2, ext_type = ?3 WHERE id = ?4");
        q.bind(1, folderId).bind(2, name).bind(3, ItemName::split(name).extension).bind(4, fileId);
        return q.exec() && sqlite3_changes(_db) == 1 && journal(folderId, false, fileId, QStringLiteral("update"));
    });
}

bool DevServerStore::removeFile(qint64 fileId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Read before anything is deleted, because the folder and version are needed for the journal
    // entry.
    const DevFile gone = file(fileId);
    if (!gone.isValid())
        return false;
    // Collected beforehand so that no SELECT is still running on the upload table while
    // removeUpload works on it.
    QList<qint64> uploads;
    {
        SqlStatement q(_statements, "SELECT id FROM upload WHERE file_id = ?1");
        q.bind(1, fileId);
        while (q.next())
            uploads.append(q.integer(0));
    }
    return transaction([&] {
        // Journalled first: the owner is found through the folder, which stays.
        if (gone.version > 0 && !journal(gone.folderId, false, fileId, QStringLiteral("delete")))
            return false;
        for (const qint64 upload : qAsConst(uploads)) {
            if (!removeUpload(upload))
                return false;
        }
        SqlStatement versions(_statements, "DELETE FROM file_version WHERE file_id = ?1");
        versions.bind(1, fileId);
        SqlStatement row(_statements, "DELETE FROM file WHERE id = ?1");
        row.bind(1, fileId);
        return versions.exec() && row.exec();
    });
}

// Removes a folder with everything beneath it but journals a single "delete" for the top one; the
// items inside get no entries of their own.
bool DevServerStore::removeFolder(qint64 folderId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const DevFolder top = folder(folderId);
    if (!top.isValid() || top.parentId == 0)
        return false; // a disk's root stays
    return transaction([&] {
        if (!journal(top.parentId, true, folderId, QStringLiteral("delete")))
            return false;
        // Gathers the subtree level by level, so a parent stands before its children. If 4 holds 5
        // and 6, and 5 holds 9, the list is 4, 5, 6, 9 and the loop below deletes 9, 6, 5, 4.
        QList<qint64> folders{folderId};
        for (int i = 0; i < folders.size(); ++i) {
            SqlStatement q(_statements, "SELECT id FROM folder WHERE parent_id = ?1");
            q.bind(1, folders.at(i));
            while (q.next())
                folders.append(q.integer(0));
        }
        // Children first, so that no row is left under a parent that is gone.
        for (int i = folders.size() - 1; i >= 0; --i) {
            QList<qint64> files;
            {
                SqlStatement q(_statements, "SELECT id FROM file WHERE folder_id = ?1");
                q.bind(1, folders.at(i));
                while (q.next())
                    files.append(q.integer(0));
            }
            for (const qint64 fileId : qAsConst(files)) {
                // The blocks are found through the upload rows, so they must go first; with the
                // uploads already deleted the subquery would find none and the blocks would stay.
                SqlStatement uploads(_statements, "DELETE FROM upload_block WHERE upload_id IN"
                                          " (SELECT id FROM upload WHERE file_id = ?1)");
                uploads.bind(1, fileId);
                SqlStatement upload(_statements, "DELETE FROM upload WHERE file_id = ?1");
                upload.bind(1, fileId);
                SqlStatement versions(_statements, "DELETE FROM file_version WHERE file_id = ?1");
                versions.bind(1, fileId);
                SqlStatement row(_statements, "DELETE FROM file WHERE id = ?1");
                row.bind(1, fileId);
                if (!uploads.exec() || !upload.exec() || !versions.exec() || !row.exec())
                    return false;
            }
            SqlStatement row(_statements, "DELETE FROM folder WHERE id = ?1");
            row.bind(1, folders.at(i));
            if (!row.exec())
                return false;
        }
        return true;
    });
}

// Stores the bytes first, since the md5 that comes back is what the new version is recorded with.
// 0 means the file is unknown or the content could not be stored.
int DevServerStore::addFileContent(qint64 fileId, const QByteArray &content)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    QString md5;
    if (!file(fileId).isValid() || !storeContent(content, &md5))
        return 0;
    return addFileVersion(fileId, content.size(), md5);
}

bool DevServerStore::setItemTime(bool isFolder, qint64 id, const QString &createTime)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return transaction([&] {
        SqlStatement q(_statements, isFolder ? "UPDATE folder SET create_time = ?1 WHERE id = ?2 AND parent_id > 0"
                                     : "UPDATE file SET create_time = ?1 WHERE id = ?2");
        q.bind(1, createTime).bind(2, id);
        if (!q.exec() || sqlite3_changes(_db) != 1)
            return false;
        // Looked up only after the update has shown that the row exists; the change is journalled
        // under its folder.
        const qint64 parent = isFolder ? folder(id).parentId : file(id).folderId;
        return journal(parent, isFolder, id, QStringLiteral("update"));
    });
}

qint64 DevServerStore::usedSpace(qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Counts the size in the file row, so earlier versions add nothing, nor does a file whose
    // first upload is unfinished. SUM over no rows is NULL, which COALESCE turns into 0.
    SqlStatement q(_statements, "SELECT COALESCE(SUM(f.size), 0) FROM file f JOIN folder d ON d.id = f.folder_id"
                        " WHERE d.owner_id = ?1 AND f.file_version > 0");
    q.bind(1, userId);
    return q.next() ? q.integer(0) : 0;
}

// The cloud-disk page's view of the disks: listings with who made and changed each item,
// copies between disks, and the recycle bins.

#include "DevServerStore.h"

#include "ItemName.h"
#include "SqlStatement.h"

#include "JsonAdapter.h"

#include <QSet>

#include <sqlite3.h>

namespace {

// Recycle entries keep the rows of what they hold as JSON, so that a restore brings back the
// same ids, names, versions and times.
const char *const kRecycleSchema = R"SQL(
CREATE TABLE IF NOT EXISTS recycle_item (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  disk_id INTEGER NOT NULL,
  is_folder INTEGER NOT NULL,
  item_id INTEGER NOT NULL,
  parent_id INTEGER NOT NULL,
  folder_path TEXT NOT NULL,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  creator_id INTEGER NOT NULL,
  editor_id INTEGER NOT NULL,
  create_time TEXT NOT NULL,
  update_time TEXT NOT NULL,
  delete_time TEXT NOT NULL,
  deleted_by INTEGER NOT NULL,
  payload TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS recycle_of_disk ON recycle_item (disk_id);
)SQL";

// Items kept from before were made and last changed by the owner of their disk (0, read as
// nobody, on a circle's disk), at the time they were made.
const char *const kFillRecords = R"SQL(
UPDATE folder SET creator_id = owner_id WHERE creator_id = 0;
UPDATE folder SET update_time = create_time WHERE update_time = '';
UPDATE file SET creator_id = (SELECT owner_id FROM folder WHERE folder.id = file.folder_id) WHERE creator_id = 0;
UPDATE file SET editor_id = creator_id WHERE editor_id = 0;
UPDATE file SET update_time = create_time WHERE update_time = '';
)SQL";

// The columns stand in the order readEntry() reads, the same as in kEntryFiles. A folder has no
// size, version or MD5, so constants fill those places, and creator_id is selected twice because
// the folder table records no separate editor. Rows with an empty update_time show their
// create_time; addSubfolder() leaves it empty, for one.
const char *const kEntryFolders =
    "SELECT id, parent_id, name, 0, 0, '', creator_id, creator_id, create_time,"
    " CASE WHEN update_time = '' THEN create_time ELSE update_time END FROM folder ";
// Files have their own size, version, MD5 and editor in the same ten places. Files still at
// version 0 are not filtered out here: the WHERE clause that follows decides that.
const char *const kEntryFiles =
    "SELECT id, folder_id, name, size, file_version, md5, creator_id, editor_id, create_time,"
    " CASE WHEN update_time = '' THEN create_time ELSE update_time END FROM file ";

// Listing pages go on after the entry sent last, by its id, which may be gone by then: its
// kind says where it stood. Every removal of a row records it, whatever path removes it.
const char *const kRemovedItemsSchema = R"SQL(
CREATE TABLE IF NOT EXISTS removed_item (
  id INTEGER PRIMARY KEY,
  is_folder INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS folder_removed AFTER DELETE ON folder BEGIN
  INSERT OR REPLACE INTO removed_item (id, is_folder) VALUES (OLD.id, 1);
END;
CREATE TRIGGER IF NOT EXISTS file_removed AFTER DELETE ON file BEGIN
  INSERT OR REPLACE INTO removed_item (id, is_folder) VALUES (OLD.id, 0);
END;
)SQL";

// Reads the current row without stepping the query, so next() must have returned true first.
// isFolder comes from the caller because neither query selects it.
DevDiskEntry readEntry(const SqlStatement &q, bool isFolder)
{
    DevDiskEntry entry;
    entry.isFolder = isFolder;
    entry.id = q.integer(0);
    entry.parentId = q.integer(1);
    entry.name = q.text(2);
    entry.size = q.integer(3);
    entry.version = int(q.integer(4));
    entry.md5 = q.text(5);
    entry.creatorId = q.integer(6);
    entry.editorId = q.integer(7);
    entry.created = q.text(8);
    entry.updated = q.text(9);
    return entry;
}

// Leaves out payload, which can hold a whole folder tree as JSON: restoreFromBin() fetches it
// separately. A column added here must not shift the positions 0 to 13 that readBinEntry() uses.
const char *const kBinColumns =
    "SELECT id, disk_id, is_folder, item_id, parent_id, folder_path, name, size, creator_id, editor_id,"
    " create_time, update_time, delete_time, deleted_by FROM recycle_item ";

// Needs a row already stepped to, like readEntry().
DevBinEntry readBinEntry(const SqlStatement &q)
{
    DevBinEntry entry;
    entry.id = q.integer(0);
    entry.diskId = q.integer(1);
    entry.isFolder = q.integer(2) != 0;
    entry.itemId = q.integer(3);
    entry.parentId = q.integer(4);
    entry.folderPath = q.text(5);
    entry.name = q.text(6);
    entry.size = q.integer(7);
    entry.creatorId = q.integer(8);
    entry.editorId = q.integer(9);
    entry.created = q.text(10);
    entry.updated = q.text(11);
    entry.deleted = q.text(12);
    entry.deletedBy = q.integer(13);
    return entry;
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

// Makes a schema step repeatable: SQLite's ADD COLUMN has no IF NOT EXISTS, so the column is
// looked up first, and one that is already there counts as success. Table and column names cannot
// be bound as parameters, so they are joined into the SQL text and have to be fixed names from the
// code.
bool DevServerStore::addColumnIfMissing(const char *table, const char *column, const char *declaration)
{
    const QByteArray probe = QByteArray("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = '" + column + "'";
    {
        // The inner block ends this probe before ALTER TABLE changes the table it asked about.
        SqlStatement q(_statements, probe.constData());
        if (q.next())
            return true;
        // No row means either that the column is missing or that the query failed. ok() tells the
        // two apart, and a failed probe must not lead on to the ALTER.
        if (!q.ok())
            return false;
    }
    const QByteArray alter = QByteArray("ALTER TABLE ") + table + " ADD COLUMN " + column + ' ' + declaration;
    return execScript(alter.constData());
}

// Written so that it may run again over its own result: a test takes a data folder back to
// an older schema by hand, and what this step made is still there then.
bool DevServerStore::addDiskRecords()
{
    // The chain stops at the first step that fails. The columns must come before kFillRecords,
    // which reads and sets them; inside that script a file's creator is filled before its editor,
    // which is copied from it. The fills touch just the rows still at 0 or '', so a second run
    // leaves recorded makers and times alone.
    return addColumnIfMissing("circle", "type", "INTEGER NOT NULL DEFAULT 0")
        && addColumnIfMissing("circle_member", "rights", "TEXT NOT NULL DEFAULT ''")
        && addColumnIfMissing("folder", "creator_id", "INTEGER NOT NULL DEFAULT 0")
        && addColumnIfMissing("folder", "update_time", "TEXT NOT NULL DEFAULT ''")
        && addColumnIfMissing("file", "creator_id", "INTEGER NOT NULL DEFAULT 0")
        && addColumnIfMissing("file", "editor_id", "INTEGER NOT NULL DEFAULT 0")
        && addColumnIfMissing("file", "update_time", "TEXT NOT NULL DEFAULT ''") && execScript(kRecycleSchema)
        && execScript(kFillRecords);
}

// Idempotent as well (IF NOT EXISTS throughout).
bool DevServerStore::rememberRemovedItemKinds()
{
    return execScript(kRemovedItemsSchema);
}

// Folders made on a user's own disk after the records above were filled named nobody as
// their maker, and so did their entries in the bin: their owner made them.
bool DevServerStore::fillFolderCreators()
{
    // disk_id in the bin is the id of the disk's top folder, so that row names the owner. COALESCE
    // gives 0 when the top is gone, since creator_id may not be NULL. The payload JSON is not
    // changed here; insertPayload() makes the same correction when a folder is restored.
    return execScript("UPDATE folder SET creator_id = owner_id WHERE creator_id = 0;"
                      "UPDATE recycle_item SET creator_id = COALESCE("
                      " (SELECT owner_id FROM folder WHERE folder.id = recycle_item.disk_id), 0)"
                      " WHERE creator_id = 0 AND is_folder = 1;");
}

// Lists the direct children of one folder, folders first and then files, each group by id. A
// folder that is empty or does not exist gives an empty list.
QList<DevDiskEntry> DevServerStore::diskEntries(qint64 folderId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    QList<DevDiskEntry> entries;
    const QByteArray folders = QByteArray(kEntryFolders) + "WHERE parent_id = ?1 ORDER BY id";
    SqlStatement q(_statements, folders.constData());
    q.bind(1, folderId);
    while (q.next())
        entries.append(readEntry(q, true));
    // Version 0 marks a file made by createFile() that has no content yet; it stays out of the
    // listing until addFileVersion() gives it one.
    const QByteArray files = QByteArray(kEntryFiles) + "WHERE folder_id = ?1 AND file_version > 0 ORDER BY id";
    SqlStatement f(_statements, files.constData());
    f.bind(1, folderId);
    while (f.next())
        entries.append(readEntry(f, false));
    return entries;
}

// Gives a default entry when there is no such item. Files at version 0 are found too, unlike in
// diskEntries(): moveToBin() needs to see them to drop uploads that never completed.
DevDiskEntry DevServerStore::diskEntry(bool isFolder, qint64 id)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(isFolder ? kEntryFolders : kEntryFiles) + "WHERE id = ?1";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, id);
    return q.next() ? readEntry(q, isFolder) : DevDiskEntry();
}

// Tells whether an id stands for a folder or a file, even after the row was deleted, because the
// triggers in kRemovedItemsSchema keep its kind. No value means that none of the three tables
// knows the id.
std::optional<bool> DevServerStore::isFolderId(qint64 id)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // A restored item is back in its table with its old id: the live rows come first.
    for (const char *sql : {"SELECT 1 FROM folder WHERE id = ?1", "SELECT 0 FROM file WHERE id = ?1",
                            "SELECT is_folder FROM removed_item WHERE id = ?1"}) {
        SqlStatement q(_statements, sql);
        q.bind(1, id);
        // The first two queries select their answer as a constant, 1 or 0, so one test reads all
        // three.
        if (q.next())
            return q.integer(0) != 0;
    }
    return std::nullopt;
}

// Climbs the parent links up to the folder with parent_id 0 and returns its id; a top folder gives
// itself. The result is 0 when the chain breaks at a missing folder or comes back to one already
// seen. restoreFromBin() relies on that 0 to notice that a folder is gone.
qint64 DevServerStore::diskRootOf(qint64 folderId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    QSet<qint64> seen;
    for (DevFolder step = folder(folderId); step.isValid() && !seen.contains(step.id); step = folder(step.parentId)) {
        if (step.parentId == 0)
            return step.id;
        // Without this record a loop in the parent links would keep the climb going for ever, with
        // the mutex held.
        seen.insert(step.id);
    }
    return 0;
}

// Builds the path below the disk's top, whose own name is left out. For folder B in A in the top,
// the climb collects B, then puts A before it, which gives "/A/B". The top itself gives "/", and
// so does a folder that does not exist.
QString DevServerStore::folderPath(qint64 folderId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    QStringList names;
    QSet<qint64> seen;
    for (DevFolder step = folder(folderId); step.isValid() && step.parentId != 0 && !seen.contains(step.id);
         step = folder(step.parentId)) {
        seen.insert(step.id);
        names.prepend(step.name);
    }
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}

// Stamps the item with the current time and the user who changed it. With made set the user
// becomes its creator too; otherwise the creator stays. Folders have no editor column, so for them
// userId matters just when made is set.
bool DevServerStore::setItemEditor(bool isFolder, qint64 id, qint64 userId, bool made)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements,
                   isFolder ? "UPDATE folder SET update_time = ?1, creator_id = CASE WHEN ?3 THEN ?2 ELSE creator_id END"
                              " WHERE id = ?4"
                            : "UPDATE file SET update_time = ?1, editor_id = ?2,"
                              " creator_id = CASE WHEN ?3 THEN ?2 ELSE creator_id END WHERE id = ?4");
    q.bind(1, now()).bind(2, userId).bind(3, qint64(made ? 1 : 0)).bind(4, id);
    // An UPDATE that matches no row still succeeds as SQL, so the count of changed rows is what
    // reports an unknown id.
    return q.exec() && sqlite3_changes(_db) == 1;
}

// Sets a given time in place of now() and leaves creator and editor alone.
bool DevServerStore::setItemUpdateTime(bool isFolder, qint64 id, const QString &updateTime)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, isFolder ? "UPDATE folder SET update_time = ?1 WHERE id = ?2"
                                         : "UPDATE file SET update_time = ?1 WHERE id = ?2");
    q.bind(1, updateTime).bind(2, id);
    return q.exec() && sqlite3_changes(_db) == 1;
}

// Gives the name itself when it is free in the folder, otherwise the first free numbered form.
// Nothing is reserved, so the caller must hold the mutex from this call until its row is inserted.
QString DevServerStore::freeName(qint64 folderId, const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    QString candidate = name;
    // Folders and files share one set of names here. The number is put on the original name each
    // time, not on the last candidate, so numbers do not pile up.
    for (int n = 1; childFolder(folderId, candidate).isValid() || fileInFolder(folderId, candidate).isValid(); ++n)
        candidate = ItemName::numbered(name, n);
    return candidate;
}

// Copies the current version and no bytes: contents are kept by MD5, so the copy's version row
// simply names the same MD5 and size. A source at version 7 gives a copy at version 1. Returns 0
// when the source is missing or has no version yet. Whether the name is free is left to the
// caller.
qint64 DevServerStore::copyFile(qint64 fileId, qint64 targetFolderId, const QString &name, qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const DevFile source = file(fileId);
    if (!source.isValid() || source.version == 0)
        return 0;
    qint64 copyId = 0;
    // The file row and its version are made together or not at all. copyFolder() calls this inside
    // its own transaction, so transaction() has to allow nesting.
    const bool done = transaction([&] {
        copyId = createFile(targetFolderId, name);
        // The copy's first version is made by the one who copies.
        return copyId != 0 && addFileVersion(copyId, source.size, source.md5, userId) != 0;
    });
    return done ? copyId : 0;
}

// Works in two passes: the folders first, noting which copy belongs to which source, then the
// files, placed through that map. One transaction covers both, so a failure half way leaves no
// partial copy. Returns the id of the top copy, or 0.
qint64 DevServerStore::copyFolder(qint64 folderId, qint64 targetFolderId, const QString &name, qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Read in full before the first insert, so copying a folder into one of its own subfolders
    // does not go on to copy the copies.
    const QList<DevFolder> tree = folderTree(folderId);
    if (tree.isEmpty())
        return 0;
    qint64 topId = 0;
    const bool done = transaction([&] {
        QHash<qint64, qint64> copyOf; // source folder -> its copy
        for (const DevFolder &source : tree) {
            const bool top = source.id == folderId;
            // folderTree() puts parents before children, so the parent's copy is already in the
            // map. If folder 10 was copied as 50, its child 11 is made under copyOf[10], which is
            // 50.
            const qint64 parent = top ? targetFolderId : copyOf.value(source.parentId);
            const qint64 made = addSubfolder(parent, top ? name : source.name);
            // addSubfolder() names the disk's owner as maker; this puts the user who copies in
            // that place.
            if (made == 0 || !setItemEditor(true, made, userId, true))
                return false;
            copyOf.insert(source.id, made);
            if (top)
                topId = made;
        }
        // The list is complete before the first copyFile() call, when the new folders are still
        // empty, so the loop does not meet its own copies even if the target lies inside the
        // source.
        for (const DevFile &source : filesBelow(folderId)) {
            if (copyFile(source.id, copyOf.value(source.folderId), source.name, userId) == 0)
                return false;
        }
        return true;
    });
    return done ? topId : 0;
}

// Gathers the rows of the item and of what lies below it, for insertPayload() to put back. It
// takes no lock itself: moveToBin() holds the mutex. The key names are shared with
// insertPayload(), and entries already in the bin were written with them, so renaming one would
// break their restore.
QVariantMap DevServerStore::binPayload(bool isFolder, qint64 id)
{
    QVariantList folders;
    QVariantList files;
    auto addFile = [&](const DevDiskEntry &entry) {
        QVariantList versions;
        // The whole history is kept with its version numbers, not just the current version. The
        // contents are not in the payload, just their MD5s.
        SqlStatement v(_statements, "SELECT version, size, md5, create_time FROM file_version WHERE file_id = ?1 ORDER BY version");
        v.bind(1, entry.id);
        while (v.next()) {
            versions.append(QVariantMap{{key("version"), v.integer(0)}, {key("size"), v.integer(1)},
                                        {key("md5"), v.text(2)}, {key("create_time"), v.text(3)}});
        }
        files.append(QVariantMap{{key("id"), entry.id}, {key("folder_id"), entry.parentId}, {key("name"), entry.name},
                                 {key("size"), entry.size}, {key("file_version"), entry.version},
                                 {key("md5"), entry.md5}, {key("creator_id"), entry.creatorId},
                                 {key("editor_id"), entry.editorId}, {key("create_time"), entry.created},
                                 {key("update_time"), entry.updated}, {key("versions"), versions}});
    };
    if (!isFolder) {
        // For a single file the folder list stays empty, by which insertPayload() knows that the
        // file is the top item.
        addFile(diskEntry(false, id));
    } else {
        for (const DevFolder &folder : folderTree(id)) { // parents first
            // DevFolder carries owner and circle but neither creator nor update time, so each
            // folder is read in both forms.
            const DevDiskEntry entry = diskEntry(true, folder.id);
            folders.append(QVariantMap{{key("id"), folder.id}, {key("owner_id"), folder.ownerId},
                                       {key("parent_id"), folder.parentId}, {key("name"), folder.name},
                                       {key("circle_id"), folder.circleId}, {key("creator_id"), entry.creatorId},
                                       {key("create_time"), entry.created}, {key("update_time"), entry.updated}});
        }
        for (const DevFile &file : filesBelow(id))
            addFile(diskEntry(false, file.id));
    }
    return {{key("folders"), folders}, {key("files"), files}};
}

// Writes the bin entry and removes the live rows in one transaction, so a failed removal takes the
// entry back too. Returns the entry's id. A result of 0 covers failure, an unknown item and a
// disk's top, but also an incomplete upload that was dropped, so it does not prove that the item
// is still there.
qint64 DevServerStore::moveToBin(bool isFolder, qint64 id, qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const DevDiskEntry item = diskEntry(isFolder, id);
    if (!item.isValid() || (isFolder && item.parentId == 0))
        return 0; // a disk's top stays
    if (!isFolder && item.version == 0) {
        removeFile(id); // an upload that never completed: nothing to keep
        return 0;
    }
    qint64 entryId = 0;
    const bool done = transaction([&] {
        // Has to come before the removal, which deletes the rows it reads.
        const QVariantMap payload = binPayload(isFolder, id);
        qint64 size = 0;
        // Adds up the current sizes; older versions are in the payload but do not count. Files of
        // 300 and 200 bytes below a folder give 500.
        for (const QVariant &file : payload.value(key("files")).toList())
            size += file.toMap().value(key("size")).toLongLong();
        SqlStatement q(_statements,
                       "INSERT INTO recycle_item (disk_id, is_folder, item_id, parent_id, folder_path, name, size,"
                       " creator_id, editor_id, create_time, update_time, delete_time, deleted_by, payload)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
        // Disk and path are those of the parent, since they say where to put the item back. For an
        // item right below the top the path is "/".
        q.bind(1, diskRootOf(item.parentId)).bind(2, qint64(isFolder ? 1 : 0)).bind(3, id).bind(4, item.parentId);
        q.bind(5, folderPath(item.parentId)).bind(6, item.name).bind(7, size).bind(8, item.creatorId);
        q.bind(9, item.editorId).bind(10, item.created).bind(11, item.updated).bind(12, now()).bind(13, userId);
        q.bind(14, QString::fromUtf8(gAppJsonSerialize(payload)));
        if (!q.exec())
            return false;
        // Asked right after the INSERT, because a later insert on the same connection would change
        // the answer.
        entryId = lastInsertId();
        return isFolder ? removeFolder(id) : removeFile(id);
    });
    return done ? entryId : 0;
}

// Entry ids rise with each deletion, so the order by id puts the oldest deletion first.
QList<DevBinEntry> DevServerStore::binEntries(qint64 diskId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(kBinColumns) + "WHERE disk_id = ?1 ORDER BY id";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, diskId);
    QList<DevBinEntry> entries;
    while (q.next())
        entries.append(readBinEntry(q));
    return entries;
}

DevBinEntry DevServerStore::binEntry(qint64 entryId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(kBinColumns) + "WHERE id = ?1";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, entryId);
    return q.next() ? readBinEntry(q) : DevBinEntry();
}

// Puts the rows from binPayload() back under their old ids. The top item goes under topParentId as
// topName; what lies below keeps its stored parent and name, which still fit because the ids are
// the same. It opens no transaction and takes no lock, so it must run inside the caller's: on
// false, some rows may already be in.
bool DevServerStore::insertPayload(const QVariantMap &payload, qint64 topParentId, const QString &topName)
{
    const QVariantList folders = payload.value(key("folders")).toList();
    const QVariantList files = payload.value(key("files")).toList();
    // The top item is the first folder, or the only file.
    const qint64 topId = folders.isEmpty() ? files.value(0).toMap().value(key("id")).toLongLong()
                                           : folders.first().toMap().value(key("id")).toLongLong();
    for (const QVariant &value : folders) {
        const QVariantMap folder = value.toMap();
        const bool top = folder.value(key("id")).toLongLong() == topId;
        // If folder 20 with child 21 was binned out of folder 5 and comes back into 9, folder 20
        // gets parent 9 and 21 keeps parent 20.
        const qint64 parent = top ? topParentId : folder.value(key("parent_id")).toLongLong();
        SqlStatement q(_statements, "INSERT INTO folder (id, owner_id, parent_id, name, circle_id, create_time, creator_id,"
                                    " update_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        q.bind(1, folder.value(key("id")).toLongLong()).bind(2, folder.value(key("owner_id")).toLongLong());
        q.bind(3, parent).bind(4, top ? topName : folder.value(key("name")).toString());
        q.bind(5, folder.value(key("circle_id")).toLongLong()).bind(6, folder.value(key("create_time")).toString());
        // Folders binned before their maker was recorded were made by their owner.
        const qint64 creator = folder.value(key("creator_id")).toLongLong();
        q.bind(7, creator != 0 ? creator : folder.value(key("owner_id")).toLongLong());
        q.bind(8, folder.value(key("update_time")).toString());
        // Journalled under the parent just used, which for the top item is its new place, and
        // parents before their children.
        if (!q.exec() || !journal(parent, true, folder.value(key("id")).toLongLong(), QStringLiteral("add")))
            return false;
    }
    for (const QVariant &value : files) {
        const QVariantMap file = value.toMap();
        const qint64 id = file.value(key("id")).toLongLong();
        const bool top = id == topId;
        const qint64 folderId = top ? topParentId : file.value(key("folder_id")).toLongLong();
        const QString name = top ? topName : file.value(key("name")).toString();
        SqlStatement q(_statements, "INSERT INTO file (id, folder_id, name, ext_type, size, file_version, md5, create_time,"
                                    " creator_id, editor_id, update_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        // The extension is not in the payload. It is worked out from the name, which may be a new
        // one for a top file.
        q.bind(1, id).bind(2, folderId).bind(3, name).bind(4, ItemName::split(name).extension);
        q.bind(5, file.value(key("size")).toLongLong()).bind(6, file.value(key("file_version")).toLongLong());
        q.bind(7, file.value(key("md5")).toString()).bind(8, file.value(key("create_time")).toString());
        q.bind(9, file.value(key("creator_id")).toLongLong()).bind(10, file.value(key("editor_id")).toLongLong());
        q.bind(11, file.value(key("update_time")).toString());
        if (!q.exec())
            return false;
        // These rows come after the file row, which file_version refers to.
        for (const QVariant &versionValue : file.value(key("versions")).toList()) {
            const QVariantMap version = versionValue.toMap();
            SqlStatement v(_statements, "INSERT INTO file_version (file_id, version, size, md5, create_time)"
                                        " VALUES (?1, ?2, ?3, ?4, ?5)");
            v.bind(1, id).bind(2, version.value(key("version")).toLongLong()).bind(3, version.value(key("size")).toLongLong());
            v.bind(4, version.value(key("md5")).toString()).bind(5, version.value(key("create_time")).toString());
            if (!v.exec())
                return false;
        }
        // One "add" per file, however many versions came back, the same event that a first version
        // gives in addFileVersion().
        if (!journal(folderId, false, id, QStringLiteral("add")))
            return false;
    }
    return true;
}

// Returns the path where the item lies now, which differs from the old one if its folder was moved
// or its name was taken. An empty string means an unknown entry or a failure, and then the
// transaction leaves disk and bin as they were.
QString DevServerStore::restoreFromBin(qint64 entryId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const DevBinEntry entry = binEntry(entryId);
    if (!entry.isValid())
        return QString();
    QString restoredPath;
    const bool done = transaction([&] {
        QString payloadText;
        {
            SqlStatement q(_statements, "SELECT payload FROM recycle_item WHERE id = ?1");
            q.bind(1, entryId);
            if (!q.next())
                return false;
            payloadText = q.text(0);
        }
        // The folder it lay in, wherever it is now on its disk; gone: made again by its path.
        qint64 target = entry.parentId;
        // diskRootOf() gives 0 for a folder that is gone and another top for one now on a
        // different disk; both lead to the stored path.
        if (diskRootOf(target) != entry.diskId) {
            target = entry.diskId;
            for (const QString &name : entry.folderPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                const DevFolder existing = childFolder(target, name);
                // Folders still there are reused. For "/A/B" with A left, A is entered and B is
                // made in it. If a file is now called B, the folder gets a numbered name, since
                // freeName() looks at files too.
                target = existing.isValid() ? existing.id : addSubfolder(target, freeName(target, name));
                if (target == 0)
                    return false;
            }
        }
        // Settled after the target, because a name is free or taken in that one folder.
        const QString name = freeName(target, entry.name);
        if (!insertPayload(gAppJsonParse(payloadText.toUtf8()).toMap(), target, name))
            return false;
        SqlStatement remove(_statements, "DELETE FROM recycle_item WHERE id = ?1");
        remove.bind(1, entryId);
        const QString folder = folderPath(target);
        // The path of the top already ends in a slash; adding another would give "//name".
        restoredPath = folder == QLatin1String("/") ? QString(folder + name) : QString(folder + QLatin1Char('/') + name);
        return remove.exec();
    });
    return done ? restoredPath : QString();
}

// Deletes all the entries or none: an id that is not in the bin undoes the whole call, and so does
// an id given twice, whose second DELETE changes no row. The content files are not touched here.
bool DevServerStore::purgeBinEntries(const QList<qint64> &entryIds)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return transaction([&] {
        for (const qint64 id : entryIds) {
            SqlStatement q(_statements, "DELETE FROM recycle_item WHERE id = ?1");
            q.bind(1, id);
            if (!q.exec() || sqlite3_changes(_db) != 1)
                return false;
        }
        return true;
    });
}

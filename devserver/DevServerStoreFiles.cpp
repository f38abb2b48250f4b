// Files, their versions, their contents (files under the data folder named by MD5) and
// uploads under way.

#include "DevServerStore.h"
#include "DevStoreRows.h"

#include "ItemName.h"
#include "SqlStatement.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>

#include <sqlite3.h>

namespace {

// Meant to run once: nothing here says IF NOT EXISTS, so a second run fails at the first
// statement. The key (file_id, version) keeps version numbers unique within a file, and
// (upload_id, n) is what setBlockUploaded() replaces by. The upload table gets from_sync later, in
// recordUploadKinds().
const char *const kFilesSchema = R"SQL(
ALTER TABLE file ADD COLUMN md5 TEXT NOT NULL DEFAULT '';
CREATE TABLE file_version (
  file_id INTEGER NOT NULL REFERENCES file(id),
  version INTEGER NOT NULL,
  size INTEGER NOT NULL,
  md5 TEXT NOT NULL,
  create_time TEXT NOT NULL,
  PRIMARY KEY (file_id, version));
CREATE TABLE upload (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  folder_id INTEGER NOT NULL,
  file_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  md5 TEXT NOT NULL,
  block_size INTEGER NOT NULL,
  create_time TEXT NOT NULL);
CREATE TABLE upload_block (
  upload_id INTEGER NOT NULL REFERENCES upload(id) ON DELETE CASCADE,
  n INTEGER NOT NULL,
  uploaded INTEGER NOT NULL,
  PRIMARY KEY (upload_id, n));
)SQL";

// The owner is that of the folder the file lies in, so a file without a folder row is not found. A
// WHERE clause that follows must use the aliases, since both tables have an id and a name.
const char *const kFileColumns =
    "SELECT f.id, f.folder_id, d.owner_id, f.name, f.size, f.file_version, f.md5, f.create_time"
    " FROM file f JOIN folder d ON d.id = f.folder_id ";

// Stands in the order readFolder() reads. folderTree() spells out the same columns with an alias
// and must be changed along with it.
const char *const kFolderColumns = "SELECT id, owner_id, parent_id, name, circle_id, create_time FROM folder ";

// toHex() gives 32 lower-case digits, the form isMd5Text() asks for.
QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

DevFile readFile(const SqlStatement &q)
{
    DevFile file;
    file.id = q.integer(0);
    file.folderId = q.integer(1);
    file.ownerId = q.integer(2);
    file.name = q.text(3);
    file.size = q.integer(4);
    file.version = int(q.integer(5));
    file.md5 = q.text(6);
    file.created = q.text(7);
    return file;
}

// The queries in upload() and findUpload() both list their nine columns in this order.
DevUpload readUpload(const SqlStatement &q)
{
    DevUpload upload;
    upload.id = q.integer(0);
    upload.userId = q.integer(1);
    upload.folderId = q.integer(2);
    upload.fileId = q.integer(3);
    upload.name = q.text(4);
    upload.size = q.integer(5);
    upload.md5 = q.text(6);
    upload.blockSize = q.integer(7);
    upload.fromSync = q.integer(8) != 0;
    return upload;
}

// Accepts exactly 32 digits of 0-9 and a-f. The text becomes a file name in contentPath(), so no
// slash or dot may pass, and refusing capitals keeps one content from having two names.
bool isMd5Text(const QString &md5)
{
    if (md5.size() != 32)
        return false;
    for (const QChar c : md5) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

} // namespace

// Moves each content out of its file row into a file named by its MD5 and gives the row an entry
// in file_version. The content column is dropped last, and a failure before that returns with the
// column still there.
bool DevServerStore::moveContentsToFiles()
{
    if (!execScript(kFilesSchema))
        return false;
    // The rows are collected first, so the SELECT is over before the updates and the last ALTER
    // TABLE touch the same table. All contents are in memory at once meanwhile.
    QList<QPair<qint64, QPair<int, QByteArray>>> rows;
    {
        SqlStatement q(_statements, "SELECT id, file_version, content FROM file");
        while (q.next())
            rows.append({q.integer(0), {int(q.integer(1)), q.blob(2)}});
        // next() also returns false on an error. Without this check a reading cut short would go
        // on to drop contents that were not stored yet.
        if (!q.ok())
            return false;
    }
    for (const auto &row : qAsConst(rows)) {
        QString md5;
        if (!storeContent(row.second.second, &md5))
            return false;
        SqlStatement update(_statements, "UPDATE file SET md5 = ?1 WHERE id = ?2");
        update.bind(1, md5).bind(2, row.first);
        SqlStatement version(_statements, "INSERT INTO file_version (file_id, version, size, md5, create_time)"
                                  " VALUES (?1, ?2, ?3, ?4, ?5)");
        // The number carries on from the file row: a file at version 3 gets one entry numbered 3,
        // and its next version is 4.
        version.bind(1, row.first).bind(2, qMax(1, row.second.first)).bind(3, qint64(row.second.second.size()));
        version.bind(4, md5).bind(5, now());
        if (!update.exec() || !version.exec())
            return false;
    }
    return execScript("ALTER TABLE file DROP COLUMN content;");
}

// Gives an empty path for text that is not an MD5, which hasContent() and adoptContent() take as a
// refusal. Whether the file exists is not checked.
QString DevServerStore::contentPath(const QString &md5) const
{
    if (!isMd5Text(md5))
        return QString();
    return _dataDir + QStringLiteral("/contents/") + md5;
}

// The size must match as well, so a file cut short does not pass for the content. The bytes are
// not hashed again.
bool DevServerStore::hasContent(const QString &md5, qint64 size) const
{
    const QString path = contentPath(md5);
    return !path.isEmpty() && QFileInfo(path).isFile() && QFileInfo(path).size() == size;
}

bool DevServerStore::storeContent(const QByteArray &content, QString *md5)
{
    *md5 = md5Of(content);
    // Equal contents share one file, however many files and versions name it.
    if (hasContent(*md5, content.size()))
        return true;
    if (!QDir().mkpath(_dataDir + QStringLiteral("/contents")))
        return false;
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a write that fails
    // half way leaves no partial content under the MD5's name.
    QSaveFile file(contentPath(*md5));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

// Takes over a file that is already on disk by moving it, so the caller gives up the one at path.
// The MD5 is taken on the caller's word: its form is checked, not the bytes.
bool DevServerStore::adoptContent(const QString &path, const QString &md5)
{
    const QString target = contentPath(md5);
    if (target.isEmpty() || !QDir().mkpath(_dataDir + QStringLiteral("/contents")))
        return false;
    // QFile::rename() does not overwrite, so a content that is already there is dealt with first,
    // and the new file is dropped as its duplicate.
    if (QFileInfo::exists(target)) {
        QFile::remove(path);
        return true;
    }
    return QFile::rename(path, target);
}

// The bytes are stored before the rows, so no version is committed whose content was not written.
// If the transaction fails, the content file stays and serves a later call with the same bytes.
qint64 DevServerStore::addFile(qint64 folderId, const QString &name, const QByteArray &content)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    QString md5;
    if (!storeContent(content, &md5))
        return 0;
    qint64 fileId = 0;
    const bool done = transaction([&] {
        fileId = createFile(folderId, name);
        return fileId != 0 && addFileVersion(fileId, content.size(), md5) != 0;
    });
    return done ? fileId : 0;
}

namespace {

// The next row of a kFolderColumns query; invalid when none.
DevFolder readFolder(SqlStatement &q)
{
    DevFolder folder;
    // Steps the query itself, unlike readFile(), so a caller that called next() first would lose a
    // row.
    if (q.next()) {
        folder.id = q.integer(0);
        folder.ownerId = q.integer(1);
        folder.parentId = q.integer(2);
        folder.name = q.text(3);
        folder.circleId = q.integer(4);
        folder.created = q.text(5);
    }
    return folder;
}

} // namespace

DevFolder DevServerStore::folder(qint64 folderId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(kFolderColumns) + "WHERE id = ?1";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, folderId);
    return readFolder(q);
}

// A top has parent_id 0; the test for circle_id 0 leaves out the tops of circles' disks.
QList<DevFolder> DevServerStore::personalTops(qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql =
        QByteArray(kFolderColumns) + "WHERE parent_id = 0 AND owner_id = ?1 AND circle_id = 0 ORDER BY id";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, userId);
    return readRows(q, readFolder);
}

// Looks at direct children. If several have the name, the lowest id wins, so repeated calls agree.
DevFolder DevServerStore::childFolder(qint64 parentId, const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(kFolderColumns) + "WHERE parent_id = ?1 AND name = ?2 ORDER BY id LIMIT 1";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, parentId).bind(2, name);
    return readFolder(q);
}

// Finds files at version 0 too, so a caller that needs a content must look at the version, as
// copyFile() does.
DevFile DevServerStore::file(qint64 fileId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(kFileColumns) + "WHERE f.id = ?1";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, fileId);
    return q.next() ? readFile(q) : DevFile();
}

// Counts files at version 0 as well, so freeName() treats the name of an upload under way as
// taken.
DevFile DevServerStore::fileInFolder(qint64 folderId, const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(kFileColumns) + "WHERE f.folder_id = ?1 AND f.name = ?2 ORDER BY f.id LIMIT 1";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, folderId).bind(2, name);
    return q.next() ? readFile(q) : DevFile();
}

// Makes just the row, with version 0 and no MD5. Listings leave it out and nothing is journalled
// until addFileVersion() completes it. A name already in use is not refused here.
qint64 DevServerStore::createFile(qint64 folderId, const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "INSERT INTO file (folder_id, name, ext_type, size, file_version, md5, create_time)"
                        " VALUES (?1, ?2, ?3, 0, 0, '', ?4)");
    q.bind(1, folderId).bind(2, name).bind(3, ItemName::split(name).extension).bind(4, now());
    return q.exec() ? lastInsertId() : 0;
}

// Adds a version row and copies its number, size and MD5 to the file row, so that the two agree.
// The content should be stored under md5 beforehand, as nothing here checks it. An editorId of 0
// means that no editor is named. Returns the new number, or 0 on failure.
int DevServerStore::addFileVersion(qint64 fileId, qint64 size, const QString &md5, qint64 editorId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    int version = 0;
    const bool done = transaction([&] {
        SqlStatement last(_statements, "SELECT COALESCE(MAX(version), 0) FROM file_version WHERE file_id = ?1");
        last.bind(1, fileId);
        if (!last.next())
            return false;
        // Counts on from the highest number, not from how many rows there are: with versions 1 and
        // 4 left after removals, the next is 5.
        version = int(last.integer(0)) + 1;
        SqlStatement insert(_statements, "INSERT INTO file_version (file_id, version, size, md5, create_time)"
                                 " VALUES (?1, ?2, ?3, ?4, ?5)");
        insert.bind(1, fileId).bind(2, version).bind(3, size).bind(4, md5).bind(5, now());
        // The editor is the one given, else the one on record, else the folder's owner. For the
        // creator the one on record comes first. With editorId 8, a file created by user 3 gets
        // editor 8 and keeps creator 3, while a fresh file gets 8 for both.
        SqlStatement update(_statements,
                            "UPDATE file SET size = ?1, file_version = ?2, md5 = ?3, update_time = ?5,"
                            " editor_id = COALESCE(NULLIF(?6, 0), NULLIF(editor_id, 0),"
                            "   (SELECT owner_id FROM folder WHERE id = file.folder_id)),"
                            " creator_id = COALESCE(NULLIF(creator_id, 0), NULLIF(?6, 0),"
                            "   (SELECT owner_id FROM folder WHERE id = file.folder_id))"
                            " WHERE id = ?4");
        update.bind(1, size).bind(2, version).bind(3, md5).bind(4, fileId).bind(5, now()).bind(6, editorId);
        // sqlite3_changes() speaks of the statement run last, so the update has to follow the
        // insert. A count of 0 means that there is no such file, and the version row is rolled
        // back.
        if (!insert.exec() || !update.exec() || sqlite3_changes(_db) != 1)
            return false;
        // A file becomes visible to the sync clients with its first version.
        return journal(file(fileId).folderId, false, fileId,
                       version == 1 ? QStringLiteral("add") : QStringLiteral("modify"));
    });
    // version is set before the rows are written, so it counts just when the transaction went
    // through.
    return done ? version : 0;
}

namespace {

const char *const kVersionColumns = "SELECT file_id, version, size, md5, create_time FROM file_version ";

DevFileVersion readVersion(const SqlStatement &q)
{
    DevFileVersion version;
    version.fileId = q.integer(0);
    version.version = int(q.integer(1));
    version.size = q.integer(2);
    version.md5 = q.text(3);
    version.created = q.text(4);
    return version;
}

} // namespace

// Version 0 asks for the current one, looked up in the file row: for a file at version 3, both 0
// and 3 give the same row. A default value comes back when nothing matches.
DevFileVersion DevServerStore::fileVersion(qint64 fileId, int version)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(kVersionColumns)
        + "WHERE file_id = ?1 AND (version = ?2 OR (?2 = 0 AND version = (SELECT file_version FROM file WHERE id = ?1)))";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, fileId).bind(2, version);
    return q.next() ? readVersion(q) : DevFileVersion();
}

QList<DevFileVersion> DevServerStore::fileVersions(qint64 fileId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(kVersionColumns) + "WHERE file_id = ?1 ORDER BY version";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, fileId);
    QList<DevFileVersion> versions;
    while (q.next())
        versions.append(readVersion(q));
    return versions;
}

// Refuses the current version, whose size and MD5 the file row repeats; this also keeps the
// highest number in place for addFileVersion(). The content file stays, since other versions or
// files may share it.
bool DevServerStore::removeFileVersion(qint64 fileId, int version)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const DevFile owner = file(fileId);
    if (!owner.isValid() || version <= 0 || version == owner.version)
        return false;
    return transaction([&] {
        SqlStatement q(_statements, "DELETE FROM file_version WHERE file_id = ?1 AND version = ?2");
        q.bind(1, fileId).bind(2, version);
        // A version that does not exist changes no row, so the call fails before anything is
        // journalled.
        return q.exec() && sqlite3_changes(_db) == 1 && journal(owner.folderId, false, fileId, QStringLiteral("update"));
    });
}

DevUpload DevServerStore::upload(qint64 uploadId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT id, user_id, folder_id, file_id, name, size, md5, block_size, from_sync"
                                " FROM upload WHERE id = ?1");
    q.bind(1, uploadId);
    return q.next() ? readUpload(q) : DevUpload();
}

// Finds an earlier upload of the same content to the same file by the same user; a different MD5
// or size does not match. The oldest match wins. Whether it came from sync is not compared, just
// returned.
DevUpload DevServerStore::findUpload(qint64 userId, qint64 fileId, const QString &md5, qint64 size)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT id, user_id, folder_id, file_id, name, size, md5, block_size, from_sync"
                        " FROM upload WHERE user_id = ?1 AND file_id = ?2 AND md5 = ?3 AND size = ?4 ORDER BY id LIMIT 1");
    q.bind(1, userId).bind(2, fileId).bind(3, md5).bind(4, size);
    return q.next() ? readUpload(q) : DevUpload();
}

// The id and the time are given here, so upload.id is ignored.
qint64 DevServerStore::addUpload(const DevUpload &upload)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "INSERT INTO upload (user_id, folder_id, file_id, name, size, md5, block_size, create_time,"
                                " from_sync) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    q.bind(1, upload.userId).bind(2, upload.folderId).bind(3, upload.fileId).bind(4, upload.name);
    q.bind(5, upload.size).bind(6, upload.md5).bind(7, upload.blockSize).bind(8, now()).bind(9, upload.fromSync ? 1 : 0);
    return q.exec() ? lastInsertId() : 0;
}

// Another means a different user, or the same user by the other way: for user 5 with fromSync set,
// an upload that user 5 made without sync counts too.
bool DevServerStore::hasUploadByAnother(qint64 fileId, qint64 userId, bool fromSync)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT 1 FROM upload WHERE file_id = ?1 AND (user_id <> ?2 OR from_sync <> ?3) LIMIT 1");
    q.bind(1, fileId).bind(2, userId).bind(3, fromSync ? 1 : 0);
    return q.next();
}

// Uploads made before this step were not told apart: they count as the user's own.
bool DevServerStore::recordUploadKinds()
{
    return addColumnIfMissing("upload", "from_sync", "INTEGER NOT NULL DEFAULT 0");
}

// A block that has no row yet is absent from the map, not present with 0.
QMap<int, qint64> DevServerStore::uploadedBlocks(qint64 uploadId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT n, uploaded FROM upload_block WHERE upload_id = ?1");
    q.bind(1, uploadId);
    QMap<int, qint64> blocks;
    while (q.next())
        blocks.insert(int(q.integer(0)), q.integer(1));
    return blocks;
}

// The amount replaces the earlier one and is not added to it: 4096 and then 8192 for the same
// block leave 8192.
bool DevServerStore::setBlockUploaded(qint64 uploadId, int block, qint64 uploaded)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "INSERT OR REPLACE INTO upload_block (upload_id, n, uploaded) VALUES (?1, ?2, ?3)");
    q.bind(1, uploadId).bind(2, block).bind(3, uploaded);
    return q.exec();
}

// Takes an upload back to its start. The part file goes with the block rows, which would otherwise
// speak of data that is no longer there. The upload row stays, so its id can still be used.
bool DevServerStore::clearUploadBlocks(qint64 uploadId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "DELETE FROM upload_block WHERE upload_id = ?1");
    q.bind(1, uploadId);
    QFile::remove(uploadPartPath(uploadId));
    return q.exec();
}

// Ends an upload and drops its part file; one that is not there is no error. The file row it was
// meant for is left to the caller.
bool DevServerStore::removeUpload(qint64 uploadId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    QFile::remove(uploadPartPath(uploadId));
    return transaction([&] {
        // Deleted explicitly, because SQLite follows ON DELETE CASCADE just when foreign keys are
        // switched on for the connection.
        SqlStatement blocks(_statements, "DELETE FROM upload_block WHERE upload_id = ?1");
        blocks.bind(1, uploadId);
        SqlStatement q(_statements, "DELETE FROM upload WHERE id = ?1");
        q.bind(1, uploadId);
        return blocks.exec() && q.exec();
    });
}

// Upload 12 collects its data in uploads/12.part below the data folder. The name the user gave
// plays no part in the path.
QString DevServerStore::uploadPartPath(qint64 uploadId) const
{
    return _dataDir + QStringLiteral("/uploads/%1.part").arg(uploadId);
}

// Owner and circle are taken over from the parent, so folders made this way agree with the disk
// they are on. A name already in use is not refused; callers that mind ask freeName() or
// childFolder() first. Returns 0 when the parent does not exist.
qint64 DevServerStore::addSubfolder(qint64 parentId, const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const DevFolder parent = folder(parentId);
    if (!parent.isValid())
        return 0;
    // Made by the disk's owner (nobody on a circle's disk) until the caller names its maker.
    SqlStatement q(_statements, "INSERT INTO folder (owner_id, parent_id, name, circle_id, create_time, creator_id)"
                                " VALUES (?1, ?2, ?3, ?4, ?5, ?1)");
    q.bind(1, parent.ownerId).bind(2, parent.id).bind(3, name).bind(4, parent.circleId).bind(5, now());
    if (!q.exec())
        return 0;
    const qint64 id = lastInsertId();
    return journal(parent.id, true, id, QStringLiteral("add")) ? id : 0;
}

namespace {

// The ids of a folder and of every folder below it, with their depth below it.
const char *const kTreeIds = "WITH RECURSIVE tree(id, depth) AS (SELECT id, 0 FROM folder WHERE id = ?1"
                             " UNION SELECT f.id, tree.depth + 1 FROM folder f JOIN tree ON f.parent_id = tree.id) ";

} // namespace

// Gives the root itself and the folders below it, by depth and then by id. binPayload() and
// copyFolder() need this order, since they handle a parent before its children. A root that does
// not exist gives an empty list.
QList<DevFolder> DevServerStore::folderTree(qint64 rootId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(kTreeIds)
        + "SELECT f.id, f.owner_id, f.parent_id, f.name, f.circle_id, f.create_time FROM folder f"
          " JOIN tree ON tree.id = f.id ORDER BY tree.depth, f.id";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, rootId);
    return readRows(q, readFolder);
}

// Includes the files right in the root folder, and sorts by id, not by folder. Files at version 0
// are left out, so neither the copy nor the bin entry of a folder holds uploads that never
// completed.
QList<DevFile> DevServerStore::filesBelow(qint64 rootId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The WITH clause has to come first in the statement; the file query then follows it and can
    // name tree in its WHERE clause.
    const QByteArray sql = QByteArray(kTreeIds) + kFileColumns
        + "WHERE f.folder_id IN (SELECT id FROM tree) AND f.file_version > 0 ORDER BY f.id";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, rootId);
    QList<DevFile> files;
    while (q.next())
        files.append(readFile(q));
    return files;
}

// Tables file_local_edit and file_local_edit_dir: cloud files opened or created locally.

#include "UserDatabase.h"

#include "DbStatement.h"

namespace {

// Remembers, per local path, which cloud item and version a local copy came from, and separately a
// list of edit folders. A task is stored with its folder derived from its path, so that all
// records of one folder can be read back as tasks later. The two existence checks compare a copy's
// version and checksum with its record and change nothing. The folder list has its own table with
// no key linking it to the file records, so callers keep the two in step.
QString p(const char *name)
{
    return QString::fromLatin1(name);
}

// The folder part of a local path. Local paths here use "/"; a path written with "\"
// only (as older records were) is split at its last "\".
QString folderOfLocalPath(const QString &filePath)
{
    // "D:/edit/a.txt" gives "D:/edit", without the trailing separator; a lookup by folder has to
    // use that same form.
    int separator = filePath.lastIndexOf(QLatin1Char('/'));
    if (separator < 0)
        separator = filePath.lastIndexOf(QLatin1Char('\\'));
    // A bare name without a separator is returned whole, not as an empty folder.
    return separator < 0 ? filePath : filePath.left(separator);
}

} // namespace

bool UserDatabase::insertFileEditLog(const FileTransferTask &task)
{
    DbStatement query = statement(__func__);
    // file_path is the primary key, so storing a path again replaces its entire row, the operation
    // included. The operation travels in the task's sessionid field.
    return query.run(QStringLiteral("INSERT OR REPLACE INTO file_local_edit (file_path, file_dir, rid, prid, cid, "
                                    "file_version, file_checksum, last_modified, file_operation) VALUES (:file_path, "
                                    ":file_dir, :rid, :prid, :cid, :file_version, :file_checksum, :last_modified, "
                                    ":file_operation)"),
                     {{p(":file_path"), task.path},
                      {p(":file_dir"), folderOfLocalPath(task.path)},
                      {p(":rid"), task.rid},
                      {p(":prid"), task.prid},
                      {p(":cid"), task.cid},
                      {p(":file_version"), task.file_revision},
                      {p(":file_checksum"), task.file_checksum},
                      {p(":last_modified"), task.modified},
                      {p(":file_operation"), task.sessionid}});
}

bool UserDatabase::updateFileOperation(const QString &filePath, int operation)
{
    DbStatement query = statement(__func__);
    // The operation is written as text (3 becomes "3") because the column is TEXT and is read back
    // into the string sessionid.
    return query.runOnExistingRow(QStringLiteral("UPDATE file_local_edit SET file_operation=:file_operation WHERE file_path=:file_path"),
                     {{p(":file_operation"), QString::number(operation)}, {p(":file_path"), filePath}});
}

bool UserDatabase::fileExistInEditDir(const QString &filePath, int version, const QString &checksum)
{
    // Only asks: a copy that differs from its record may hold an edit not uploaded yet, and
    // without the record the online-edit handler would never send it.
    DbStatement query = statement(__func__);
    // COUNT yields a row even when nothing matches, so the number decides, not next(). A failed
    // query also gives false, which callers can't tell from "no such record".
    return query.run(QStringLiteral("SELECT COUNT(file_path) FROM file_local_edit WHERE file_path=:file_path "
                                    "AND file_version=:file_version AND file_checksum=:file_checksum"),
                     {{p(":file_path"), filePath}, {p(":file_version"), version}, {p(":file_checksum"), checksum}})
        && query.next() && query.toInt64(0) > 0;
}

bool UserDatabase::isCurrentEditCopy(const QString &filePath, const QString &rid, int version,
                                     const QString &checksum)
{
    DbStatement query = statement(__func__);
    // With the rid in the condition, a record for the same path, version and checksum that belongs
    // to another cloud item does not count.
    return query.run(QStringLiteral("SELECT COUNT(file_path) FROM file_local_edit WHERE file_path=:file_path "
                                    "AND rid=:rid AND file_version=:file_version AND file_checksum=:file_checksum"),
                     {{p(":file_path"), filePath}, {p(":rid"), rid}, {p(":file_version"), version},
                      {p(":file_checksum"), checksum}})
        && query.next() && query.toInt64(0) > 0;
}

bool UserDatabase::removeFileEditByFilePath(const QString &filePath)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM file_local_edit WHERE file_path=:file_path"), {{p(":file_path"), filePath}});
}

QMap<QString, FileTransferTask> UserDatabase::getTasksByFileDir(const QString &folderPath)
{
    QMap<QString, FileTransferTask> tasks;
    DbStatement query = statement(__func__);
    // The folder is compared as exact text: asking for "D:/edit" leaves out files recorded under
    // "D:/edit/sub".
    if (!query.run(QStringLiteral("SELECT file_path, rid, prid, cid, file_version, file_checksum, last_modified, "
                                  "file_operation FROM file_local_edit WHERE file_dir=:file_dir"),
                   {{p(":file_dir"), folderPath}}))
        return tasks;
    while (query.next()) {
        // Starts from a fresh task per row, so fields the table does not hold keep their defaults.
        // The indexes below follow the column order of the SELECT; change both together.
        FileTransferTask task;
        task.path = query.text(0);
        task.rid = query.text(1);
        task.prid = query.text(2);
        task.cid = query.text(3);
        task.file_revision = query.toInt(4);
        task.file_checksum = query.text(5);
        task.modified = query.toUInt32(6);
        task.sessionid = query.text(7);
        tasks.insert(task.path, task);
    }
    return tasks;
}

bool UserDatabase::insertFileEditDir(const QString &folderPath)
{
    DbStatement query = statement(__func__);
    // The folder is the table's only column, so adding it twice still leaves one row.
    return query.run(QStringLiteral("INSERT OR REPLACE INTO file_local_edit_dir (file_dir) VALUES (:file_dir)"),
                     {{p(":file_dir"), folderPath}});
}

bool UserDatabase::removeFileEditDir(const QString &folderPath)
{
    DbStatement query = statement(__func__);
    // The file records of this folder stay; they go one by one through removeFileEditByFilePath.
    return query.run(QStringLiteral("DELETE FROM file_local_edit_dir WHERE file_dir=:file_dir"), {{p(":file_dir"), folderPath}});
}

QStringList UserDatabase::getFileEditDirs()
{
    QStringList folders;
    DbStatement query = statement(__func__);
    // A failed read looks the same as having no folders: an empty list.
    if (!query.execDirect(QStringLiteral("SELECT file_dir FROM file_local_edit_dir")))
        return folders;
    while (query.next())
        folders << query.text(0);
    return folders;
}

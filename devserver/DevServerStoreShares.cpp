// Departments of a company (the organisation tree the contact pickers walk), friends, and
// items shared with other users: who besides the owner may read a file or a folder because
// its owner shared it, and since when.

#include "DevServerStore.h"
#include "DevStoreRows.h"

#include "SqlStatement.h"

#include <sqlite3.h>

namespace {

// A parent_id of 0 marks a department directly under the company. The index serves
// departmentsUnder, which asks for one company and one parent.
const char *const kDepartmentsSchema = R"SQL(
CREATE TABLE IF NOT EXISTS department (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL,
  parent_id INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS department_parent ON department (company_id, parent_id);
)SQL";

// The share rows of step 3 keep their table's name and key: (folder_id, user_id) is valid for
// files too, since file and folder ids never meet (step 6), so "folder_id" now names the
// shared item, file or folder. The table is made anew without its reference to the folder
// table, which a file's id would break; rows kept are folders, shared by their owner. A
// chat message that announces a share carries its items only to show them: the share row
// alone grants the reading, so a withdrawal takes it back.
const char *const kItemSharesSchema = R"SQL(
CREATE TABLE item_share (
  folder_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  is_folder INTEGER NOT NULL DEFAULT 1,
  sharer_id INTEGER NOT NULL DEFAULT 0,
  share_time TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (folder_id, user_id));
INSERT INTO item_share (folder_id, user_id, is_folder, sharer_id)
  SELECT s.folder_id, s.user_id, 1, coalesce(f.owner_id, 0) FROM folder_share s LEFT JOIN folder f ON f.id = s.folder_id;
DROP TABLE folder_share;
ALTER TABLE item_share RENAME TO folder_share;
)SQL";

// Goes into queries that call the user table u and bind the company to ?1. The spaces at both ends
// separate it from the words around it.
const char *const kUsableColleague = " u.company_id = ?1 AND u.lock_status = 0 ";

// Reads by position: each SELECT handed to it must list id, company_id, parent_id, name in this
// order.
DevDepartment readDepartment(SqlStatement &q)
{
    DevDepartment found;
    if (q.next()) {
        found.id = q.integer(0);
        found.companyId = q.integer(1);
        found.parentId = q.integer(2);
        found.name = q.text(3);
    }
    return found;
}

QList<DevDepartment> readDepartments(SqlStatement &q)
{
    return readRows(q, readDepartment);
}

} // namespace

// May run again on a store that already has the step: the departments use IF NOT EXISTS, the
// columns are added if missing, and the share table is rebuilt only while it lacks is_folder. A
// second rebuild would mark shared files as folders and empty the share times.
bool DevServerStore::addSharesAndDepartments()
{
    bool sharesOfItems = false;
    {
        // The inner block ends this statement before the script drops folder_share, as SQLite can
        // refuse to drop a table while a SELECT is still open.
        SqlStatement q(_statements, "SELECT 1 FROM pragma_table_info('folder_share') WHERE name = 'is_folder'");
        sharesOfItems = q.next();
        // No row and a failed query look the same to next(); without this check an error would be
        // taken for the old table and start the rebuild.
        if (!q.ok())
            return false;
    }
    return execScript(kDepartmentsSchema) && (sharesOfItems || execScript(kItemSharesSchema))
        && addColumnIfMissing("user", "department_id", "INTEGER NOT NULL DEFAULT 0")
        && addColumnIfMissing("chat_attachment", "via_share", "INTEGER NOT NULL DEFAULT 0");
}

// Turns a query whose first column is a user id into full colleagues, in the order of the query.
// Takes no lock itself: the callers hold it. Each id costs two more lookups, so the callers'
// limits also bound the work here.
QList<DevColleague> DevServerStore::colleagues(SqlStatement &q)
{
    // The ids are read to the end first, so q is done before the lookups below run statements of
    // their own.
    QList<qint64> ids;
    while (q.next())
        ids.append(q.integer(0));
    QList<DevColleague> found;
    for (qint64 id : ids) {
        DevColleague colleague;
        // Assigning through the base reference fills the DevUser part only; the department is read
        // separately.
        static_cast<DevUser &>(colleague) = user(id);
        SqlStatement department(_statements, "SELECT department_id FROM user WHERE id = ?1");
        department.bind(1, id);
        colleague.departmentId = department.next() ? department.integer(0) : 0;
        found.append(colleague);
    }
    return found;
}

// With an id above 0 the department gets that id, otherwise ?1 stays NULL and SQLite picks one, as
// id is the INTEGER PRIMARY KEY. Returns the id in both cases, or 0 when the insert fails, for
// instance because the id is taken.
qint64 DevServerStore::addDepartment(qint64 companyId, qint64 parentId, const QString &name, qint64 id)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "INSERT INTO department (id, company_id, parent_id, name) VALUES (?1, ?2, ?3, ?4)");
    if (id > 0)
        q.bind(1, id);
    q.bind(2, companyId).bind(3, parentId).bind(4, name);
    return q.exec() ? lastInsertId() : 0;
}

DevDepartment DevServerStore::department(qint64 id)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT id, company_id, parent_id, name FROM department WHERE id = ?1");
    q.bind(1, id);
    return readDepartment(q);
}

// Direct children only; a picker goes down the tree by calling again with the id of a child.
QList<DevDepartment> DevServerStore::departmentsUnder(qint64 companyId, qint64 parentId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT id, company_id, parent_id, name FROM department"
                                " WHERE company_id = ?1 AND parent_id = ?2 ORDER BY id");
    q.bind(1, companyId).bind(2, parentId);
    return readDepartments(q);
}

bool DevServerStore::setUserDepartment(qint64 userId, qint64 departmentId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "UPDATE user SET department_id = ?1 WHERE id = ?2");
    q.bind(1, departmentId).bind(2, userId);
    // An unknown user changes no row and gives false. SQLite counts matched rows, so setting the
    // department a user already has still gives true.
    return q.exec() && sqlite3_changes(_db) == 1;
}

// Only users placed in this very department; usersBelowDepartment also takes in the ones
// underneath.
QList<DevColleague> DevServerStore::usersInDepartment(qint64 companyId, qint64 departmentId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray("SELECT u.id FROM user u WHERE") + kUsableColleague
        + "AND u.department_id = ?2 ORDER BY u.id";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, companyId).bind(2, departmentId);
    return colleagues(q);
}

// Collects the department and all its descendants, then the unlocked users placed in them. If 2
// and 3 lie under 1, and 4 under 2, asking for 1 gathers 1, 2, 3, 4. UNION drops ids already
// found, so the walk ends even if parents form a loop.
QList<qint64> DevServerStore::usersBelowDepartment(qint64 companyId, qint64 departmentId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Department 0 is the company itself: everybody in it, wherever he sits.
    const QByteArray sql = QByteArray("WITH RECURSIVE below(id) AS (SELECT ?2 UNION SELECT d.id FROM department d"
                                      " JOIN below ON d.parent_id = below.id WHERE d.company_id = ?1)"
                                      " SELECT u.id FROM user u WHERE")
        + kUsableColleague + "AND (?2 = 0 OR u.department_id IN (SELECT id FROM below)) ORDER BY u.id";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, companyId).bind(2, departmentId);
    QList<qint64> ids;
    while (q.next())
        ids.append(q.integer(0));
    return ids;
}

// Pages upwards by id: start with afterId 0, then pass the last id received. Follows the friend
// rows in one direction, from userId to friend_id, and does not look at the company.
QList<DevColleague> DevServerStore::friendsOf(qint64 userId, qint64 afterId, int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT u.id FROM friend f JOIN user u ON u.id = f.friend_id"
                                " WHERE f.user_id = ?1 AND u.id > ?2 AND u.lock_status = 0 ORDER BY u.id LIMIT ?3");
    q.bind(1, userId).bind(2, afterId).bind(3, limit);
    return colleagues(q);
}

// Finds the key anywhere in the name. With instr, % and _ are plain characters, unlike in LIKE;
// SQLite's built-in lower folds ASCII letters only, so "AN" finds "Joanna", while other letters
// must match in case.
QList<DevColleague> DevServerStore::searchUsers(qint64 companyId, const QString &key, int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray("SELECT u.id FROM user u WHERE") + kUsableColleague
        + "AND instr(lower(u.name), lower(?2)) > 0 ORDER BY u.id LIMIT ?3";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, companyId).bind(2, key).bind(3, limit);
    return colleagues(q);
}

QList<DevDepartment> DevServerStore::searchDepartments(qint64 companyId, const QString &key, int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT id, company_id, parent_id, name FROM department"
                                " WHERE company_id = ?1 AND instr(lower(name), lower(?2)) > 0 ORDER BY id LIMIT ?3");
    q.bind(1, companyId).bind(2, key).bind(3, limit);
    return readDepartments(q);
}

// Takes the ids from circle_member alone, so locked users are listed too, unlike in friendsOf.
// Pages by afterId in the same way.
QList<DevColleague> DevServerStore::circleMembers(qint64 circleId, qint64 afterId, int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT m.user_id FROM circle_member m WHERE m.circle_id = ?1 AND m.user_id > ?2"
                                " ORDER BY m.user_id LIMIT ?3");
    q.bind(1, circleId).bind(2, afterId).bind(3, limit);
    return colleagues(q);
}

// The key is item and user, so sharing an item again with the same user is ignored: the first
// sharer and time stay, and the result is still true.
bool DevServerStore::shareItem(qint64 itemId, bool isFolder, qint64 userId, qint64 sharerId, const QString &shareTime)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "INSERT OR IGNORE INTO folder_share (folder_id, user_id, is_folder, sharer_id, share_time)"
                                " VALUES (?1, ?2, ?3, ?4, ?5)");
    q.bind(1, itemId).bind(2, userId).bind(3, isFolder ? 1 : 0).bind(4, sharerId);
    q.bind(5, shareTime.isEmpty() ? now() : shareTime);
    return q.exec();
}

// Returns how many shares were removed, or -1 as soon as a delete fails. Users without the share
// add 0: three ids of which two had it give 2. The sharer is not compared.
int DevServerStore::withdrawShare(qint64 itemId, bool isFolder, const QList<qint64> &userIds)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    int removed = 0;
    for (qint64 userId : userIds) {
        SqlStatement q(_statements, "DELETE FROM folder_share WHERE folder_id = ?1 AND is_folder = ?2 AND user_id = ?3");
        q.bind(1, itemId).bind(2, isFolder ? 1 : 0).bind(3, userId);
        if (!q.exec())
            return -1;
        removed += sqlite3_changes(_db);
    }
    return removed;
}

// Looks for a share of the file itself; one that reaches it through a shared folder above is not
// seen here.
bool DevServerStore::isFileSharedWith(qint64 fileId, qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT 1 FROM folder_share WHERE folder_id = ?1 AND is_folder = 0 AND user_id = ?2");
    q.bind(1, fileId).bind(2, userId);
    return q.next();
}

// The id alone is enough, since file and folder ids never meet.
QList<DevItemShare> DevServerStore::sharesOf(qint64 itemId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT folder_id, is_folder, user_id, sharer_id, share_time FROM folder_share"
                                " WHERE folder_id = ?1 ORDER BY user_id");
    q.bind(1, itemId);
    return itemShares(q);
}

// Used by the share pages' queries too, so all of them must select item, is_folder, user, sharer,
// time in this order. sharesMadeBy puts 0 in the user's place, as its rows stand for several
// recipients.
QList<DevItemShare> DevServerStore::itemShares(SqlStatement &q)
{
    QList<DevItemShare> shares;
    while (q.next()) {
        DevItemShare share;
        share.itemId = q.integer(0);
        share.isFolder = q.integer(1) != 0;
        share.userId = q.integer(2);
        share.sharerId = q.integer(3);
        share.shareTime = q.text(4);
        shares.append(share);
    }
    return shares;
}

// Circles (a group of users with a disk of its own) and folders shared with other users:
// the part of the store that decides who besides the owner may read a folder, and which
// circle members may change the files of their circle's disk.

#include "DevServerStore.h"

#include "SqlStatement.h"

#include <QDateTime>

#include <sqlite3.h>

namespace {

const char *const kCirclesSchema = R"SQL(
CREATE TABLE circle (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  root_folder_id INTEGER NOT NULL DEFAULT 0,
  create_time TEXT NOT NULL);
CREATE TABLE circle_member (
  circle_id INTEGER NOT NULL REFERENCES circle(id),
  user_id INTEGER NOT NULL,
  PRIMARY KEY (circle_id, user_id));
ALTER TABLE folder ADD COLUMN circle_id INTEGER NOT NULL DEFAULT 0;
CREATE TABLE folder_share (
  folder_id INTEGER NOT NULL REFERENCES folder(id),
  user_id INTEGER NOT NULL,
  PRIMARY KEY (folder_id, user_id));
)SQL";

// Members kept from before the permissions read only, as members seeded without one do:
// nobody gains a right to change a circle's files by the upgrade.
const char *const kCirclePermissionsSchema = R"SQL(
ALTER TABLE circle_member ADD COLUMN permission INTEGER NOT NULL DEFAULT 0;
)SQL";

} // namespace

bool DevServerStore::addCirclesAndShares()
{
    return execScript(kCirclesSchema);
}

bool DevServerStore::addCirclePermissions()
{
    return execScript(kCirclePermissionsSchema);
}

qint64 DevServerStore::addCircle(qint64 companyId, const QString &name, const QList<DevCircleMember> &members)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    qint64 circleId = 0;
    const bool done = transaction([&] {
        SqlStatement insert(_statements, "INSERT INTO circle (company_id, name, create_time) VALUES (?1, ?2, ?3)");
        insert.bind(1, companyId).bind(2, name).bind(3, now());
        if (!insert.exec())
            return false;
        circleId = lastInsertId();
        // The circle disk's root belongs to no user: only membership opens it.
        SqlStatement root(_statements, "INSERT INTO folder (owner_id, parent_id, name, circle_id, create_time)"
                               " VALUES (0, 0, '', ?1, ?2)");
        root.bind(1, circleId).bind(2, now());
        if (!root.exec())
            return false;
        SqlStatement link(_statements, "UPDATE circle SET root_folder_id = ?1 WHERE id = ?2");
        link.bind(1, lastInsertId()).bind(2, circleId);
        if (!link.exec())
            return false;
        for (const DevCircleMember &member : members) {
            SqlStatement add(_statements, "INSERT OR IGNORE INTO circle_member (circle_id, user_id, permission)"
                                  " VALUES (?1, ?2, ?3)");
            add.bind(1, circleId).bind(2, member.userId).bind(3, int(member.permission));
            if (!add.exec())
                return false;
        }
        return true;
    });
    return done ? circleId : 0;
}

DevCircle DevServerStore::circle(qint64 circleId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT id, company_id, name, root_folder_id FROM circle WHERE id = ?1");
    q.bind(1, circleId);
    DevCircle found;
    if (q.next()) {
        found.id = q.integer(0);
        found.companyId = q.integer(1);
        found.name = q.text(2);
        found.rootFolderId = q.integer(3);
    }
    return found;
}

bool DevServerStore::isCircleMember(qint64 circleId, qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT 1 FROM circle_member WHERE circle_id = ?1 AND user_id = ?2");
    q.bind(1, circleId).bind(2, userId);
    return q.next();
}

std::optional<DevCirclePermission> DevServerStore::circlePermission(qint64 circleId, qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT permission FROM circle_member WHERE circle_id = ?1 AND user_id = ?2");
    q.bind(1, circleId).bind(2, userId);
    if (!q.next())
        return std::nullopt;
    switch (q.integer(0)) {
    case int(DevCirclePermission::Upload):
        return DevCirclePermission::Upload;
    case int(DevCirclePermission::Edit):
        return DevCirclePermission::Edit;
    default:
        return DevCirclePermission::Read; // an unknown number grants nothing more
    }
}

bool DevServerStore::shareFolder(qint64 folderId, qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "INSERT OR IGNORE INTO folder_share (folder_id, user_id) VALUES (?1, ?2)");
    q.bind(1, folderId).bind(2, userId);
    return q.exec();
}

bool DevServerStore::isFolderSharedWith(qint64 folderId, qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // A share covers everything below the shared folder.
    SqlStatement q(_statements, "WITH RECURSIVE up(id) AS (SELECT ?1 UNION SELECT f.parent_id FROM folder f JOIN up"
                        " ON f.id = up.id WHERE f.parent_id > 0)"
                        " SELECT 1 FROM folder_share s JOIN up ON s.folder_id = up.id WHERE s.user_id = ?2 LIMIT 1");
    q.bind(1, folderId).bind(2, userId);
    return q.next();
}

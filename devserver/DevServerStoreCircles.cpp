// Circles (a group of users with a disk of its own) and folders shared with other users:
// the part of the store that decides who besides the owner may read a folder, and which
// circle members may change the files of their circle's disk.

#include "DevServerStore.h"
#include "DevStoreRows.h"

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

// The next row of a circle query; invalid when none.
DevCircle readCircle(SqlStatement &q)
{
    DevCircle found;
    if (q.next()) {
        found.id = q.integer(0);
        found.companyId = q.integer(1);
        found.name = q.text(2);
        found.rootFolderId = q.integer(3);
        found.type = int(q.integer(4));
    }
    return found;
}

} // namespace

bool DevServerStore::addCirclesAndShares()
{
    return execScript(kCirclesSchema);
}

bool DevServerStore::addCirclePermissions()
{
    return execScript(kCirclePermissionsSchema);
}

qint64 DevServerStore::addCircle(qint64 companyId, const QString &name, const QList<DevCircleMember> &members, int type)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    qint64 circleId = 0;
    const bool done = transaction([&] {
        SqlStatement insert(_statements, "INSERT INTO circle (company_id, name, create_time, type) VALUES (?1, ?2, ?3, ?4)");
        insert.bind(1, companyId).bind(2, name).bind(3, now()).bind(4, type);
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
            SqlStatement add(_statements, "INSERT OR IGNORE INTO circle_member (circle_id, user_id, permission, rights)"
                                  " VALUES (?1, ?2, ?3, ?4)");
            add.bind(1, circleId).bind(2, member.userId).bind(3, int(member.permission));
            add.bind(4, member.rights.join(QLatin1Char(' ')));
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
    SqlStatement q(_statements, "SELECT id, company_id, name, root_folder_id, type FROM circle WHERE id = ?1");
    q.bind(1, circleId);
    return readCircle(q);
}

QList<DevCircle> DevServerStore::circlesOfUser(qint64 userId, int type)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT c.id, c.company_id, c.name, c.root_folder_id, c.type FROM circle c"
                                " JOIN circle_member m ON m.circle_id = c.id WHERE m.user_id = ?1 AND c.type = ?2"
                                " ORDER BY c.id");
    q.bind(1, userId).bind(2, type);
    return readRows(q, readCircle);
}

std::optional<DevCircleMember> DevServerStore::circleMember(qint64 circleId, qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT permission, rights FROM circle_member WHERE circle_id = ?1 AND user_id = ?2");
    q.bind(1, circleId).bind(2, userId);
    if (!q.next())
        return std::nullopt;
    DevCircleMember member;
    member.userId = userId;
    switch (q.integer(0)) {
    case int(DevCirclePermission::Upload):
        member.permission = DevCirclePermission::Upload;
        break;
    case int(DevCirclePermission::Edit):
        member.permission = DevCirclePermission::Edit;
        break;
    default:
        member.permission = DevCirclePermission::Read; // an unknown number grants nothing more
    }
    member.rights = q.text(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return member;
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
    const std::optional<DevCircleMember> member = circleMember(circleId, userId);
    return member ? std::optional<DevCirclePermission>(member->permission) : std::nullopt;
}

bool DevServerStore::shareFolder(qint64 folderId, qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The sharer is the folder's owner, as for a share its owner makes.
    SqlStatement q(_statements, "INSERT OR IGNORE INTO folder_share (folder_id, user_id, is_folder, sharer_id, share_time)"
                                " VALUES (?1, ?2, 1, (SELECT owner_id FROM folder WHERE id = ?1), ?3)");
    q.bind(1, folderId).bind(2, userId).bind(3, now());
    return q.exec();
}

bool DevServerStore::isFolderSharedWith(qint64 folderId, qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // A share covers everything below the shared folder.
    SqlStatement q(_statements, "WITH RECURSIVE up(id) AS (SELECT ?1 UNION SELECT f.parent_id FROM folder f JOIN up"
                        " ON f.id = up.id WHERE f.parent_id > 0)"
                        " SELECT 1 FROM folder_share s JOIN up ON s.folder_id = up.id WHERE s.user_id = ?2 AND s.is_folder = 1"
                        " LIMIT 1");
    q.bind(1, folderId).bind(2, userId);
    return q.next();
}

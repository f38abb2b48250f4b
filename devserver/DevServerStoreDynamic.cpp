// Activity records ("dynamic"): what circle members did on their circles' disks and what was
// shared with a user. One rule decides who sees a record, so the feed and the unread count
// that the client polls always agree.

#include "DevServerStore.h"

#include "SqlStatement.h"

#include <sqlite3.h>

namespace {

// The records user ?1 sees: those of the circles he is a member of, the shares made for him,
// and the company-wide records of his company (circle 1, no object: the ones kept from
// before objects were recorded). A circle's record never reaches a colleague outside it.
const char *const kVisibleTo =
    " (d.target_user_id = ?1 OR (d.target_user_id = 0"
    " AND (d.circle_id IN (SELECT circle_id FROM circle_member WHERE user_id = ?1)"
    " OR (d.obj_type = 0 AND d.circle_id = 1 AND d.company_id = (SELECT company_id FROM user WHERE id = ?1))))) ";

// The columns readDynamics() reads, with the maker's name and photo; a WHERE clause follows.
const char *const kDynamicColumns =
    "SELECT d.id, d.company_id, d.circle_id, d.user_id, COALESCE(u.name, ''), COALESCE(u.photo, ''),"
    " d.content, d.create_time, d.obj_type, d.obj_id, d.obj_name, d.disk_type, d.file_size,"
    " d.target_user_id FROM dynamic d LEFT JOIN user u ON u.id = d.user_id WHERE";

// The share records made for user ?1 by others whose share still stands: a withdrawn share
// leaves nothing in his list of what was shared with him.
const char *const kStandingShareFor =
    " d.target_user_id = ?1 AND d.disk_type = 1 AND d.user_id <> ?1 AND EXISTS (SELECT 1 FROM folder_share s"
    " WHERE s.folder_id = d.obj_id AND s.user_id = ?1 AND s.is_folder = (CASE WHEN d.obj_type = 1 THEN 1 ELSE 0 END)) ";

// The feeds' order is by time, newest first, ties by id: the records after record ?2 in that
// order, and those before it.
const char *const kBelow = " d.create_time < (SELECT create_time FROM dynamic WHERE id = ?2)"
                           " OR (d.create_time = (SELECT create_time FROM dynamic WHERE id = ?2) AND d.id < ?2) ";
const char *const kAbove = " d.create_time > (SELECT create_time FROM dynamic WHERE id = ?2)"
                           " OR (d.create_time = (SELECT create_time FROM dynamic WHERE id = ?2) AND d.id > ?2) ";

QList<DevDynamic> readDynamics(SqlStatement &q)
{
    QList<DevDynamic> records;
    while (q.next()) {
        DevDynamic record;
        record.id = q.integer(0);
        record.companyId = q.integer(1);
        record.circleId = q.integer(2);
        record.userId = q.integer(3);
        record.userName = q.text(4);
        record.userPhoto = q.text(5);
        record.content = q.text(6);
        record.created = q.text(7);
        record.object.objType = int(q.integer(8));
        record.object.objId = q.integer(9);
        record.object.objName = q.text(10);
        record.object.diskType = int(q.integer(11));
        record.object.fileSize = q.integer(12);
        record.object.targetUserId = q.integer(13);
        records.append(record);
    }
    return records;
}

} // namespace

// Records made before objects were recorded name none and stay company-wide news.
bool DevServerStore::addDynamicObjects()
{
    return addColumnIfMissing("dynamic", "obj_type", "INTEGER NOT NULL DEFAULT 0")
        && addColumnIfMissing("dynamic", "obj_id", "INTEGER NOT NULL DEFAULT 0")
        && addColumnIfMissing("dynamic", "obj_name", "TEXT NOT NULL DEFAULT ''")
        && addColumnIfMissing("dynamic", "disk_type", "INTEGER NOT NULL DEFAULT 2")
        && addColumnIfMissing("dynamic", "file_size", "INTEGER NOT NULL DEFAULT 0")
        && addColumnIfMissing("dynamic", "target_user_id", "INTEGER NOT NULL DEFAULT 0");
}

qint64 DevServerStore::addDynamic(qint64 companyId, qint64 circleId, qint64 userId, const QString &content)
{
    return addDynamic(companyId, circleId, userId, content, DevDynamicObject());
}

qint64 DevServerStore::addDynamic(qint64 companyId, qint64 circleId, qint64 userId, const QString &content,
                                  const DevDynamicObject &object, const QString &createTime)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements,
                   "INSERT INTO dynamic (company_id, circle_id, user_id, content, create_time, obj_type, obj_id,"
                   " obj_name, disk_type, file_size, target_user_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    q.bind(1, companyId).bind(2, circleId).bind(3, userId).bind(4, content);
    q.bind(5, createTime.isEmpty() ? now() : createTime).bind(6, object.objType).bind(7, object.objId);
    q.bind(8, object.objName).bind(9, object.diskType).bind(10, object.fileSize).bind(11, object.targetUserId);
    return q.exec() ? lastInsertId() : 0;
}

qint64 DevServerStore::addActivity(qint64 circleId, qint64 userId, const QString &verb, const DevDynamicObject &object)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const qint64 companyId = circleId > 0 ? circle(circleId).companyId : user(userId).companyId;
    if (companyId <= 0)
        return 0;
    return addDynamic(companyId, circleId, userId, verb + QLatin1Char(' ') + object.objName, object);
}

int DevServerStore::newerDynamicCount(qint64 userId, qint64 firstId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Above the record in the feed's order; -1 (no record) counts them all.
    const QByteArray sql = QByteArray("SELECT COUNT(*) FROM dynamic d WHERE") + kVisibleTo + "AND (?2 < 0 OR" + kAbove + ")";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, userId).bind(2, firstId);
    return q.next() ? int(q.integer(0)) : 0;
}

QList<DevDynamic> DevServerStore::dynamicPage(qint64 userId, qint64 beforeId, int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Newest first by the time of the action, not by id: a record may be stored with a time of
    // the past (the admin endpoint, the demo's history) after newer ones.
    const QByteArray sql = QByteArray(kDynamicColumns) + kVisibleTo + "AND (?2 < 0 OR" + kBelow
        + ") ORDER BY d.create_time DESC, d.id DESC LIMIT ?3";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, userId).bind(2, beforeId).bind(3, limit);
    return readDynamics(q);
}

QList<DevDynamic> DevServerStore::sharePage(qint64 userId, qint64 beforeId, int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // A page goes on after the record sent last in the feeds' order.
    const QByteArray sql = QByteArray(kDynamicColumns) + kStandingShareFor + "AND (?2 < 0 OR" + kBelow
        + ") ORDER BY d.create_time DESC, d.id DESC LIMIT ?3";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, userId).bind(2, beforeId).bind(3, limit);
    return readDynamics(q);
}

// What the share pages ask of the shares: who shared with a user and when last, what a user
// shared, what one colleague shared with another, whether a folder reached a user from a
// colleague (by a share or in a chat), and the top-level folders of a user's own disk.

#include "DevServerStore.h"

#include "SqlStatement.h"

namespace {

// The share row's item is still there: a folder, or a file with a version.
const char *const kItemStands =
    " (CASE WHEN s.is_folder = 1 THEN EXISTS (SELECT 1 FROM folder WHERE id = s.folder_id)"
    " ELSE EXISTS (SELECT 1 FROM file WHERE id = s.folder_id AND file_version > 0) END) ";

} // namespace

// The share pages look shares up by recipient and by sharer; the table's key leads with the item.
bool DevServerStore::addSharePageIndexes()
{
    return execScript("CREATE INDEX IF NOT EXISTS folder_share_by_recipient ON folder_share (user_id, sharer_id);"
                      "CREATE INDEX IF NOT EXISTS folder_share_by_sharer ON folder_share (sharer_id);");
}

QList<DevSharer> DevServerStore::sharersOf(qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray("SELECT s.sharer_id, max(s.share_time) AS last FROM folder_share s"
                                      " WHERE s.user_id = ?1 AND s.sharer_id <> ?1 AND s.sharer_id > 0 AND")
        + kItemStands + "GROUP BY s.sharer_id ORDER BY last DESC, s.sharer_id";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, userId);
    QList<DevSharer> sharers;
    while (q.next())
        sharers.append(DevSharer{q.integer(0), q.text(1)});
    return sharers;
}

QList<DevItemShare> DevServerStore::sharesMadeBy(qint64 sharerId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // One row per item, however many users it is shared with: the latest share of it.
    const QByteArray sql = QByteArray("SELECT s.folder_id, s.is_folder, 0, s.sharer_id, max(s.share_time) FROM folder_share s"
                                      " WHERE s.sharer_id = ?1 AND")
        + kItemStands + "GROUP BY s.folder_id, s.is_folder ORDER BY s.folder_id";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, sharerId);
    return itemShares(q);
}

QList<DevItemShare> DevServerStore::sharesFromTo(qint64 sharerId, qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray("SELECT s.folder_id, s.is_folder, s.user_id, s.sharer_id, s.share_time FROM folder_share s"
                                      " WHERE s.sharer_id = ?1 AND s.user_id = ?2 AND")
        + kItemStands + "ORDER BY s.folder_id";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, sharerId).bind(2, userId);
    return itemShares(q);
}

bool DevServerStore::receivedFrom(qint64 userId, qint64 sharerId, qint64 folderId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The folder or one above it was shared with the user by that sharer, or a chat message
    // of the sharer's that the user holds carries it (not the notice of a share: that one
    // grants nothing of itself).
    SqlStatement q(_statements,
                   "WITH RECURSIVE up(id) AS (SELECT ?3 UNION SELECT f.parent_id FROM folder f JOIN up"
                   " ON f.id = up.id WHERE f.parent_id > 0)"
                   " SELECT 1 FROM up WHERE EXISTS (SELECT 1 FROM folder_share s WHERE s.folder_id = up.id"
                   " AND s.is_folder = 1 AND s.user_id = ?1 AND s.sharer_id = ?2)"
                   " OR EXISTS (SELECT 1 FROM chat_attachment a JOIN box_message m ON m.id = a.box_message_id"
                   " WHERE a.item_id = up.id AND a.is_folder = 1 AND a.via_share = 0 AND m.user_id = ?1"
                   " AND m.from_user_id = ?2) LIMIT 1");
    q.bind(1, userId).bind(2, sharerId).bind(3, folderId);
    return q.next();
}

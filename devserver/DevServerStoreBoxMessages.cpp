// The message boxes of the devserver's store: discussions and the box messages of one-to-one
// and discussion chats, with their unread marks.
#include "DevServerStore.h"

#include "SqlStatement.h"

#include <sqlite3.h>

namespace {

// Creates discussions, stores single box messages, and reports and clears their unread marks. A
// row of box_message belongs to the one reader in user_id; a discussion_id above 0 places it in a
// discussion, 0 in a one-to-one chat, and the grouping of unread boxes and the marking as read
// both turn on that. The script below must run before the methods here, and so must
// addChatConversations, because addDiscussion writes is_closed and addBoxMessage writes peer_id,
// columns which that step adds. The store's mutex is recursive so that these methods can call one
// another while holding it.
const char *const kBoxMessageSchema = R"SQL(
ALTER TABLE box_message ADD COLUMN discussion_id INTEGER NOT NULL DEFAULT 0;
CREATE TABLE IF NOT EXISTS discussion (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  type INTEGER NOT NULL DEFAULT 2,
  owner_id INTEGER NOT NULL,
  circle_id INTEGER NOT NULL DEFAULT 0,
  circle_name TEXT NOT NULL DEFAULT '',
  create_time TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS box_message_of_user ON box_message (user_id, is_read, discussion_id, from_user_id);
)SQL";

} // namespace

bool DevServerStore::addBoxMessageTables()
{
    // Adding a column fails when it already exists, so this script can succeed only once on a
    // database, and box_message must be there before it. The ALTER comes first because the index
    // at the end names discussion_id.
    return execScript(kBoxMessageSchema);
}

qint64 DevServerStore::addDiscussion(const DevDiscussion &discussion)
{
    // Held from choosing the id until the insert, so no other thread using this store can be given
    // the same id in between.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Clients key recent chats by id alone, so a discussion never takes a user's id; the owner
    // is its first member.
    const qint64 newId = nextChatPartyId();
    if (!newId)
        return 0;
    SqlStatement q(_statements, "INSERT INTO discussion (id, company_id, name, type, owner_id, circle_id, circle_name,"
                        " create_time, is_closed) VALUES (?9, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    q.bind(1, discussion.companyId).bind(2, discussion.name).bind(3, discussion.type).bind(4, discussion.ownerId);
    q.bind(5, discussion.circleId).bind(6, discussion.circleName).bind(7, now()).bind(8, discussion.isClosed ? 1 : 0);
    q.bind(9, newId);
    if (!q.exec())
        return 0;
    const qint64 id = lastInsertId();
    // The id is returned only once the owner has a member row: presentMembers and discussionsOf go
    // by those rows, not by owner_id, so without one the owner would neither receive messages nor
    // see the discussion listed.
    return setDiscussionMember(id, discussion.ownerId, false) ? id : 0;
}

qint64 DevServerStore::nextChatPartyId()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The two-argument max gives NULL if either side is NULL, hence the coalesce for an empty
    // table. Users up to 7 and discussions up to 12 give 13; two empty tables give 1, which leaves
    // 0 free to mean failure.
    SqlStatement q(_statements, "SELECT 1 + max((SELECT coalesce(max(id), 0) FROM user),"
                        " (SELECT coalesce(max(id), 0) FROM discussion))");
    return q.next() ? q.integer(0) : 0;
}

DevDiscussion DevServerStore::discussion(qint64 discussionId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT id, company_id, name, type, owner_id, circle_id, circle_name, is_closed"
                        " FROM discussion WHERE id = ?1");
    q.bind(1, discussionId);
    // An unknown id is no error: the caller gets this default-constructed value back.
    DevDiscussion found;
    if (q.next()) {
        found.id = q.integer(0);
        found.companyId = q.integer(1);
        found.name = q.text(2);
        found.type = int(q.integer(3));
        found.ownerId = q.integer(4);
        found.circleId = q.integer(5);
        found.circleName = q.text(6);
        found.isClosed = q.integer(7) != 0;
    }
    return found;
}

// Stores one reader's row only, unlike addChatMessage, which writes a row for each side. Returns
// the row id, or 0 on failure.
qint64 DevServerStore::addBoxMessage(qint64 userId, qint64 fromUserId, qint64 discussionId, const QString &content,
                                     const QString &createTime)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "INSERT INTO box_message (user_id, from_user_id, type, content, create_time, discussion_id,"
                        " peer_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, CASE WHEN ?6 > 0 THEN 0 ELSE ?2 END)");
    // Type 5 marks a discussion row and 4 a one-to-one row, as in insertChatRow. The partner is
    // the sender, since the row is the recipient's.
    q.bind(1, userId).bind(2, fromUserId).bind(3, discussionId > 0 ? 5 : 4).bind(4, content);
    q.bind(5, createTime.isEmpty() ? now() : createTime).bind(6, discussionId);
    return q.exec() ? lastInsertId() : 0;
}

// Groups the reader's unread rows into boxes, oldest box first. In a discussion the sender counts
// as 0 for the grouping, so unread messages from users 3 and 4 in discussion 9 make one box with
// unread 2, while in one-to-one chats they make two boxes. The reader's own messages are not
// counted.
QList<DevMessageBox> DevServerStore::unreadMessageBoxes(qint64 userId, bool discussions)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // One row per box; the newest message (latest time, then highest id) names the box's
    // sender, text and time.
    SqlStatement q(_statements, "SELECT m.from_user_id, m.discussion_id, boxes.unread, m.content, m.create_time"
                        " FROM (SELECT CASE WHEN discussion_id > 0 THEN 0 ELSE from_user_id END AS sender,"
                        "              discussion_id, COUNT(*) AS unread,"
                        "              (SELECT id FROM box_message n WHERE n.user_id = ?1 AND n.is_read = 0"
                        "                 AND n.discussion_id = b.discussion_id"
                        "                 AND (b.discussion_id > 0 OR n.from_user_id = b.from_user_id)"
                        "               ORDER BY n.create_time DESC, n.id DESC LIMIT 1) AS newest"
                        "       FROM box_message b WHERE b.user_id = ?1 AND b.is_read = 0 AND b.from_user_id <> b.user_id"
                        "         AND ((?2 = 1 AND b.discussion_id > 0) OR (?2 = 0 AND b.discussion_id = 0))"
                        "       GROUP BY sender, discussion_id) boxes"
                        " JOIN box_message m ON m.id = boxes.newest"
                        " ORDER BY m.create_time, m.id");
    q.bind(1, userId).bind(2, discussions ? 1 : 0);
    QList<DevMessageBox> boxes;
    while (q.next()) {
        DevMessageBox box;
        box.fromUserId = q.integer(0);
        box.discussionId = q.integer(1);
        box.unread = int(q.integer(2));
        box.newestContent = q.text(3);
        box.newestTime = q.text(4);
        boxes.append(box);
    }
    return boxes;
}

int DevServerStore::markChatRead(qint64 userId, qint64 otherUserId, qint64 discussionId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // In a discussion the other user's id is ignored; with discussion id 0 it selects the chat
    // through peer_id.
    SqlStatement q(_statements, "UPDATE box_message SET is_read = 1 WHERE user_id = ?1 AND is_read = 0"
                        " AND discussion_id = ?2 AND (?2 > 0 OR peer_id = ?3)");
    q.bind(1, userId).bind(2, discussionId).bind(3, otherUserId);
    // The change count belongs to the connection's latest statement, so it is read while the lock
    // is still held. A 0 means either nothing was unread or the update failed.
    return q.exec() ? sqlite3_changes(_db) : 0;
}

// Discussions as their members run them: the lists a member sees, the member tiles, renames
// and hand-overs; and the frequent contacts a contact card adds and removes.
#include "DevServerStore.h"

#include "SqlStatement.h"

#include <sqlite3.h>

// Lists the open discussions a user is present in and their members, and changes a discussion's
// name or owner. Both lists go by the is_quit mark in discussion_member, so someone who left drops
// out of them although his row stays. The two updates touch the discussion row alone and report an
// unknown id as false. Removing a friend is independent of all this and works on the friend table.
QList<DevDiscussionRow> DevServerStore::discussionsOf(qint64 userId, const QString &keyword, qint64 beforeId, int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // instr, not LIKE: a keyword holding "%" or "_" means those characters.
    SqlStatement q(_statements, "SELECT d.id, d.company_id, d.name, d.type, d.owner_id, d.circle_id, d.circle_name,"
                        " (SELECT COUNT(*) FROM box_message b WHERE b.user_id = ?1 AND b.discussion_id = d.id"
                        "    AND b.is_read = 0 AND b.from_user_id <> ?1)"
                        " FROM discussion d JOIN discussion_member m ON m.discussion_id = d.id"
                        " WHERE m.user_id = ?1 AND m.is_quit = 0 AND d.is_closed = 0"
                        "   AND (?2 = '' OR instr(lower(d.name), lower(?2)) > 0) AND (?3 <= 0 OR d.id < ?3)"
                        " ORDER BY d.id DESC LIMIT ?4");
    // An empty keyword matches every name, and a beforeId of 0 or less starts at the top. With
    // discussions 12, 9, 7 and a limit of 2, the first page is 12 and 9; passing 9 then gives 7.
    q.bind(1, userId).bind(2, keyword).bind(3, beforeId).bind(4, limit);
    QList<DevDiscussionRow> rows;
    while (q.next()) {
        DevDiscussionRow row;
        row.discussion.id = q.integer(0);
        row.discussion.companyId = q.integer(1);
        row.discussion.name = q.text(2);
        row.discussion.type = int(q.integer(3));
        row.discussion.ownerId = q.integer(4);
        row.discussion.circleId = q.integer(5);
        row.discussion.circleName = q.text(6);
        row.newCount = int(q.integer(7));
        rows.append(row);
    }
    return rows;
}

QList<DevColleague> DevServerStore::discussionMembers(qint64 discussionId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The comparison with owner_id yields 1 or 0, so sorting it descending puts the owner first if
    // he is still present, and the others follow by id.
    SqlStatement q(_statements, "SELECT m.user_id FROM discussion_member m JOIN discussion d ON d.id = m.discussion_id"
                        " WHERE m.discussion_id = ?1 AND m.is_quit = 0 ORDER BY m.user_id = d.owner_id DESC, m.user_id");
    q.bind(1, discussionId);
    return colleagues(q);
}

bool DevServerStore::renameDiscussion(qint64 discussionId, const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "UPDATE discussion SET name = ?2 WHERE id = ?1");
    q.bind(1, discussionId).bind(2, name);
    return q.exec() && sqlite3_changes(_db) == 1;
}

// Membership is left alone, so the new owner needs a present row from setDiscussionMember to
// appear among the members.
bool DevServerStore::setDiscussionOwner(qint64 discussionId, qint64 ownerId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "UPDATE discussion SET owner_id = ?2 WHERE id = ?1");
    q.bind(1, discussionId).bind(2, ownerId);
    return q.exec() && sqlite3_changes(_db) == 1;
}

// Removes one direction only: the other user's entry for this one stays. True also when there was
// nothing to delete.
bool DevServerStore::removeFriend(qint64 userId, qint64 otherId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "DELETE FROM friend WHERE user_id = ?1 AND friend_id = ?2");
    q.bind(1, userId).bind(2, otherId);
    return q.exec();
}

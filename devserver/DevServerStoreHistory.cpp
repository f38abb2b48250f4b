// Chat histories of the devserver's store: pages of one reader's rows of a conversation,
// searched by keyword, sender and day, around one row, and the rows that carry items.
#include "DevServerStore.h"

#include "SqlStatement.h"

#include <string>

namespace {

// The reader's rows (?1) of the conversation with a partner (?3) or of a discussion (?2 > 0),
// with content holding ?4 (case-sensitive, so instr rather than LIKE), from sender ?5 (-1:
// anyone), created on day ?6 or later ('' any day).
const char *const kFiltered = " user_id = ?1 AND discussion_id = ?2 AND (?2 > 0 OR peer_id = ?3)"
                              " AND (?4 = '' OR instr(content, ?4) > 0) AND (?5 < 0 OR from_user_id = ?5)"
                              " AND (?6 = '' OR create_time >= ?6)";

// The anchor row ?7 of the reader in time order; rows are compared by (create_time, id).
const char *const kAnchor = " (SELECT a.create_time FROM box_message a WHERE a.id = ?7 AND a.user_id = ?1), ?7";

const char *const kColumns = "SELECT id, from_user_id, content, create_time, is_read FROM box_message WHERE";

// The statement of one kind of page; the rows come newest first except for After and Oldest,
// which take the nearest rows from the old side and are turned around by the caller.
std::string pageSql(DevHistoryGo go)
{
    const std::string base = std::string(kColumns) + kFiltered;
    switch (go) {
    case DevHistoryGo::Newest:
        return base + " ORDER BY create_time DESC, id DESC LIMIT ?8";
    case DevHistoryGo::Before:
        return base + " AND (create_time, id) < (" + kAnchor + ") ORDER BY create_time DESC, id DESC LIMIT ?8";
    case DevHistoryGo::After:
        return base + " AND (create_time, id) > (" + kAnchor + ") ORDER BY create_time ASC, id ASC LIMIT ?8";
    case DevHistoryGo::Oldest:
        break;
    }
    return base + " ORDER BY create_time ASC, id ASC LIMIT ?8";
}

void bindFilter(SqlStatement &q, const DevHistoryFilter &filter)
{
    q.bind(1, filter.readerId).bind(2, filter.discussionId).bind(3, filter.partnerId);
    q.bind(4, filter.keyword).bind(5, filter.senderId).bind(6, filter.fromDay);
}

} // namespace

QList<DevBoxMessage> DevServerStore::historyPage(const DevHistoryFilter &filter, DevHistoryGo go, qint64 anchorId,
                                                 int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    static const std::string sqls[] = {pageSql(DevHistoryGo::Newest), pageSql(DevHistoryGo::Before),
                                       pageSql(DevHistoryGo::After), pageSql(DevHistoryGo::Oldest)};
    SqlStatement q(_statements, sqls[int(go)].c_str());
    bindFilter(q, filter);
    q.bind(7, anchorId).bind(8, limit);
    // The old side is read from the anchor outwards: turned around, the page runs newest first.
    return boxMessages(q, go == DevHistoryGo::After || go == DevHistoryGo::Oldest);
}

QList<DevBoxMessage> DevServerStore::historyAround(const DevHistoryFilter &filter, qint64 anchorId, int before, int after)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    static const std::string sql = std::string(kColumns) + kFiltered + " AND id = ?7";
    SqlStatement q(_statements, sql.c_str());
    bindFilter(q, filter);
    q.bind(7, anchorId);
    if (!q.next())
        return {};
    const DevBoxMessage anchor = boxMessage(q);
    QList<DevBoxMessage> rows = after > 0 ? historyPage(filter, DevHistoryGo::After, anchorId, after) : QList<DevBoxMessage>();
    rows.append(anchor);
    if (before > 0)
        rows.append(historyPage(filter, DevHistoryGo::Before, anchorId, before));
    return rows;
}

qint64 DevServerStore::historyOldestId(const DevHistoryFilter &filter)
{
    const QList<DevBoxMessage> oldest = historyPage(filter, DevHistoryGo::Oldest, 0, 1);
    return oldest.isEmpty() ? 0 : oldest.first().id;
}

QList<DevBoxMessage> DevServerStore::historyWithAttachments(qint64 readerId, qint64 partnerId, qint64 discussionId,
                                                            int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // An item gone from its disk (in a bin, deleted for good) no longer counts.
    static const std::string sql =
        std::string(kColumns) + kFiltered
        + " AND EXISTS (SELECT 1 FROM chat_attachment c WHERE c.box_message_id = box_message.id"
          " AND ((c.is_folder = 1 AND EXISTS (SELECT 1 FROM folder d WHERE d.id = c.item_id))"
          "   OR (c.is_folder = 0 AND EXISTS (SELECT 1 FROM file f WHERE f.id = c.item_id))))"
          " ORDER BY create_time DESC, id DESC LIMIT ?8";
    DevHistoryFilter filter;
    filter.readerId = readerId;
    filter.partnerId = partnerId;
    filter.discussionId = discussionId;
    SqlStatement q(_statements, sql.c_str());
    bindFilter(q, filter);
    q.bind(8, limit);
    return boxMessages(q, false);
}

// External links: a user's items that anyone holding the link's token and code may fetch.

#include "DevServerStore.h"
#include "DevStoreRows.h"

#include "SqlStatement.h"

namespace {

// url_override: an address the admin path gives a link instead of its public page (client tests).
// IF NOT EXISTS: a data folder whose schema version was counted back runs the step again.
const char *const kOutChainSchema = R"SQL(
CREATE TABLE IF NOT EXISTS out_chain (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  title TEXT NOT NULL,
  token TEXT NOT NULL UNIQUE,
  chain_code TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  expire_type INTEGER NOT NULL,
  expire_at TEXT,
  visit_num INTEGER NOT NULL DEFAULT 0,
  create_time TEXT NOT NULL,
  url_override TEXT);
CREATE TABLE IF NOT EXISTS out_chain_item (
  chain_id INTEGER NOT NULL,
  item_id INTEGER NOT NULL,
  is_folder INTEGER NOT NULL,
  PRIMARY KEY (chain_id, item_id, is_folder));
CREATE INDEX IF NOT EXISTS out_chain_by_user ON out_chain (user_id, id);
)SQL";

// The column order is a contract with readOutChain, which reads by index 0 to 10; move a column
// here and its index there together. A macro rather than a constant, so that the compiler joins it
// to the WHERE literal that follows; the space at its end keeps the two apart.
#define OUT_CHAIN_COLUMNS                                                                                              \
    "SELECT id, user_id, title, token, chain_code, note, create_time, expire_at, expire_type, visit_num,"              \
    " url_override FROM out_chain "

// Steps the statement itself, so one function serves the lookups of a single link and, handed to
// readRows, the list. Without a row the link comes back as DevOutChain constructs it.
DevOutChain readOutChain(SqlStatement &q)
{
    DevOutChain link;
    if (q.next()) {
        link.id = q.integer(0);
        link.userId = q.integer(1);
        link.title = q.text(2);
        link.token = q.text(3);
        link.code = q.text(4);
        link.note = q.text(5);
        link.created = q.text(6);
        link.expireAt = q.text(7);
        link.expireType = int(q.integer(8));
        link.visits = q.integer(9);
        link.urlOverride = q.text(10);
    }
    return link;
}

} // namespace

// IF NOT EXISTS looks at names only: a column added to the schema text later does not reach a
// table that already exists and needs a step of its own.
bool DevServerStore::addOutChains()
{
    return execScript(kOutChainSchema);
}

// Stores the link and its items together and returns the new id, or 0 when any insert fails. A
// token already in use breaks the UNIQUE column and ends as 0 too. The id inside the given link is
// not read.
qint64 DevServerStore::addOutChain(const DevOutChain &link, const QList<DevOutChainItem> &items)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    qint64 id = 0;
    const bool stored = transaction([&] {
        SqlStatement q(_statements,
                       "INSERT INTO out_chain (user_id, title, token, chain_code, note, expire_type,"
                       " expire_at, visit_num, create_time, url_override)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        q.bind(1, link.userId).bind(2, link.title).bind(3, link.token).bind(4, link.code).bind(5, link.note);
        q.bind(6, link.expireType).bind(8, link.visits);
        q.bind(9, link.created.isEmpty() ? now() : link.created);
        // Parameters 7 and 10 stay unbound when there is nothing to store, which leaves their
        // columns NULL instead of an empty text.
        if (!link.expireAt.isEmpty())
            q.bind(7, link.expireAt);
        if (!link.urlOverride.isEmpty())
            q.bind(10, link.urlOverride);
        if (!q.exec())
            return false;
        // Has to be read before the items go in, since each of their inserts changes SQLite's last
        // row id.
        id = lastInsertId();
        for (const DevOutChainItem &item : items) {
            // An item listed twice is stored once. The key includes is_folder, so the same number
            // as a file and as a folder makes two rows.
            SqlStatement add(_statements,
                             "INSERT OR IGNORE INTO out_chain_item (chain_id, item_id, is_folder)"
                             " VALUES (?1, ?2, ?3)");
            add.bind(1, id).bind(2, item.itemId).bind(3, item.isFolder ? 1 : 0);
            if (!add.exec())
                return false;
        }
        return true;
    });
    // The id is already set when a later item fails, so the outcome of the transaction decides,
    // not the id.
    return stored ? id : 0;
}

DevOutChain DevServerStore::outChain(qint64 id)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, OUT_CHAIN_COLUMNS "WHERE id = ?1");
    q.bind(1, id);
    return readOutChain(q);
}

// Only the token is matched: an expired link is found as well, and its code and expiry come back
// for the caller to compare.
DevOutChain DevServerStore::outChainByToken(const QString &token)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, OUT_CHAIN_COLUMNS "WHERE token = ?1");
    q.bind(1, token);
    return readOutChain(q);
}

// Pages by id, newest first, so links added between two calls do not shift the pages. Of links 9,
// 7, 4, 2 with limit 2, beforeId 0 gives 9 and 7, then beforeId 7 gives 4 and 2.
QList<DevOutChain> DevServerStore::outChains(qint64 userId, qint64 beforeId, int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements,
                   OUT_CHAIN_COLUMNS "WHERE user_id = ?1 AND (?2 <= 0 OR id < ?2) ORDER BY id DESC LIMIT ?3");
    q.bind(1, userId).bind(2, beforeId).bind(3, limit);
    return readRows(q, readOutChain);
}

int DevServerStore::outChainCount(qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT count(*) FROM out_chain WHERE user_id = ?1");
    q.bind(1, userId);
    return q.next() ? int(q.integer(0)) : 0;
}

// Folders come first (is_folder 1 before 0), each kind by id.
QList<DevOutChainItem> DevServerStore::outChainItems(qint64 id)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(
        _statements,
        "SELECT item_id, is_folder FROM out_chain_item WHERE chain_id = ?1 ORDER BY is_folder DESC, item_id");
    q.bind(1, id);
    QList<DevOutChainItem> items;
    while (q.next())
        items.append({q.integer(0), q.integer(1) != 0});
    return items;
}

// True means that the statement ran; an id without a link changes no row and still gives true.
bool DevServerStore::setOutChainCode(qint64 id, const QString &code)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "UPDATE out_chain SET chain_code = ?2 WHERE id = ?1");
    q.bind(1, id).bind(2, code);
    return q.exec();
}

// Type and date are written together: an empty expireAt sets the column to NULL, so no date of the
// former type is left behind.
bool DevServerStore::setOutChainExpiry(qint64 id, int expireType, const QString &expireAt)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "UPDATE out_chain SET expire_type = ?2, expire_at = ?3 WHERE id = ?1");
    q.bind(1, id).bind(2, expireType);
    if (!expireAt.isEmpty())
        q.bind(3, expireAt);
    return q.exec();
}

bool DevServerStore::countOutChainVisit(qint64 id)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Counted inside the UPDATE, with no value read out first, so no visit is lost between a read
    // and a write.
    SqlStatement q(_statements, "UPDATE out_chain SET visit_num = visit_num + 1 WHERE id = ?1");
    q.bind(1, id);
    return q.exec();
}

// The tables have no foreign key between them, so the item rows must be deleted by hand, in the
// same transaction as their link.
bool DevServerStore::removeOutChain(qint64 id)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return transaction([&] {
        SqlStatement items(_statements, "DELETE FROM out_chain_item WHERE chain_id = ?1");
        items.bind(1, id);
        SqlStatement link(_statements, "DELETE FROM out_chain WHERE id = ?1");
        link.bind(1, id);
        return items.exec() && link.exec();
    });
}

bool DevServerStore::clearOutChains(qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return transaction([&] {
        // The items go first: they are found through the user's rows in out_chain, and once those
        // are deleted the subquery would match nothing.
        SqlStatement items(_statements,
                           "DELETE FROM out_chain_item WHERE chain_id IN"
                           " (SELECT id FROM out_chain WHERE user_id = ?1)");
        items.bind(1, userId);
        SqlStatement links(_statements, "DELETE FROM out_chain WHERE user_id = ?1");
        links.bind(1, userId);
        return items.exec() && links.exec();
    });
}

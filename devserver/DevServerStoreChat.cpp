// Conversations of the devserver's store: both sides of a chat (every reader has his own rows,
// the sender too), what a message carries, and who belongs to a discussion.
#include "DevServerStore.h"

#include "SqlStatement.h"

#include <sqlite3.h>

#include <string>

namespace {

// Stores a chat message as one row per reader, pages through a reader's rows and keeps discussion
// membership and attachment rights. addChatMessage takes the recipients from presentMembers or the
// partner, then has insertChatRow write each row with its own copies of the attachments, all in
// one transaction. Message ids are therefore private to a reader, and codes set on an attachment
// touch that reader's copy alone. Paging shares one SQL builder and one binder, so the parameter
// numbers ?1 to ?5 must agree between them. The schema steps have to run before any of the
// methods.
const char *const kChatSchema = R"SQL(
UPDATE box_message SET peer_id = from_user_id WHERE discussion_id = 0 AND peer_id = 0;
CREATE TABLE IF NOT EXISTS chat_attachment (
  box_message_id INTEGER NOT NULL,
  position INTEGER NOT NULL,
  item_id INTEGER NOT NULL,
  is_folder INTEGER NOT NULL,
  is_from_group INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (box_message_id, position));
CREATE INDEX IF NOT EXISTS chat_attachment_item ON chat_attachment (item_id, is_folder);
UPDATE discussion SET type = 0 WHERE type NOT IN (0, 10, 11);
CREATE TABLE IF NOT EXISTS discussion_member (
  discussion_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  is_quit INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (discussion_id, user_id));
INSERT OR IGNORE INTO discussion_member (discussion_id, user_id) SELECT id, owner_id FROM discussion;
INSERT OR IGNORE INTO discussion_member (discussion_id, user_id)
  SELECT DISTINCT discussion_id, user_id FROM box_message WHERE discussion_id > 0;
CREATE INDEX IF NOT EXISTS box_message_conversation ON box_message (user_id, discussion_id, peer_id, create_time, id);
CREATE TEMP TABLE discussion_renumbered AS
  SELECT id AS old_id,
         (SELECT max(max(coalesce((SELECT max(id) FROM user), 0)), max(id)) FROM discussion)
           + ROW_NUMBER() OVER (ORDER BY id) AS new_id
  FROM discussion WHERE id IN (SELECT id FROM user);
UPDATE box_message SET discussion_id = (SELECT new_id FROM discussion_renumbered WHERE old_id = discussion_id)
  WHERE discussion_id IN (SELECT old_id FROM discussion_renumbered);
UPDATE discussion_member SET discussion_id = (SELECT new_id FROM discussion_renumbered WHERE old_id = discussion_id)
  WHERE discussion_id IN (SELECT old_id FROM discussion_renumbered);
UPDATE discussion SET id = (SELECT new_id FROM discussion_renumbered WHERE old_id = id)
  WHERE id IN (SELECT old_id FROM discussion_renumbered);
DROP TABLE discussion_renumbered;
)SQL";

// The rows of one reader's conversation: with a partner (?3) or in a discussion (?2 > 0).
const char *const kConversation = " user_id = ?1 AND discussion_id = ?2 AND (?2 > 0 OR peer_id = ?3)";

// The position of the reader's row ?4 in time order; an id the reader does not hold compares by id alone.
const char *const kCursorTime = " coalesce((SELECT c.create_time FROM box_message c WHERE c.id = ?4 AND c.user_id = ?1), '')";

// A page of the reader's conversation, newest first, of the rows on one side of the cursor ?4
// ("<": older, ">": newer; ?4 < 0: from the newest), at most ?5 rows.
std::string conversationPageSql(const char *side)
{
    // The operator is spliced in as text because SQL cannot bind one. Time decides first and the
    // id only breaks ties: with a cursor row 40 at 10:05, row 50 at 10:01 is older although its id
    // is higher, and row 41 at 10:05 is newer. Both directions sort newest first, so when more
    // than ?5 rows are newer than the cursor, the page holds the latest of them and not those next
    // to it.
    return std::string("SELECT id, from_user_id, content, create_time, is_read FROM box_message WHERE") + kConversation
        + " AND (?4 < 0 OR (create_time, id) " + side + " (" + kCursorTime + ", ?4) OR (" + kCursorTime + " = '' AND id "
        + side + " ?4)) ORDER BY create_time DESC, id DESC LIMIT ?5";
}

// Binds one page of the reader's rows on one side of the cursor row (-1: no cursor); the
// query gives them newest first.
void bindConversationPage(SqlStatement &q, qint64 readerId, qint64 partnerId, qint64 discussionId, qint64 cursorId,
                          int limit)
{
    // The discussion is ?2 and the partner ?3, the reverse of the argument order, because
    // kConversation fixes those numbers.
    q.bind(1, readerId).bind(2, discussionId).bind(3, partnerId).bind(4, cursorId).bind(5, limit);
}

} // namespace

// Every reader of a conversation, its sender included, pages through the whole of it: a
// message is stored once per reader, peer_id naming the reader's partner in a one-to-one chat.
// Discussion ids move above every user id (one id space for the client's recent chats).
bool DevServerStore::addChatConversations()
{
    // The columns come first because the script fills peer_id at once, and the && chain stops at
    // the first failure. The script then moves each discussion whose id is also a user's: with
    // users up to 5 and discussions 3 and 8, discussion 3 becomes 9, one above the highest id of
    // both tables. Messages and members are changed along with the discussion, and member rows are
    // created before the move so that they take part in it.
    return addColumnIfMissing("box_message", "peer_id", "INTEGER NOT NULL DEFAULT 0")
        && addColumnIfMissing("box_message", "record_id", "TEXT NOT NULL DEFAULT ''")
        && addColumnIfMissing("discussion", "is_closed", "INTEGER NOT NULL DEFAULT 0") && execScript(kChatSchema);
}

// NULL: the defaults; text: the codes set for that reader, joined by commas.
bool DevServerStore::addChatAttachmentRights()
{
    // The column has no default, so attachments stored earlier hold NULL and stay on the default
    // rights.
    return addColumnIfMissing("chat_attachment", "permission_codes", "TEXT");
}

// Adds a member, marks him as gone or brings him back, all with one upsert on the key of
// discussion and user. Leaving keeps the row, which is how discussionMembership can tell Left from
// None.
bool DevServerStore::setDiscussionMember(qint64 discussionId, qint64 userId, bool left)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "INSERT INTO discussion_member (discussion_id, user_id, is_quit) VALUES (?1, ?2, ?3)"
                        " ON CONFLICT (discussion_id, user_id) DO UPDATE SET is_quit = excluded.is_quit");
    q.bind(1, discussionId).bind(2, userId).bind(3, left ? 1 : 0);
    return q.exec();
}

DevMembership DevServerStore::discussionMembership(qint64 discussionId, qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT is_quit FROM discussion_member WHERE discussion_id = ?1 AND user_id = ?2");
    q.bind(1, discussionId).bind(2, userId);
    if (!q.next())
        return DevMembership::None;
    return q.integer(0) ? DevMembership::Left : DevMembership::Present;
}

// Users who have left are skipped; an unknown discussion gives an empty list. addChatMessage takes
// its recipients from here, so a user who left gets no new rows but keeps his old ones.
QList<qint64> DevServerStore::presentMembers(qint64 discussionId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT user_id FROM discussion_member WHERE discussion_id = ?1 AND is_quit = 0 ORDER BY user_id");
    q.bind(1, discussionId);
    QList<qint64> members;
    while (q.next())
        members.append(q.integer(0));
    return members;
}

bool DevServerStore::setDiscussionClosed(qint64 discussionId, bool closed)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "UPDATE discussion SET is_closed = ?2 WHERE id = ?1");
    q.bind(1, discussionId).bind(2, closed ? 1 : 0);
    // SQLite counts the rows matched, even when the value stays the same, so closing a closed
    // discussion still returns true and only an unknown id or a failed statement gives false.
    return q.exec() && sqlite3_changes(_db) == 1;
}

// Finds the sender's own row for a record id within the same conversation, or 0. addChatMessage
// does not look for duplicates itself, so a caller that wants to recognise a repeated post has to
// ask here first.
qint64 DevServerStore::storedChatRecord(const DevChatPost &post)
{
    // Messages posted without a record id are stored with an empty one, so searching for an empty
    // id could hit an unrelated message.
    if (post.recordId.isEmpty())
        return 0;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    static const std::string sql = std::string("SELECT id FROM box_message WHERE") + kConversation
                                    + " AND from_user_id = ?1 AND record_id = ?4 LIMIT 1";
    SqlStatement q(_statements, sql.c_str());
    q.bind(1, post.senderId).bind(2, post.discussionId).bind(3, post.partnerId).bind(4, post.recordId);
    return q.next() ? q.integer(0) : 0;
}

// Writes one reader's copy of a message with its attachments and returns the row id, or 0 on
// failure. It takes no lock and opens no transaction: addChatMessage provides both, and a 0 makes
// the work inside that transaction report failure.
qint64 DevServerStore::insertChatRow(qint64 readerId, const DevChatPost &post, const QString &createTime)
{
    const bool own = readerId == post.senderId;
    // When user 7 writes to user 9, the row of 9 gets peer 7 and the row of 7 gets peer 9, so each
    // finds the chat under the other's id. Discussion rows keep 0.
    const qint64 peer = post.discussionId > 0 ? 0 : (own ? post.partnerId : post.senderId);
    SqlStatement q(_statements, "INSERT INTO box_message (user_id, from_user_id, type, content, create_time, discussion_id,"
                        " is_read, peer_id, record_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    q.bind(1, readerId).bind(2, post.senderId).bind(3, post.discussionId > 0 ? 5 : 4).bind(4, post.content);
    // The sender's own row starts as read, so his message never counts as unread for him. Only
    // that row carries the record id, which is where storedChatRecord looks.
    q.bind(5, createTime).bind(6, post.discussionId).bind(7, own || post.readByRecipients ? 1 : 0).bind(8, peer).bind(9, own ? post.recordId : QString());
    if (!q.exec())
        return 0;
    // Taken before the loop, since each attachment insert changes the last insert id.
    const qint64 rowId = lastInsertId();
    for (int i = 0; i < post.attachments.size(); ++i) {
        const DevChatAttachment &item = post.attachments.at(i);
        // The list index becomes the position, which is part of the primary key and lets
        // chatAttachments restore the order. No permission codes are written here: they stay NULL
        // until setChatAttachmentCodes sets them.
        SqlStatement a(_statements, "INSERT INTO chat_attachment (box_message_id, position, item_id, is_folder, is_from_group,"
                            " via_share) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        a.bind(1, rowId).bind(2, i).bind(3, item.itemId).bind(4, item.isFolder ? 1 : 0).bind(5, item.fromGroup ? 1 : 0);
        a.bind(6, item.viaShare ? 1 : 0);
        if (!a.exec())
            return 0;
    }
    return rowId;
}

// Stores a message for its readers and its sender and returns the id of the sender's row, or 0
// when anything failed. The recipients pointer may be null and is written only on success.
qint64 DevServerStore::addChatMessage(const DevChatPost &post, QList<qint64> *recipients)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    QList<qint64> readers;
    if (post.discussionId > 0) {
        readers = presentMembers(post.discussionId);
        // The sender gets his row separately below; left in the list, he would hold the message
        // twice.
        readers.removeAll(post.senderId);
    } else {
        readers.append(post.partnerId);
    }
    // Chosen once, so that all copies of the message carry the same time even if the clock moves
    // on during the inserts.
    const QString createTime = post.createTime.isEmpty() ? now() : post.createTime;
    qint64 ownRow = 0;
    const bool stored = transaction([&] {
        for (qint64 reader : readers) {
            if (!insertChatRow(reader, post, createTime))
                return false;
        }
        ownRow = insertChatRow(post.senderId, post, createTime);
        return ownRow > 0;
    });
    // ownRow is looked at only after the transaction has succeeded, since it may already hold an
    // id when the transaction as a whole fails.
    if (!stored)
        return 0;
    if (recipients)
        *recipients = readers;
    return ownRow;
}

// Returns rows older than beforeId, newest first and without that row itself; a negative id starts
// at the latest message. The id must be one of this reader's rows, because the partner's copy of
// the same message has another.
QList<DevBoxMessage> DevServerStore::conversationBefore(qint64 readerId, qint64 partnerId, qint64 discussionId,
                                                        qint64 beforeId, int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    static const std::string sql = conversationPageSql("<");
    SqlStatement q(_statements, sql.c_str());
    bindConversationPage(q, readerId, partnerId, discussionId, beforeId, limit);
    return boxMessages(q, false);
}

// Returns rows newer than afterId, oldest first, the opposite order to conversationBefore.
QList<DevBoxMessage> DevServerStore::conversationAfter(qint64 readerId, qint64 partnerId, qint64 discussionId,
                                                       qint64 afterId, int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    static const std::string sql = conversationPageSql(">");
    SqlStatement q(_statements, sql.c_str());
    bindConversationPage(q, readerId, partnerId, discussionId, afterId, limit);
    return boxMessages(q, true);
}

// Reads the current row, so next() must have succeeded before. The column numbers follow the
// SELECT in conversationPageSql and must change together with it.
DevBoxMessage DevServerStore::boxMessage(SqlStatement &q)
{
    DevBoxMessage message;
    message.id = q.integer(0);
    message.fromUserId = q.integer(1);
    message.content = q.text(2);
    message.createTime = q.text(3);
    message.read = q.integer(4) != 0;
    return message;
}

QList<DevBoxMessage> DevServerStore::boxMessages(SqlStatement &q, bool oldestFirst)
{
    QList<DevBoxMessage> messages;
    while (q.next()) {
        // The query gives newest first, so prepending turns rows 12, 11, 10 into 10, 11, 12.
        if (oldestFirst)
            messages.prepend(boxMessage(q));
        else
            messages.append(boxMessage(q));
    }
    return messages;
}

// Takes the id of one reader's row, so the codes returned are those set for that reader.
QList<DevChatAttachment> DevServerStore::chatAttachments(qint64 rowId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT item_id, is_folder, is_from_group, permission_codes IS NOT NULL, permission_codes,"
                        " via_share FROM chat_attachment WHERE box_message_id = ?1 ORDER BY position");
    q.bind(1, rowId);
    QList<DevChatAttachment> items;
    while (q.next()) {
        DevChatAttachment item;
        item.itemId = q.integer(0);
        item.isFolder = q.integer(1) != 0;
        item.fromGroup = q.integer(2) != 0;
        // Tells codes set to an empty list from codes never set: both come out with no entries in
        // codes, but only the first has hasCodes true.
        item.hasCodes = q.integer(3) != 0;
        item.codes = q.text(4).split(QLatin1Char(','), Qt::SkipEmptyParts);
        item.viaShare = q.integer(5) != 0;
        items.append(item);
    }
    return items;
}

// Tells whether a message the user received has this item attached, not counting attachments
// marked via_share. With withDefaultCodes, only copies whose codes were never set count; without
// it, the codes play no part.
bool DevServerStore::conversationCarries(qint64 userId, qint64 itemId, bool isFolder, bool withDefaultCodes)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The sender's own copy of his message grants him nothing: a share he forwarded would
    // otherwise outlive its withdrawal.
    SqlStatement q(_statements, "SELECT 1 FROM chat_attachment a JOIN box_message m ON m.id = a.box_message_id"
                        " WHERE a.item_id = ?2 AND a.is_folder = ?3 AND m.user_id = ?1 AND m.from_user_id <> ?1"
                        " AND a.via_share = 0 AND (?4 = 0 OR a.permission_codes IS NULL) LIMIT 1");
    q.bind(1, userId).bind(2, itemId).bind(3, isFolder ? 1 : 0).bind(4, withDefaultCodes ? 1 : 0);
    return q.next();
}

// Sets the codes on this reader's copies of an item, in one message or, with messageId 0, in all
// his messages that carry it. Codes 1 and 4 are stored as "1,4", an empty list as text without
// codes, and nullopt puts back NULL, the defaults. Returns the number of attachments changed, 0
// also on failure.
int DevServerStore::setChatAttachmentCodes(qint64 readerId, qint64 itemId, bool isFolder, qint64 messageId,
                                          const std::optional<QStringList> &codes)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "UPDATE chat_attachment SET permission_codes = CASE WHEN ?5 THEN ?6 ELSE NULL END"
                        " WHERE item_id = ?2 AND is_folder = ?3 AND box_message_id IN"
                        " (SELECT id FROM box_message WHERE user_id = ?1 AND (?4 = 0 OR id = ?4))");
    q.bind(1, readerId).bind(2, itemId).bind(3, isFolder ? 1 : 0).bind(4, messageId).bind(5, codes ? 1 : 0);
    // Without codes this value is only a filler, as the CASE then takes NULL and ignores ?6.
    q.bind(6, codes ? codes->join(QLatin1Char(',')) : QString());
    return q.exec() ? sqlite3_changes(_db) : 0;
}

// Merges the codes set on the reader's copies of an item, each code once: "1,4" and "4,6" give 1,
// 4 and 6. Copies on the defaults are left out, so an empty result can mean that nothing was set
// or that empty lists were.
QStringList DevServerStore::chatCodesSetOn(qint64 readerId, qint64 itemId, bool isFolder)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT a.permission_codes FROM chat_attachment a JOIN box_message m ON m.id = a.box_message_id"
                        " WHERE a.item_id = ?2 AND a.is_folder = ?3 AND m.user_id = ?1 AND a.permission_codes IS NOT NULL");
    q.bind(1, readerId).bind(2, itemId).bind(3, isFolder ? 1 : 0);
    QStringList codes;
    while (q.next()) {
        for (const QString &code : q.text(0).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!codes.contains(code))
                codes.append(code);
        }
    }
    return codes;
}

// Lists partners by latest message, including those the reader sent himself, since peer_id names
// the partner on these rows too. The highest row id settles equal times.
QList<DevChatPartner> DevServerStore::recentChatPartners(qint64 readerId, int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Served by the conversation index: the reader's one-to-one rows grouped by partner.
    SqlStatement q(_statements, "SELECT peer_id, max(create_time) AS newest, max(id) AS newest_id FROM box_message"
                        " WHERE user_id = ?1 AND discussion_id = 0 AND peer_id > 0 GROUP BY peer_id"
                        " ORDER BY newest DESC, newest_id DESC LIMIT ?2");
    q.bind(1, readerId).bind(2, limit);
    QList<DevChatPartner> partners;
    while (q.next())
        partners.append({q.integer(0), q.text(1), q.integer(2)});
    return partners;
}

// The name must match exactly. Several discussions may share one, and then the lowest id wins;
// closed ones are found as well, and 0 means none.
qint64 DevServerStore::discussionNamed(qint64 companyId, const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT id FROM discussion WHERE company_id = ?1 AND name = ?2 ORDER BY id LIMIT 1");
    q.bind(1, companyId).bind(2, name);
    return q.next() ? q.integer(0) : 0;
}

bool DevServerStore::copyDiscussionHistory(qint64 discussionId, qint64 fromReaderId, qint64 toReaderId, int limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The copies are stored as read, so a reader who is given the history sees no unread marks for
    // it. Inserting in order of time and id gives the copies rising ids in that same order, which
    // keeps messages with equal times in sequence when paging.
    SqlStatement q(_statements, "INSERT INTO box_message (user_id, from_user_id, type, content, create_time, discussion_id, is_read)"
                        " SELECT ?3, from_user_id, type, content, create_time, discussion_id, 1 FROM box_message"
                        " WHERE user_id = ?2 AND discussion_id = ?1 ORDER BY create_time, id LIMIT ?4");
    q.bind(1, discussionId).bind(2, fromReaderId).bind(3, toReaderId).bind(4, limit);
    return q.exec();
}

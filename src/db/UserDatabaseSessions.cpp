// Table recent_session: the recent chat sessions of the chat page.

#include "UserDatabase.h"

#include "DbStatement.h"

namespace {

QString p(const char *name)
{
    // The placeholder names passed in are plain ASCII, so the Latin-1 conversion keeps them
    // unchanged.
    return QString::fromLatin1(name);
}

} // namespace

bool UserDatabase::addSessions(const RecentSessionRecord &record)
{
    DbStatement query = statement(__func__);
    // A replace writes the whole row: on a collision the old row goes and the nine values of the
    // record take its place, including a name, photo or unread count that one of the update
    // methods had set since.
    return query.run(
        QStringLiteral("INSERT OR REPLACE INTO recent_session (session_id, session_name, session_photo, owner_id, "
                       "circle_id, circle_name, type, unread, update_time) VALUES (:session_id, :session_name, "
                       ":session_photo, :owner_id, :circle_id, :circle_name, :type, :unread, :update_time)"),
        {{p(":session_id"), record.session_id},
         {p(":session_name"), record.session_name},
         {p(":session_photo"), record.session_photo},
         {p(":owner_id"), record.owner_id},
         {p(":circle_id"), record.circle_id},
         {p(":circle_name"), record.circle_name},
         {p(":type"), record.type},
         {p(":unread"), record.unread},
         {p(":update_time"), record.update_time}});
}

bool UserDatabase::removeSession(const QString &sessionId)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM recent_session WHERE session_id=:session_id"),
                     {{p(":session_id"), sessionId}});
}

bool UserDatabase::updateSession(const QString &sessionId, int unread)
{
    DbStatement query = statement(__func__);
    // An empty id means all sessions here: updateSession("", 0) sets the unread count of the whole
    // table to 0. updateSessionColumn takes the opposite view and refuses an empty id.
    if (sessionId.isEmpty())
        return query.run(QStringLiteral("UPDATE recent_session SET unread=:unread"), {{p(":unread"), unread}});
    return query.runOnExistingRow(QStringLiteral("UPDATE recent_session SET unread=:unread where session_id=:session_id"),
                     {{p(":unread"), unread}, {p(":session_id"), sessionId}});
}

// Common tail of the name, photo and owner setters. The statement text has to contain both the
// given placeholder and :session_id, since exactly these two are bound; method is the setter's own
// name, handed on to statement().
bool UserDatabase::updateSessionColumn(const char *method, const QString &statementText, const QString &placeholder,
                                       const QString &sessionId, const QString &value)
{
    // An empty id names no session: nothing is changed.
    if (sessionId.isEmpty())
        return false;
    DbStatement query = statement(method);
    return query.runOnExistingRow(statementText, {{placeholder, value}, {p(":session_id"), sessionId}});
}

bool UserDatabase::updateSessionName(const QString &sessionId, const QString &name)
{
    // __func__ is taken here and not in the helper, so the statement is opened under the setter's
    // name.
    return updateSessionColumn(__func__,
                               QStringLiteral("UPDATE recent_session SET session_name=:session_name where session_id=:session_id"),
                               p(":session_name"), sessionId, name);
}

bool UserDatabase::updateSessionPhoto(const QString &sessionId, const QString &photo)
{
    return updateSessionColumn(__func__,
                               QStringLiteral("UPDATE recent_session SET session_photo=:session_photo where session_id=:session_id"),
                               p(":session_photo"), sessionId, photo);
}

bool UserDatabase::updateSessionOwnerId(const QString &sessionId, const QString &ownerId)
{
    return updateSessionColumn(__func__,
                               QStringLiteral("UPDATE recent_session SET owner_id=:owner_id where session_id=:session_id"),
                               p(":owner_id"), sessionId, ownerId);
}

RecentSessionRecordList UserDatabase::loadRecentSessions()
{
    RecentSessionRecordList sessions;
    DbStatement query = statement(__func__);
    // The limit applies after the sort, so the 50 sessions with the highest update_time are
    // returned, newest first. Older rows stay in the table and are just not listed.
    if (!query.execDirect(QStringLiteral("SELECT session_id,session_name,session_photo,owner_id,circle_id,circle_name,"
                                         "type,unread,update_time FROM recent_session ORDER BY update_time DESC LIMIT 50")))
        return sessions;
    while (query.next()) {
        RecentSessionRecord record;
        // The indexes 0 to 8 follow the select list above; a column added in its middle shifts the
        // ones behind it.
        record.session_id = query.text(0);
        record.session_name = query.text(1);
        record.session_photo = query.text(2);
        record.owner_id = query.text(3);
        record.circle_id = query.text(4);
        record.circle_name = query.text(5);
        record.type = query.toInt(6);
        record.unread = query.toInt(7);
        // Read as an unsigned 32-bit number, unlike type and unread, which are signed.
        record.update_time = query.toUInt32(8);
        sessions << record;
    }
    return sessions;
}

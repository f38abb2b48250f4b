#pragma once

#include <QByteArray>
#include <QHash>
#include <QVector>

struct sqlite3;
struct sqlite3_stmt;

// The prepared statements of one connection, kept by their SQL text for the next use:
// preparing a statement costs more than running most of the store's statements. Used only
// under the lock that serialises the connection.
class SqlStatementCache
{
public:
    SqlStatementCache() = default;
    ~SqlStatementCache();
    SqlStatementCache(const SqlStatementCache &) = delete;
    SqlStatementCache &operator=(const SqlStatementCache &) = delete;

    void setDatabase(sqlite3 *db) { _db = db; }
    sqlite3 *database() const { return _db; }

    // A statement of that text, ready to bind: an idle one of an earlier use, or one
    // prepared now (null when it does not prepare). Statements in use are never shared.
    sqlite3_stmt *take(const char *sql);
    // Back for the next use; reset and with its parameters cleared.
    void give(sqlite3_stmt *statement);
    // Finalizes every idle statement (a connection closes only without any).
    void clear();

private:
    sqlite3 *_db = nullptr;
    QHash<QByteArray, QVector<sqlite3_stmt *>> _idle;
};

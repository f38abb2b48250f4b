#pragma once

#include <QHash>
#include <QString>

struct sqlite3_stmt;

// The prepared statements of one connection that no DbStatement is using now, by their
// text. A statement is taken out while it runs and given back when it is done, so two
// statements of one text in use at once (a loop that runs another query per row) each
// have their own. Used only on the thread of the connection; the cache finalizes what it
// holds, and must be cleared before its connection closes.
class DbStatementCache
{
public:
    DbStatementCache() = default;
    ~DbStatementCache() { clear(); }
    DbStatementCache(const DbStatementCache &) = delete;
    DbStatementCache &operator=(const DbStatementCache &) = delete;

    // An idle statement of that text, now the caller's; null when there is none.
    sqlite3_stmt *take(const QString &text);
    // Keeps a statement for the next user of its text, its result and values let go first.
    void give(const QString &text, sqlite3_stmt *statement);
    // Before the connection closes: a statement kept beyond it would hold it open.
    void clear();
    int size() const { return _idle.size(); }

private:
    QHash<QString, sqlite3_stmt *> _idle;
};

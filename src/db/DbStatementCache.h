#pragma once

#include <QHash>
#include <QSqlQuery>
#include <QString>

// The prepared statements of one connection that no DbStatement is using now, by their
// text. A statement is taken out while it runs and given back when it is done, so two
// statements of one text in use at once (a loop that runs another query per row) each
// have their own. Used only on the thread of the connection.
class DbStatementCache
{
public:
    DbStatementCache() = default;
    DbStatementCache(const DbStatementCache &) = delete;
    DbStatementCache &operator=(const DbStatementCache &) = delete;

    // Moves an idle statement of that text into query; false when there is none.
    bool take(const QString &text, QSqlQuery &query);
    // Keeps a statement for the next user of its text, its result let go first.
    void give(const QString &text, QSqlQuery &query);
    // Before the connection closes: a statement kept beyond it would hold it open.
    void clear() { _idle.clear(); }
    int size() const { return _idle.size(); }

private:
    QHash<QString, QSqlQuery> _idle;
};

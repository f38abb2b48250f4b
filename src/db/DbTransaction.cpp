#include "DbTransaction.h"

#include "DbConnection.h"
#include "DbStatement.h"

#include <sqlite3.h>

namespace {

// Whether a transaction is open on the connection, as SQLite itself knows it: the objects
// that share a connection on one thread cannot know each other's transactions.
bool insideTransaction(const QSqlDatabase &database)
{
    sqlite3 *connection = DbConnection::handleOf(database);
    return connection && sqlite3_get_autocommit(connection) == 0;
}

QString lastErrorOf(const QSqlDatabase &database)
{
    sqlite3 *connection = DbConnection::handleOf(database);
    return connection ? QString::fromUtf8(sqlite3_errmsg(connection))
                      : QStringLiteral("the database is not available");
}

} // namespace

DbTransaction::DbTransaction(const QSqlDatabase &database, const char *owner, const char *method,
                             bool quietWhenUnavailable)
    : _database(database)
    , _owner(owner)
    , _method(method)
    , _quietWhenUnavailable(quietWhenUnavailable)
    , _nested(insideTransaction(database))
{
    _active = execute(_nested ? "SAVEPOINT vek_nested" : "BEGIN IMMEDIATE", __LINE__);
    if (!_active)
        _errorText = lastErrorOf(database);
}

bool DbTransaction::isOpenOn(const QSqlDatabase &database)
{
    return insideTransaction(database);
}

DbTransaction::~DbTransaction()
{
    rollback();
}

bool DbTransaction::commit(int line)
{
    if (!_active)
        return false;
    if (execute(_nested ? "RELEASE vek_nested" : "COMMIT", line)) {
        _active = false;
        return true;
    }
    _errorText = lastErrorOf(_database);
    // A COMMIT that failed on a full disk or an I/O error has been rolled back by SQLite itself.
    if (!_nested && !insideTransaction(_database))
        _active = false;
    rollback();
    return false;
}

void DbTransaction::rollback()
{
    if (!_active)
        return;
    _active = false;
    if (!_nested) {
        execute("ROLLBACK", __LINE__);
        return;
    }
    // Undoes this part only; the enclosing transaction goes on.
    execute("ROLLBACK TO vek_nested", __LINE__);
    execute("RELEASE vek_nested", __LINE__);
}

bool DbTransaction::execute(const char *statement, int line)
{
    DbStatement query(_database, _owner, _method, _quietWhenUnavailable);
    return query.execDirect(QString::fromLatin1(statement), line);
}

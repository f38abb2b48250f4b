#include "DbTransaction.h"

#include "DbStatement.h"

DbTransaction::DbTransaction(const QSqlDatabase &database, const char *owner, const char *method,
                             bool quietWhenUnavailable)
    : _database(database)
    , _owner(owner)
    , _method(method)
    , _quietWhenUnavailable(quietWhenUnavailable)
{
    _active = execute("BEGIN IMMEDIATE", __LINE__);
}

DbTransaction::~DbTransaction()
{
    rollback();
}

bool DbTransaction::commit(int line)
{
    if (!_active)
        return false;
    if (execute("COMMIT", line)) {
        _active = false;
        return true;
    }
    rollback();
    return false;
}

void DbTransaction::rollback()
{
    if (!_active)
        return;
    _active = false;
    execute("ROLLBACK", __LINE__);
}

bool DbTransaction::execute(const char *statement, int line)
{
    DbStatement query(_database, _owner, _method, _quietWhenUnavailable);
    return query.execDirect(QString::fromLatin1(statement), line);
}

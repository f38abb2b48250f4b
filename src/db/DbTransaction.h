#pragma once

#include <QSqlDatabase>
#include <QString>

// A write transaction on one connection that rolls back unless committed.
//
// It begins with "BEGIN IMMEDIATE": the write lock is taken at the start, so a second
// connection waits in its busy handler instead of failing later when a deferred
// transaction tries to turn its read lock into a write lock.
//
// Objects on one thread share a connection, so one may begin a transaction while another's
// is open on it: that one is a savepoint inside the open transaction. Its commit keeps its
// changes for the enclosing transaction to commit; its rollback undoes only its own.
class DbTransaction
{
public:
    // method names the calling accessor for the log ("UserDatabase", "remoteMetadataRename").
    // quietWhenUnavailable as for DbStatement.
    DbTransaction(const QSqlDatabase &database, const char *owner, const char *method,
                  bool quietWhenUnavailable = false);
    ~DbTransaction();
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;

    // Whether a transaction (of any object on the connection) is open on it now.
    static bool isOpenOn(const QSqlDatabase &database);

    // False when the BEGIN failed (a busy or read-only database): nothing may be written
    // then, or it would run in autocommit, statement by statement.
    bool isActive() const { return _active; }
    // Commits; on failure the transaction is rolled back and false returned.
    bool commit(int line = __builtin_LINE());
    void rollback();
    // The database's message for a BEGIN or COMMIT that failed; empty while none has.
    QString errorText() const { return _errorText; }

private:
    bool execute(const char *statement, int line);

    QSqlDatabase _database;
    const char *_owner;
    const char *_method;
    bool _quietWhenUnavailable;
    bool _nested;
    bool _active = false;
    QString _errorText;
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

class DbStatementCache;
struct sqlite3;
struct sqlite3_stmt;

// One SQL statement on one connection. Every value goes in through a named placeholder;
// a failure is written to the critical log under the calling method's name and line
// ("UserDatabase::updateMetadata(123): <driver error>"), so the accessors only decide
// what empty result to return.
// It speaks to SQLite directly on the connection's handle: Qt's driver describes every
// column of the result anew at each execution, which cost several times the statement's
// own work. Values go in and come out as Qt's driver handles them (a null value is SQL
// NULL, a NULL reads as a null string, whole numbers as qint64).
class DbStatement
{
public:
    using Binding = std::pair<QString, QVariant>;
    using Bindings = QList<Binding>;

    // owner and method name the calling accessor ("UserDatabase", "updateMetadata"); texts
    // that outlive the statement (literals, __func__).
    // With quietWhenUnavailable, a connection that was never registered (no database
    // configured) fails every call without a log line.
    DbStatement(const QSqlDatabase &database, const char *owner, const char *method,
                bool quietWhenUnavailable = false);
    // With the connection's cache of prepared statements: prepare takes an idle statement of
    // the same text instead of compiling it again, and it goes back when this one is done.
    DbStatement(const QSqlDatabase &database, DbStatementCache *cache, const char *owner, const char *method,
                bool quietWhenUnavailable = false);
    ~DbStatement();
    DbStatement(const DbStatement &) = delete;
    DbStatement &operator=(const DbStatement &) = delete;

    bool prepare(const QString &text, int line = __builtin_LINE());
    void bind(const QString &placeholder, const QVariant &value);
    bool exec(int line = __builtin_LINE());
    // Prepares, binds and executes in one call.
    bool run(const QString &text, const Bindings &bindings, int line = __builtin_LINE());
    // Like run, for a write aimed at one named row: true only when it changed a row. A
    // statement that ran but matched nothing is noted at info level, not as a failure of
    // the database, and answers false so the caller does not take it for done.
    bool runOnExistingRow(const QString &text, const Bindings &bindings, int line = __builtin_LINE());
    // Executes a text that has no parameters.
    bool execDirect(const QString &text, int line = __builtin_LINE());

    // The next row of the result; false after the last one and after a failure.
    bool next();
    QVariant value(int index) const;
    QString text(int index) const;
    int toInt(int index) const { return int(toInt64(index)); }
    qint64 toInt64(int index) const;
    quint32 toUInt32(int index) const { return static_cast<quint32>(toInt64(index)); }
    bool toBool(int index) const { return toInt64(index) != 0; }
    bool isNull(int index) const;
    // Lets go of the rows not read (and of the read snapshot they hold) before another
    // statement of the connection writes.
    void finish();

    // Schema upgrades. Names come only from the fixed upgrade lists, never from outside.
    bool hasColumn(const QString &tableName, const QString &columnName, int line = __builtin_LINE());
    bool addColumn(const QString &tableName, const QString &columnName, bool asText, int defaultValue,
                   int line = __builtin_LINE());

    // Writes one failure line under this statement's method name with the given error text.
    void logError(const QString &errorText, int line = __builtin_LINE()) const;

private:
    bool usable(int line);
    // The statement in use goes back to the cache, or is finalized when it is not one of it.
    void release();
    // Compiles text into _statement; false (logged) when SQLite refuses it.
    bool compile(const QString &text, bool keepInCache, int line);
    bool onRow(int index) const;
    // SQLite's message of the connection's last failure, with what was being done.
    QString failure(const char *doing) const;
    // "Owner::method", made only for a log line: most statements never write one.
    QByteArray functionName() const;

    QSqlDatabase _database;
    DbStatementCache *_cache = nullptr;
    sqlite3 *_handle = nullptr;
    sqlite3_stmt *_statement = nullptr;
    // The text _statement goes back to the cache under; empty when it is not the cache's.
    QString _cachedText;
    const char *_owner;
    const char *_method;
    bool _quietWhenUnavailable;
    // The texts bound, as SQLite reads them until the statement is given back or finalized.
    std::vector<QByteArray> _boundTexts;
    // The placeholders given a value since the statement was prepared, one bit each.
    quint64 _bound = 0;
    // exec stepped onto the first row: next() hands it out before stepping further.
    bool _firstRowPending = false;
    bool _onRow = false;
    // Stepped since it was last reset.
    bool _stepped = false;
};

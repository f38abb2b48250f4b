#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <utility>

class DbStatementCache;

// One SQL statement on one connection. Every value goes in through a named placeholder;
// a failure is written to the critical log under the calling method's name and line
// ("UserDatabase::updateMetadata(123): <driver error>"), so the accessors only decide
// what empty result to return.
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

    bool next() { return _query.next(); }
    QVariant value(int index) const { return _query.value(index); }
    QString text(int index) const { return _query.value(index).toString(); }
    int toInt(int index) const { return _query.value(index).toInt(); }
    qint64 toInt64(int index) const { return _query.value(index).toLongLong(); }
    quint32 toUInt32(int index) const { return static_cast<quint32>(_query.value(index).toLongLong()); }
    bool toBool(int index) const { return _query.value(index).toInt() != 0; }
    QSqlQuery &query() { return _query; }

    // Schema upgrades. Names come only from the fixed upgrade lists, never from outside.
    bool hasColumn(const QString &tableName, const QString &columnName, int line = __builtin_LINE());
    bool addColumn(const QString &tableName, const QString &columnName, bool asText, int defaultValue,
                   int line = __builtin_LINE());

    // Writes one failure line under this statement's method name with the given error text.
    void logError(const QString &errorText, int line = __builtin_LINE()) const;

private:
    bool usable(int line);
    // The cached statement in use goes back to the cache; _query is left empty.
    void giveBack();
    // _query becomes a query of this statement's own when it is not one.
    void freshQuery();
    void readForwardOnly();
    // "Owner::method", made only for a log line: most statements never write one.
    QByteArray functionName() const;

    QSqlDatabase _database;
    DbStatementCache *_cache = nullptr;
    QSqlQuery _query;
    // The text of the cached statement in _query; empty when _query is not one.
    QString _cachedText;
    const char *_owner;
    const char *_method;
    bool _quietWhenUnavailable;
    // _query is a query of this statement's own (not given back, not left unmade).
    bool _queryMade = true;
};

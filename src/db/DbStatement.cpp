#include "DbStatement.h"

#include "DbStatementCache.h"

#include <QtGlobal>
#include <QDebug>
#include <QSqlError>

DbStatement::DbStatement(const QSqlDatabase &database, const char *owner, const char *method,
                         bool quietWhenUnavailable)
    : _database(database)
    , _query(database)
    , _owner(owner)
    , _method(method)
    , _quietWhenUnavailable(quietWhenUnavailable)
{
    readForwardOnly();
}

DbStatement::DbStatement(const QSqlDatabase &database, DbStatementCache *cache, const char *owner,
                         const char *method, bool quietWhenUnavailable)
    : _database(database)
    , _cache(cache)
    , _owner(owner)
    , _method(method)
    , _quietWhenUnavailable(quietWhenUnavailable)
    , _queryMade(false) // made when first needed: most statements take a cached one
{
}

DbStatement::~DbStatement()
{
    giveBack();
}

void DbStatement::giveBack()
{
    if (_cachedText.isEmpty())
        return;
    _cache->give(_cachedText, _query);
    _cachedText.clear();
    _queryMade = false;
}

void DbStatement::freshQuery()
{
    giveBack();
    if (_queryMade)
        return;
    _query = QSqlQuery(_database);
    readForwardOnly();
    _queryMade = true;
}

// Every reader walks its rows once from the first: a query that may scroll back keeps a copy
// of every row it has passed (a list of tens of thousands of rows would be held twice).
void DbStatement::readForwardOnly()
{
    _query.setForwardOnly(true);
}

bool DbStatement::usable(int line)
{
    if (_database.isValid() && _database.isOpen())
        return true;
    if (!_quietWhenUnavailable) {
        const QString reason = _database.isValid() ? _database.lastError().text()
                                                   : QStringLiteral("no database connection");
        logError(reason.trimmed().isEmpty() ? QStringLiteral("database is not open") : reason, line);
    }
    return false;
}

bool DbStatement::prepare(const QString &text, int line)
{
    if (!usable(line))
        return false;
    giveBack();
    if (_cache && _cache->take(text, _query)) {
        _cachedText = text;
        return true;
    }
    freshQuery();
    if (_query.prepare(text)) {
        if (_cache)
            _cachedText = text;
        return true;
    }
    logError(_query.lastError().text(), line);
    return false;
}

void DbStatement::bind(const QString &placeholder, const QVariant &value)
{
    _query.bindValue(placeholder, value);
}

bool DbStatement::exec(int line)
{
    if (!usable(line))
        return false;
    if (_query.exec())
        return true;
    logError(_query.lastError().text(), line);
    return false;
}

bool DbStatement::run(const QString &text, const Bindings &bindings, int line)
{
    if (!prepare(text, line))
        return false;
    for (const Binding &binding : bindings)
        bind(binding.first, binding.second);
    return exec(line);
}

bool DbStatement::runOnExistingRow(const QString &text, const Bindings &bindings, int line)
{
    if (!run(text, bindings, line))
        return false;
    if (_query.numRowsAffected() > 0)
        return true;
    QMessageLogger(__FILE__, line, functionName().constData()).info().noquote() << "no row matched; nothing was changed";
    return false;
}

bool DbStatement::execDirect(const QString &text, int line)
{
    if (!usable(line))
        return false;
    // Unprepared texts (schema changes, pragmas) are not kept.
    freshQuery();
    if (_query.exec(text))
        return true;
    logError(_query.lastError().text(), line);
    return false;
}

void DbStatement::logError(const QString &errorText, int line) const
{
    QMessageLogger(__FILE__, line, functionName().constData()).critical().noquote() << errorText;
}

QByteArray DbStatement::functionName() const
{
    return QByteArray(_owner) + "::" + _method;
}

bool DbStatement::hasColumn(const QString &tableName, const QString &columnName, int line)
{
    if (!run(QStringLiteral("SELECT name FROM pragma_table_info(:table)"), {{QStringLiteral(":table"), tableName}},
             line))
        return false;
    while (next()) {
        if (text(0).compare(columnName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool DbStatement::addColumn(const QString &tableName, const QString &columnName, bool asText, int defaultValue,
                            int line)
{
    QString statementText = QStringLiteral("ALTER TABLE %1 ADD ").arg(tableName);
    statementText += asText ? QStringLiteral("%1 TEXT").arg(columnName)
                            : QStringLiteral("%1 INTEGER DEFAULT %2").arg(columnName).arg(defaultValue);
    return execDirect(statementText, line);
}

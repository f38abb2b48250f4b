/*
 * Lends out prepared statements and keeps the returned ones in a list for each SQL text. A
 * statement lent out is in no list, so two users of the same text get two statements, and clear()
 * reaches only those given back.
 */
#include "SqlStatementCache.h"

#include <QDebug>

#include <sqlite3.h>

SqlStatementCache::~SqlStatementCache()
{
    clear();
}

sqlite3_stmt *SqlStatementCache::take(const char *sql)
{
    // Wraps the caller's text without copying it, which is enough for a lookup.
    const auto idle = _idle.find(QByteArray::fromRawData(sql, int(qstrlen(sql))));
    if (idle != _idle.end() && !idle->isEmpty())
        return idle->takeLast();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        qCritical() << "prepare failed:" << sqlite3_errmsg(_db) << "in" << sql;
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

void SqlStatementCache::give(sqlite3_stmt *statement)
{
    if (!statement)
        return;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // The stored key is a copy, because the text from sqlite3_sql lives only as long as the
    // statement.
    _idle[QByteArray(sqlite3_sql(statement))].append(statement);
}

void SqlStatementCache::clear()
{
    for (const QVector<sqlite3_stmt *> &statements : qAsConst(_idle)) {
        for (sqlite3_stmt *statement : statements)
            sqlite3_finalize(statement);
    }
    _idle.clear();
}

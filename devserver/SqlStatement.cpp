/*
 * Carries one prepared statement through binding, stepping and reading. The constructor takes it
 * from the cache and the destructor gives it back. A failed prepare, bind or step clears _ok for
 * good, so callers can chain binds and ask once at the end. The column getters read the current
 * row and need a next() that returned true.
 */
#include "SqlStatement.h"

#include "SqlStatementCache.h"

#include <QDebug>

#include <sqlite3.h>

SqlStatement::SqlStatement(SqlStatementCache &cache, const char *sql)
    : _db(cache.database())
    , _stmt(cache.take(sql))
    , _cache(cache)
    , _ok(_stmt != nullptr)
{
}

SqlStatement::~SqlStatement()
{
    _cache.give(_stmt);
}

SqlStatement &SqlStatement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when this
    // method returns.
    if (_stmt && sqlite3_bind_text(_stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        _ok = false;
    return *this;
}

SqlStatement &SqlStatement::bind(int index, qint64 value)
{
    if (_stmt && sqlite3_bind_int64(_stmt, index, value) != SQLITE_OK)
        _ok = false;
    return *this;
}

SqlStatement &SqlStatement::bindBlob(int index, const QByteArray &bytes)
{
    if (_stmt && sqlite3_bind_blob(_stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        _ok = false;
    return *this;
}

bool SqlStatement::next()
{
    // After a failed bind the statement is not run, as it would run with a parameter missing.
    if (!_stmt || !_ok)
        return false;
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        qCritical() << "step failed:" << sqlite3_errmsg(_db);
        _ok = false;
    }
    return false;
}

bool SqlStatement::exec()
{
    next();
    return _ok;
}

QString SqlStatement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, column));
    // SQL NULL becomes a null QString. The text is fetched before its size, so the byte count is
    // that of the UTF-8 form.
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(_stmt, column)) : QString();
}

qint64 SqlStatement::integer(int column) const
{
    return sqlite3_column_int64(_stmt, column);
}

QByteArray SqlStatement::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(_stmt, column));
    return data ? QByteArray(data, sqlite3_column_bytes(_stmt, column)) : QByteArray();
}

#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

class SqlStatementCache;
struct sqlite3;
struct sqlite3_stmt;

// One prepared SQLite statement. Values are only ever bound as parameters (1-based).
class SqlStatement
{
public:
    // Taken from the cache, and given back to it when done.
    SqlStatement(SqlStatementCache &cache, const char *sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    bool isValid() const { return _stmt != nullptr; }
    SqlStatement &bind(int index, const QString &text);
    SqlStatement &bind(int index, qint64 value);
    SqlStatement &bind(int index, int value) { return bind(index, qint64(value)); }
    SqlStatement &bindBlob(int index, const QByteArray &bytes);

    // Next row; false at the end or on error (see ok()).
    bool next();
    // Runs a statement that returns no rows.
    bool exec();
    bool ok() const { return _ok; }

    QString text(int column) const;
    qint64 integer(int column) const;
    QByteArray blob(int column) const;

private:
    sqlite3 *_db = nullptr;
    sqlite3_stmt *_stmt = nullptr;
    SqlStatementCache &_cache;
    bool _ok = true;
};

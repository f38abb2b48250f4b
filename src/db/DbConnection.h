#pragma once

#include "DbStatementCache.h"

#include <QSqlDatabase>
#include <QString>

#include <memory>

class DbCheckpointer;
struct sqlite3;

// One open connection to a database file, with the prepared statements it keeps. Used only
// on the thread that opened it; the connection is removed when the object goes. On the
// application thread its checkpoints run on a thread of their own (DbCheckpointer).
class DbConnection
{
public:
    // Opens path now with the driver's connect options (Qt warns when it cannot).
    DbConnection(const QString &path, const QString &connectOptions);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    bool isOpen() const { return _database.isOpen(); }
    QString name() const { return _name; }
    QString path() const { return _path; }
    // One text per file however its path was written (relative, through a link, "a/../b").
    QString fileKey() const { return _fileKey; }
    static QString fileKeyOf(const QString &path);
    // SQLite's handle of an open connection; null for another driver or a closed one.
    static sqlite3 *handleOf(const QSqlDatabase &database);
    // A connection that did not open tries again (and Qt warns again) at each use, as a
    // connection asked for by name does.
    QSqlDatabase database() const { return _database.isOpen() ? _database : QSqlDatabase::database(_name); }
    DbStatementCache *statements() { return &_statements; }
    // Whether path still names the file that was opened (not removed, not replaced).
    bool isSameFileAtPath() const;

private:
    QString _name;
    QString _path;
    QString _fileKey;
    QSqlDatabase _database;
    DbStatementCache _statements;
    std::unique_ptr<DbCheckpointer> _checkpointer;
    quint64 _device = 0;
    quint64 _inode = 0;
    bool _identified = false;
};

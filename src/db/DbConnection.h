#pragma once

#include "DbStatementCache.h"

#include <QSqlDatabase>
#include <QString>

// One open connection to a database file, with the prepared statements it keeps. Used only
// on the thread that opened it; the connection is removed when the object goes.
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
    quint64 _device = 0;
    quint64 _inode = 0;
    bool _identified = false;
};

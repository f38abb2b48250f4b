#include "UserDatabase.h"

#include "AppPaths.h"
#include "DbConnection.h"
#include "DbConnectionPool.h"
#include "FileSystemHelpers.h"
#include "DbStatement.h"
#include "DbTransaction.h"
#include "UserDatabaseSchema.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace {

const char kOwner[] = "UserDatabase";
// Several threads keep connections to one file: a writer that meets a lock waits this
// long instead of failing and losing its write.
const QString kConnectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000");
// The page cache of each connection, in KiB.
const int kPageCacheKibibytes = 256;

// The database files whose schema this process has already found in place or created,
// with the file's schema version at that moment. Objects are made often, many per second
// on worker threads; the check reads the whole catalogue, so it runs once per file. A file
// removed and made anew (or changed by another program) has another schema version and is
// checked again.
class CheckedSchemas
{
public:
    static bool contains(const QString &key, qint64 schemaVersion)
    {
        QMutexLocker locker(&mutex());
        const auto found = versions().constFind(key);
        return found != versions().constEnd() && found.value() == schemaVersion;
    }
    static void insert(const QString &key, qint64 schemaVersion)
    {
        QMutexLocker locker(&mutex());
        versions().insert(key, schemaVersion);
    }

private:
    static QMutex &mutex()
    {
        static QMutex instance;
        return instance;
    }
    static QHash<QString, qint64> &versions()
    {
        static QHash<QString, qint64> instance;
        return instance;
    }
};

bool isOnApplicationThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace

UserDatabase::UserDatabase()
{
    // The signed-in user belongs to the GUI thread; reading it elsewhere races with logins
    // and logouts. Workers open the file by the path their owner took on the GUI thread.
    if (!isOnApplicationThread()) {
        qCritical().noquote() << "UserDatabase: the current user's database was asked for off the application "
                                 "thread; open it with an explicit path instead. Nothing was opened.";
        return;
    }
    const QString path = gAppUserDatabasePath();
    // Without a sync folder no file appears anywhere (in particular not "vek.db" in the
    // working folder). The hidden folder marks the folder that was synced: one that has gone
    // (an unmounted disk, a folder moved away) is never made anew here, or the next sync
    // would take the empty stand-in for the synced folder. Where the file is there, so is its
    // folder: objects made per block skip the look at the folder.
    if (!path.isEmpty() && !QFileInfo::exists(path) && !gAppUserHiddenDirExists()) {
        qWarning().noquote() << "UserDatabase: the sync folder's hidden folder is missing; nothing was opened:"
                             << gAppUserHiddenDir();
        return;
    }
    open(path);
}

UserDatabase::UserDatabase(const QString &databasePath)
{
    open(databasePath);
}

UserDatabase::~UserDatabase() = default;

void UserDatabase::closeFile(const QString &databasePath)
{
    if (!databasePath.isEmpty())
        DbConnectionPool::closeFile(databasePath);
}

QString UserDatabase::connectionName() const
{
    return _connection ? _connection->name() : QString();
}

void UserDatabase::open(const QString &databasePath)
{
    _databasePath = databasePath;
    if (databasePath.isEmpty())
        return;
    bool fresh = false;
    _connection = DbConnectionPool::acquire(databasePath, kConnectOptions, fresh);
    _schemaReady = prepareConnection(fresh);
}

QSqlDatabase UserDatabase::database() const
{
    return _connection ? _connection->database() : QSqlDatabase();
}

DbStatement UserDatabase::statement(const char *method) const
{
    if (!_connection)
        return DbStatement(QSqlDatabase(), kOwner, method, true);
    return DbStatement(_connection->database(), _connection->statements(), kOwner, method);
}

DbTransaction UserDatabase::transaction(const char *method) const
{
    return transaction(kOwner, method);
}

DbTransaction UserDatabase::transaction(const char *owner, const char *method) const
{
    return DbTransaction(database(), owner, method, !_connection);
}

bool UserDatabase::prepareConnection(bool fresh)
{
    if (fresh && !configureConnection()) {
        DbConnectionPool::discard(_connection);
        return false;
    }
    // A connection already set up is checked again only when the file's schema changed
    // since this process last found it complete (cheap: one cached statement).
    const QString key = _connection->fileKey();
    if (CheckedSchemas::contains(key, schemaVersion()))
        return true;
    // Most files are up to date: the check only reads the schema and takes no write lock.
    // A failed check is not remembered, so the next object tries again.
    if (!schemaIsCurrent() && !createSchema())
        return false;
    CheckedSchemas::insert(key, schemaVersion());
    return true;
}

qint64 UserDatabase::schemaVersion()
{
    // The counter SQLite raises with every change of the schema; -1 when unreadable.
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral("PRAGMA schema_version"), {}) || !query.next())
        return -1;
    return query.toInt64(0);
}

bool UserDatabase::configureConnection()
{
    DbStatement query = statement(__func__);
    // The cascading delete of the snapshot's subtrees depends on foreign keys.
    if (!query.execDirect(QStringLiteral("PRAGMA foreign_keys = ON")))
        return false;
    // Readers never block the writer and the writer never blocks readers; commits do not
    // wait for the disk, a checkpoint does (the file stays consistent after a crash).
    query.execDirect(QStringLiteral("PRAGMA journal_mode = WAL"));
    query.execDirect(QStringLiteral("PRAGMA synchronous = NORMAL"));
    // Each thread keeps a connection of its own, and SQLite's default page cache (2 MiB
    // each) would fill with every row a long run writes; the pages it no longer holds come
    // back from the system's file cache cheaply.
    query.execDirect(QStringLiteral("PRAGMA cache_size = -%1").arg(kPageCacheKibibytes));
    return true;
}

QStringList UserDatabase::existingTablesAndIndexes()
{
    QStringList names;
    DbStatement query = statement(__func__);
    if (!query.execDirect(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'index')")))
        return names;
    while (query.next())
        names << query.text(0);
    return names;
}

bool UserDatabase::schemaIsCurrent()
{
    const QStringList names = existingTablesAndIndexes();
    for (const UserDatabaseSchema::Table &table : UserDatabaseSchema::tables()) {
        if (!names.contains(table.name))
            return false;
    }
    for (const UserDatabaseSchema::Index &index : UserDatabaseSchema::indexes()) {
        if (!names.contains(index.name))
            return false;
    }
    for (const UserDatabaseSchema::ColumnUpgrade &upgrade : UserDatabaseSchema::columnUpgrades()) {
        if (!columnExists(upgrade.table, upgrade.column))
            return false;
    }
    return true;
}

bool UserDatabase::createSchema()
{
    // One write transaction: two threads that open a new file at once cannot both see it
    // empty, and a failed creation leaves no half-made schema behind.
    DbTransaction transaction = this->transaction(__func__);
    if (!transaction.isActive())
        return false;

    const QStringList existing = existingTablesAndIndexes();
    const bool hadFilterTable = existing.contains(QStringLiteral("file_filter_format"));
    const bool hadRevisionTable = existing.contains(UserDatabaseSchema::revisionTableName());

    DbStatement query = statement(__func__);
    for (const UserDatabaseSchema::Table &table : UserDatabaseSchema::tables()) {
        if (!query.execDirect(table.createStatement))
            return false;
    }
    // An index only speeds lookups up: one that cannot be made is logged and skipped.
    for (const UserDatabaseSchema::Index &index : UserDatabaseSchema::indexes())
        query.execDirect(index.createStatement);
    if (!hadFilterTable)
        writeFilterFormats(__func__, gAppIgnoredFileSuffixes(), 0);
    if (!hadRevisionTable && !takeOverRevisionOfOptions(__func__))
        return false;

    for (const UserDatabaseSchema::ColumnUpgrade &upgrade : UserDatabaseSchema::columnUpgrades()) {
        if (!columnExists(upgrade.table, upgrade.column))
            addColumn(upgrade.table, upgrade.column, upgrade.asText, upgrade.defaultValue);
    }
    return transaction.commit();
}

bool UserDatabase::columnExists(const QString &tableName, const QString &columnName)
{
    DbStatement query = statement(__func__);
    return query.hasColumn(tableName, columnName);
}

bool UserDatabase::addColumn(const QString &tableName, const QString &columnName, bool asText, int defaultValue)
{
    DbStatement query = statement(__func__);
    return query.addColumn(tableName, columnName, asText, defaultValue);
}

// ---- file_filter_format ---------------------------------------------------------------

QStringList UserDatabase::selectFilterFormatItems(int type)
{
    QStringList formats;
    DbStatement query = statement(__func__);
    const bool ok = type == 2
        ? query.execDirect(QStringLiteral("SELECT filter_format FROM file_filter_format"))
        : query.run(QStringLiteral("SELECT filter_format FROM file_filter_format WHERE type=:type"),
                    {{QStringLiteral(":type"), type}});
    if (!ok)
        return formats;
    while (query.next())
        formats << query.text(0);
    return formats;
}

namespace {
const QString kInsertFilterFormat = QStringLiteral(
    "INSERT OR REPLACE INTO file_filter_format (filter_format, type) VALUES (:filter_format, :type)");
const QString kDeleteFilterFormat =
    QStringLiteral("DELETE FROM file_filter_format WHERE filter_format=:filter_format AND type=:type");
} // namespace

bool UserDatabase::execForEachFilterFormat(const char *method, const QString &sql, const QStringList &formats, int type)
{
    if (formats.isEmpty())
        return true;
    DbStatement query = statement(method);
    if (!query.prepare(sql))
        return false;
    for (const QString &format : formats) {
        query.bind(QStringLiteral(":filter_format"), format);
        query.bind(QStringLiteral(":type"), type);
        if (!query.exec())
            return false;
    }
    return true;
}

bool UserDatabase::writeFilterFormats(const char *method, const QStringList &formats, int type)
{
    DbStatement query = statement(method);
    if (!query.run(QStringLiteral("DELETE FROM file_filter_format WHERE type=:type"), {{QStringLiteral(":type"), type}}))
        return false;
    return execForEachFilterFormat(method, kInsertFilterFormat, formats, type);
}

bool UserDatabase::updateFilterFormatItems(const QStringList &formats, int type)
{
    DbTransaction transaction = this->transaction(__func__);
    if (!transaction.isActive() || !writeFilterFormats(__func__, formats, type))
        return false;
    return transaction.commit();
}

bool UserDatabase::insertFilterFormatItems(const QStringList &formats, int type)
{
    DbTransaction transaction = this->transaction(__func__);
    if (!transaction.isActive() || !execForEachFilterFormat(__func__, kInsertFilterFormat, formats, type))
        return false;
    return transaction.commit();
}

bool UserDatabase::removeFilterFormatItems(const QStringList &formats, int type)
{
    // All or nothing, so a failure never leaves half of the user's deletions applied.
    DbTransaction transaction = this->transaction(__func__);
    if (!transaction.isActive() || !execForEachFilterFormat(__func__, kDeleteFilterFormat, formats, type))
        return false;
    return transaction.commit();
}

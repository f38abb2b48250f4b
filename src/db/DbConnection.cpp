#include "DbConnection.h"

#include "DbCheckpointer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

bool onApplicationThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

bool fileIdentity(const QString &path, quint64 &device, quint64 &inode)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    device = quint64(status.st_dev);
    inode = quint64(status.st_ino);
    return true;
}

} // namespace

DbConnection::DbConnection(const QString &path, const QString &connectOptions)
    : _name(QUuid::createUuid().toString())
    , _path(path)
    , _fileKey(fileKeyOf(path))
{
    {
        // Qt's SQL module makes the driver from a table it shares between threads unlocked:
        // threads adding their first connections at once could damage it (the program then
        // spun for ever in Qt's clean-up at its exit). One connection is added at a time.
        static QMutex adding;
        QMutexLocker lock(&adding);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
        db.setDatabaseName(path);
        db.setConnectOptions(connectOptions);
    }
    _database = QSqlDatabase::database(_name);
    // SQLite made the file at the open, if it was not there: from now on the path must lead
    // to this very file for the connection to serve it.
    _identified = _database.isOpen() && fileIdentity(path, _device, _inode);
    sqlite3 *handle = handleOf(_database);
    if (handle && onApplicationThread()) {
        auto checkpointer = std::make_unique<DbCheckpointer>();
        if (checkpointer->start(handle, QFile::encodeName(path)))
            _checkpointer = std::move(checkpointer);
    }
}

DbConnection::~DbConnection()
{
    _checkpointer.reset();
    // Every query and handle of the connection goes before the connection itself.
    _statements.clear();
    if (_database.isOpen() && !isSameFileAtPath()) {
        // SQLite leaves the write-ahead log of a file removed or moved away where it was when
        // the connection closes. A new file at the path would take that log for its own and
        // read the old file's pages from it: the log is emptied into its file first.
        QSqlQuery checkpoint(_database);
        checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    _database = QSqlDatabase();
    QSqlDatabase::removeDatabase(_name);
}

sqlite3 *DbConnection::handleOf(const QSqlDatabase &database)
{
    if (!database.isValid() || !database.isOpen() || !database.driver())
        return nullptr;
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

QString DbConnection::fileKeyOf(const QString &path)
{
    // The file may not exist yet, so its folder is resolved and its name appended.
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

bool DbConnection::isSameFileAtPath() const
{
    quint64 device = 0;
    quint64 inode = 0;
    return _identified && fileIdentity(_path, device, inode) && device == _device && inode == _inode;
}

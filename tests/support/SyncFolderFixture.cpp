/*
 * Sets up one client's sync folder with its database, user and session, and turns both the folder
 * and the database's snapshot into sorted text lines. The constructor prepares the folder and its
 * unsynced-items table; markAllSynced() then writes one snapshot row per item. stateLine() gives
 * the views of folder and database one format, so a test can compare them with each other or with
 * the lines of gTestTreeState().
 */
#include "SyncFolderFixture.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "DemoAccount.h"
#include "FileSystemHelpers.h"
#include "TestSettingsSandbox.h"
#include "UserDatabase.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <memory>
#include <QUuid>

namespace {

const QString kHiddenFolder = QStringLiteral(".vek");

// Tree path to item path: "docs/plan.txt" becomes "\docs\plan.txt".
QString itemPathOf(const QString &treePath)
{
    return QLatin1Char('\\') + QString(treePath).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString stateLine(const QString &itemPath, bool isDir, qint64 size, const QString &checksum)
{
    return isDir ? QStringLiteral("d %1").arg(itemPath) : QStringLiteral("f %1 %2 %3").arg(itemPath).arg(size).arg(checksum);
}

// Tree paths under root, parents before children, the hidden folder left out.
QStringList treePaths(const QString &root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Cuts the root and the slash after it, so root must come without a trailing slash:
        // "/t/sync/docs/a.txt" under "/t/sync" gives "docs/a.txt".
        const QString relative = it.next().mid(root.size() + 1);
        // Compared with the slash, so ".vek" and ".vek/vek.db" go while a user's ".vekx" stays.
        if (relative != kHiddenFolder && !relative.startsWith(kHiddenFolder + QLatin1Char('/')))
            paths << relative;
    }
    // Fewer slashes first, then by name: "b" comes before "a/c". markAllSynced() relies on this to
    // find a parent's rid.
    std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) != b.count(QLatin1Char('/')) ? a.count(QLatin1Char('/')) < b.count(QLatin1Char('/'))
                                                                     : a < b;
    });
    return paths;
}

// The fixture signs in by writing the server host into the per-user config. Left in the
// user's own folder, test programs running side by side would send their requests to one
// another's servers (and change a developer's own settings): each program gets a folder of
// its own, unless the test already set one up.
void keepSettingsInATestFolder()
{
    static std::unique_ptr<TestSettingsSandbox> sandbox;
    if (sandbox)
        return;
    const QString usersOwnFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // A settings file outside the user's own folder means the test has set up its own place. A
    // sandbox made here is static and lasts until the program ends, so later fixtures share it.
    if (AppSettings().fileName().startsWith(usersOwnFolder + QLatin1Char('/')))
        sandbox = std::make_unique<TestSettingsSandbox>();
}

} // namespace

SyncFolderFixture::SyncFolderFixture()
    : SyncFolderFixture(QString())
{
}

// _dir is declared before _syncDir and _local, so its path is ready for both.
SyncFolderFixture::SyncFolderFixture(const QString &syncDir)
    : _syncDir(syncDir.isEmpty() ? _dir.path() + QStringLiteral("/sync") : syncDir)
    , _local(_syncDir)
{
    keepSettingsInATestFolder();
    _user.user().setUid(QStringLiteral("101"));
    _user.user().setSyncDirPath(_syncDir);
    _session.setSyncDirPath(_syncDir);
    // The unsynced-items table is made afresh at every login.
    _valid = _dir.isValid() && QDir().mkpath(_syncDir + QLatin1Char('/') + kHiddenFolder)
        && UserDatabase(databasePath()).initializeTempUnyncedTable();
}

SyncFolderFixture::~SyncFolderFixture()
{
    // The client ends here, as with a logout or its process: no thread keeps a connection to
    // its database (a test may then empty or remove the file behind its back).
    UserDatabase::closeFile(databasePath());
}

void SyncFolderFixture::activate()
{
    CurrentUserSource::install(&_user);
    SessionServices::install(&_session);
}

bool SyncFolderFixture::signInAsDemoAccount(const QString &host)
{
    gAppSetServerHost(host);
    gTestUseDemoAccount(user());
    user().setSyncDirPath(_syncDir);
    return !gAppEnsureUserCacheDir().isEmpty();
}

QString SyncFolderFixture::databasePath() const
{
    return gAppHiddenDirOf(_syncDir) + QStringLiteral("/vek.db");
}

// Walks the tree parents first and writes a row per item. A failure returns false at once and
// keeps the rows written before it.
bool SyncFolderFixture::markAllSynced()
{
    UserDatabase database(databasePath());
    for (const QString &path : treePaths(_syncDir)) {
        const QFileInfo info(localPath(path));
        FSNode node(itemPathOf(path), info.isDir());
        // A path known from an earlier call keeps its rid; a new one gets the next number, so with
        // five paths known the sixth becomes "r6". Paths are not taken out of _rids when their
        // files go, so a number is not given twice.
        node.rid = _rids.value(path, QStringLiteral("r%1").arg(_rids.size() + 1));
        const QString parent = path.section(QLatin1Char('/'), 0, -2);
        node.prid = parent.isEmpty() ? QString() : _rids.value(parent);
        if (!gAppGetFileId(info.absoluteFilePath(), node.fileid))
            return false;
        node.last_modified = static_cast<quint32>(info.lastModified().toSecsSinceEpoch());
        if (!node.is_dir) {
            node.file_size = info.size();
            node.file_checksum = QString::fromLatin1(gAppFileChecksum(info.absoluteFilePath()));
        }
        node.file_revision = 1;
        if (!database.updateMetadata(node))
            return false;
        _rids.insert(path, node.rid);
    }
    return true;
}

QStringList SyncFolderFixture::localState() const
{
    return gTestLocalTreeState(_syncDir);
}

QStringList SyncFolderFixture::snapshotState() const
{
    return gTestSnapshotState(databasePath());
}

QStringList gTestLocalTreeState(const QString &syncDir)
{
    QStringList lines;
    for (const QString &path : treePaths(syncDir)) {
        const QFileInfo info(syncDir + QLatin1Char('/') + path);
        lines << stateLine(itemPathOf(path), info.isDir(), info.size(),
                           info.isDir() ? QString() : QString::fromLatin1(gAppFileChecksum(info.absoluteFilePath())));
    }
    // Sorted as text in place of the parents-first order, to line up with the snapshot view.
    lines.sort();
    return lines;
}

QStringList gTestSnapshotState(const QString &databasePath)
{
    QStringList lines;
    // A name of its own keeps this read apart from the connections the client's code has open.
    const QString connection = QStringLiteral("snapshot-view-") + QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(databasePath);
        // A database that cannot be opened gives an empty list, the same as an empty snapshot.
        if (database.open()) {
            QSqlQuery query(database);
            query.exec(QStringLiteral("SELECT item_path, is_dir, file_size, file_checksum FROM last_sync_snapshort"));
            while (query.next())
                lines << stateLine(query.value(0).toString(), query.value(1).toInt() != 0,
                                   query.value(2).toLongLong(), query.value(3).toString());
        }
    }
    // The block above has ended the query and the database object, as Qt requires before a
    // connection is removed.
    QSqlDatabase::removeDatabase(connection);
    lines.sort();
    return lines;
}

QStringList gTestTreeState(const QStringList &entries)
{
    QStringList lines;
    for (const QString &entry : entries) {
        if (entry.endsWith('/')) {
            lines << QStringLiteral("d \\") + entry.chopped(1).replace('/', '\\');
            continue;
        }
        const QString path = entry.section('=', 0, 0);
        // Everything after the first '=' is content, so "a.txt=x=y" holds the 3 bytes "x=y", and
        // "a.txt" alone is an empty file. The size counts UTF-8 bytes, not characters.
        const QByteArray content = entry.section('=', 1).toUtf8();
        lines << QStringLiteral("f \\%1 %2 %3")
                     .arg(QString(path).replace('/', '\\'))
                     .arg(content.size())
                     .arg(QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
    }
    lines.sort();
    return lines;
}

QStringList gTestContentsOf(const QStringList &state)
{
    QStringList contents;
    for (const QString &line : state) {
        // The last two fields are taken from the end, as a name may hold spaces: "f \my plan.txt 2
        // SUM" gives "2 SUM". Files with equal content each keep a line.
        if (line.startsWith(QLatin1String("f ")))
            contents << line.section(' ', -2);
    }
    contents.sort();
    return contents;
}

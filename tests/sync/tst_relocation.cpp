// Moving the sync folder: all of it moves, database included, or nothing does.

#include "CopyFileForChangeSyncDir.h"
#include "FileSystemHelpers.h"
#include "SyncFolderFixture.h"
#include "SyncFolderRelocation.h"
#include "SyncPaths.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <functional>

#include <sys/stat.h>

namespace {

// Fails the move of one entry, as a file held open or a refused permission would.
class RefusingRelocation : public CopyFileForChangeSyncDir
{
public:
    explicit RefusingRelocation(const QString &refusedName, bool acrossFileSystems = false)
        : _refusedName(refusedName)
        , _acrossFileSystems(acrossFileSystems)
    {
    }

    // Called with each entry about to move (either way).
    std::function<void(const QString &from)> beforeMove;

protected:
    bool moveEntry(const QString &from, const QString &to) override
    {
        if (!_refusedName.isEmpty() && QFileInfo(from).fileName() == _refusedName)
            return false;
        if (beforeMove)
            beforeMove(from);
        return _acrossFileSystems ? copyThenRemove(from, to) : CopyFileForChangeSyncDir::moveEntry(from, to);
    }

private:
    QString _refusedName;
    bool _acrossFileSystems;
};

// Makes the entries of folders impossible to remove, as a folder the user may read but not
// change: read-only for an ordinary user; for root, whom permissions do not stop, the
// immutable attribute (chattr). Every lock goes again with the object.
class RemovalLocks
{
public:
    ~RemovalLocks()
    {
        for (const QString &folder : qAsConst(_locked))
            release(folder);
    }

    // Whether a lock stops a removal on the file system of scratch (tried on a probe there).
    bool works(const QString &scratch)
    {
        for (const Way way : {ReadOnly, Immutable}) {
            const QString probe = scratch + QStringLiteral("/removal-probe");
            QDir().mkpath(probe);
            QFile(probe + QStringLiteral("/f")).open(QIODevice::WriteOnly);
            const bool applied = apply(probe, way);
            const bool refused = applied && !QFile::remove(probe + QStringLiteral("/f"));
            release(probe);
            QDir(probe).removeRecursively();
            if (refused) {
                _way = way;
                return true;
            }
        }
        return false;
    }
    void lock(const QString &folder)
    {
        if (apply(folder, _way))
            _locked << folder;
    }

private:
    enum Way { ReadOnly, Immutable };

    static bool apply(const QString &folder, Way way)
    {
        const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        if (way == ReadOnly)
            return QFile::setPermissions(folder, readOnly);
        return QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) == 0;
    }
    static void release(const QString &folder)
    {
        if (QFileInfo::exists(folder) && !QStandardPaths::findExecutable(QStringLiteral("chattr")).isEmpty())
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther);
    }

    Way _way = ReadOnly;
    QStringList _locked;
};

// A folder for temporary folders on another file system than path's (a tmpfs where the
// temporary folder is on disk); empty when there is none.
QString otherFileSystemThan(const QString &path)
{
    struct stat own {};
    struct stat other {};
    const QString candidate = QStringLiteral("/dev/shm");
    if (::stat(QFile::encodeName(path).constData(), &own) != 0
        || ::stat(QFile::encodeName(candidate).constData(), &other) != 0 || own.st_dev == other.st_dev
        || !QFileInfo(candidate).isWritable())
        return QString();
    return candidate;
}

QStringList fileIdsOfSnapshot(const QString &databasePath)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ids"));
        db.setDatabaseName(databasePath);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT item_path, fileid FROM last_sync_snapshort"));
            while (q.next())
                rows << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ids"));
    rows.sort();
    return rows;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestRelocation : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void nestedTreeMovesWhole_data();
    void nestedTreeMovesWhole();
    void unmovableEntryMovesNothing();
    void refusedTargets_data();
    void refusedTargets();
    void databaseWithWriteAheadLogMovesWhole();
    void entryThatCannotBeRemovedStaysWhole_data();
    void entryThatCannotBeRemovedStaysWhole();

private:
    std::unique_ptr<SyncFolderFixture> _sync;
    std::unique_ptr<QTemporaryDir> _elsewhere;
};

void TestRelocation::init()
{
    _sync = std::make_unique<SyncFolderFixture>();
    _elsewhere = std::make_unique<QTemporaryDir>();
    QVERIFY(_sync->isValid() && _elsewhere->isValid());
    LocalFolderModifier &local = _sync->local();
    QVERIFY(local.create(QStringLiteral("a.txt"), "a"));
    QVERIFY(local.create(QStringLiteral("docs/plan.txt"), "plan"));
    QVERIFY(local.create(QStringLiteral("docs/deep/deeper/x.bin"), QByteArray(70000, 'x')));
    QVERIFY(local.createFolder(QStringLiteral("empty")));
    QVERIFY(_sync->markAllSynced());
}

void TestRelocation::cleanup()
{
    _sync.reset();
    _elsewhere.reset();
}

void TestRelocation::nestedTreeMovesWhole_data()
{
    QTest::addColumn<bool>("acrossFileSystems");
    QTest::newRow("same file system") << false;
    QTest::newRow("another file system (copy, then removal)") << true;
}

void TestRelocation::nestedTreeMovesWhole()
{
    QFETCH(bool, acrossFileSystems);
    const QStringList tree = _sync->localState();
    const QStringList snapshot = _sync->snapshotState();
    const QString newDir = _elsewhere->filePath(QStringLiteral("新同步盘"));

    RefusingRelocation relocation(QString(), acrossFileSystems);
    relocation.setNewSyncDir(newDir);
    QVERIFY2(relocation.start(_sync->syncDir()), qPrintable(relocation.errorText()));
    QCOMPARE(gTestLocalTreeState(newDir), tree);
    QCOMPARE(entriesOf(_sync->syncDir()), QStringList());
    const QString movedDatabase = gAppUserDatabasePathOf(newDir);
    QCOMPARE(gTestSnapshotState(movedDatabase), snapshot);
    // Every row, at every depth, holds the id read at the new place.
    QStringList expectedIds;
    for (const QString &path : {QStringLiteral("a.txt"), QStringLiteral("docs"), QStringLiteral("docs/plan.txt"),
                                QStringLiteral("docs/deep"), QStringLiteral("docs/deep/deeper"),
                                QStringLiteral("docs/deep/deeper/x.bin"), QStringLiteral("empty")}) {
        QString id;
        QVERIFY(gAppGetFileId(newDir + QLatin1Char('/') + path, id));
        expectedIds << QLatin1Char('\\') + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')) + QLatin1Char(' ') + id;
    }
    expectedIds.sort();
    QCOMPARE(fileIdsOfSnapshot(movedDatabase), expectedIds);
}

void TestRelocation::unmovableEntryMovesNothing()
{
    const QStringList tree = _sync->localState();
    const QStringList snapshot = _sync->snapshotState();
    const QString newDir = _elsewhere->filePath(QStringLiteral("new"));
    // "empty" comes after "a.txt" and "docs": those were moved and must come back.
    RefusingRelocation relocation(QStringLiteral("empty"));
    relocation.setNewSyncDir(newDir);
    QVERIFY(!relocation.start(_sync->syncDir()));
    QVERIFY(relocation.errorText().contains(QStringLiteral("empty")));
    QCOMPARE(_sync->localState(), tree);
    QCOMPARE(_sync->snapshotState(), snapshot);
    QCOMPARE(entriesOf(newDir), QStringList());
}

void TestRelocation::refusedTargets_data()
{
    QTest::addColumn<QString>("target"); // "@" the old folder
    QTest::addColumn<QString>("occupant"); // an entry already in the target
    QTest::newRow("the old folder itself") << QStringLiteral("@") << QString();
    QTest::newRow("inside the old folder") << QStringLiteral("@/docs/new") << QString();
    QTest::newRow("inside, spelled with ..") << QStringLiteral("@/../sync/new") << QString();
    QTest::newRow("target holds an entry of the same name") << QStringLiteral("new") << QStringLiteral("docs");
    QTest::newRow("target holds a database already") << QStringLiteral("new") << QStringLiteral(".vek");
    QTest::newRow("empty path") << QString() << QString();
}

void TestRelocation::refusedTargets()
{
    QFETCH(QString, target);
    QFETCH(QString, occupant);
    const QStringList tree = _sync->localState();
    const QStringList entries = entriesOf(_sync->syncDir());
    QString newDir = target.startsWith(QLatin1Char('@')) ? _sync->syncDir() + target.mid(1)
                     : target.isEmpty()                  ? QString()
                                                         : _elsewhere->filePath(target);
    if (!occupant.isEmpty())
        QVERIFY(QDir().mkpath(newDir + QLatin1Char('/') + occupant));

    CopyFileForChangeSyncDir relocation;
    relocation.setNewSyncDir(newDir);
    QVERIFY(!relocation.start(_sync->syncDir()));
    QVERIFY(!relocation.errorText().isEmpty());
    QCOMPARE(_sync->localState(), tree);
    QCOMPARE(entriesOf(_sync->syncDir()), entries);
}

void TestRelocation::databaseWithWriteAheadLogMovesWhole()
{
    const QString databasePath = _sync->databasePath();
    const QString newDir = _elsewhere->filePath(QStringLiteral("new"));
    {
        // A row that only the write-ahead log holds when the folder moves: the database
        // file alone would lose it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wal"));
        db.setDatabaseName(databasePath);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO last_sync_snapshort (item_path, rid, is_dir) VALUES ('\\only-in-wal', 'w1', 0)")));
        QVERIFY(QFileInfo(databasePath + QStringLiteral("-wal")).size() > 0);
        // The process ends without closing (as a killed one would): keep copies of the
        // three files as they are now, and put them back after the connection closed.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QVERIFY(QFile::copy(databasePath + suffix, databasePath + suffix + QStringLiteral(".kept")));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wal"));
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(databasePath + suffix);
        QVERIFY(QFile::rename(databasePath + suffix + QStringLiteral(".kept"), databasePath + suffix));
    }
    QVERIFY(QFileInfo(databasePath + QStringLiteral("-wal")).size() > 0);

    // Moved across file systems, file by file.
    RefusingRelocation relocation(QString(), true);
    relocation.setNewSyncDir(newDir);
    QVERIFY2(relocation.start(_sync->syncDir()), qPrintable(relocation.errorText()));
    QVERIFY(gTestSnapshotState(gAppUserDatabasePathOf(newDir)).contains(QStringLiteral("f \\only-in-wal 0 ")));
}

void TestRelocation::entryThatCannotBeRemovedStaysWhole_data()
{
    QTest::addColumn<bool>("whenMovingBack");
    QTest::newRow("the original cannot be removed") << false;
    QTest::newRow("the moved copy cannot be removed when it moves back") << true;
}

// The only whole copy of an entry is never deleted: a move to another file system copies,
// compares and then removes; where the removal stops half-way, the entry is left whole in
// both places and named, and nothing more is deleted on either side.
void TestRelocation::entryThatCannotBeRemovedStaysWhole()
{
    QFETCH(bool, whenMovingBack);
    const QStringList tree = _sync->localState();
    const QStringList snapshot = _sync->snapshotState();
    QStringList docsTree;
    for (const QString &line : tree) {
        if (line.section(QLatin1Char(' '), 1, 1).startsWith(QStringLiteral("\\docs")))
            docsTree << line;
    }
    // Another file system where there is one, else its copy-and-remove path all the same.
    const QString otherFileSystem = otherFileSystemThan(_sync->syncDir());
    QTemporaryDir elsewhere(otherFileSystem.isEmpty() ? QDir::tempPath() + QStringLiteral("/relocation-XXXXXX")
                                                      : otherFileSystem + QStringLiteral("/vek-relocation-XXXXXX"));
    QVERIFY(elsewhere.isValid());
    const QString newDir = elsewhere.filePath(QStringLiteral("new"));
    const QString lockedFolder =
        whenMovingBack ? newDir + QStringLiteral("/docs/deep") : _sync->localPath(QStringLiteral("docs/deep"));
    RemovalLocks locks;
    if (!locks.works(whenMovingBack ? elsewhere.path() : QFileInfo(_sync->syncDir()).path()))
        QSKIP("neither read-only permissions nor the immutable attribute (chattr +i) stop a removal here");

    // "empty" comes last: "docs" is moved by then and must come back.
    RefusingRelocation relocation(whenMovingBack ? QStringLiteral("empty") : QString(), otherFileSystem.isEmpty());
    if (whenMovingBack) {
        relocation.beforeMove = [&](const QString &from) {
            if (from == newDir + QStringLiteral("/docs"))
                locks.lock(lockedFolder);
        };
    } else {
        locks.lock(lockedFolder);
    }
    relocation.setNewSyncDir(newDir);
    QVERIFY(!relocation.start(_sync->syncDir()));

    // Every file is whole in at least one place; here, in both.
    const QStringList oldState = _sync->localState();
    const QStringList newState = gTestLocalTreeState(newDir);
    for (const QString &line : tree)
        QVERIFY2(oldState.contains(line) || newState.contains(line), qPrintable(line));
    QCOMPARE(oldState, tree);
    QCOMPARE(_sync->snapshotState(), snapshot);
    QCOMPARE(newState, docsTree);
    QCOMPARE(entriesOf(newDir), QStringList({QStringLiteral("docs")}));
    QVERIFY2(relocation.errorText().contains(QStringLiteral("docs"))
                 && relocation.errorText().contains(QDir::toNativeSeparators(newDir)),
             qPrintable(relocation.errorText()));
}

QTEST_GUILESS_MAIN(TestRelocation)
#include "tst_relocation.moc"

// Moving the sync folder: all of it moves, database included, or nothing does.

#include "CopyFileForChangeSyncDir.h"
#include "FileSystemHelpers.h"
#include "SyncFolderFixture.h"
#include "SyncFolderRelocation.h"
#include "SyncPaths.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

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

protected:
    bool moveEntry(const QString &from, const QString &to) override
    {
        if (!_refusedName.isEmpty() && QFileInfo(from).fileName() == _refusedName)
            return false;
        return _acrossFileSystems ? copyThenRemove(from, to) : CopyFileForChangeSyncDir::moveEntry(from, to);
    }

private:
    QString _refusedName;
    bool _acrossFileSystems;
};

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

QTEST_GUILESS_MAIN(TestRelocation)
#include "tst_relocation.moc"

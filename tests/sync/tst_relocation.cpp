// Moving the sync folder: all of it moves, database included, or nothing does.

#include "BindMount.h"
#include "CopyFileForChangeSyncDir.h"
#include "FileSystemHelpers.h"
#include "RemovalLocks.h"
#include "SyncFolderFixture.h"
#include "SyncFolderRelocation.h"
#include "SyncPaths.h"
#include "TmpfsMount.h"

#include "DyingChildProcess.h"

#include <QLocalServer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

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

QByteArray linkText(const QString &path)
{
    QByteArray text(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text.data(), size_t(text.size()));
    return length > 0 ? text.left(int(length)) : QByteArray();
}

// Files (links count) below folder and their bytes, as a move of it counts them; the move's
// own journal is not moved and not counted.
SyncFolderMoveProgress tallyOfTree(const QString &folder)
{
    SyncFolderMoveProgress tally;
    for (const QString &name : entriesOf(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st {};
        if (name == SyncFolderMoveJournal::fileName() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const SyncFolderMoveProgress inner = tallyOfTree(path);
            tally.filesTotal += inner.filesTotal;
            tally.bytesTotal += inner.bytesTotal;
            continue;
        }
        tally.filesTotal += 1;
        tally.bytesTotal += S_ISREG(st.st_mode) ? st.st_size : 0;
    }
    return tally;
}

// Gives every entry below folder (the hidden folder aside) a time of its own long ago, each
// folder after what it holds, as a tree synced long before the move has.
bool ageTree(const QString &folder, qint64 &seconds)
{
    for (const QString &name : entriesOf(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        if (name == QLatin1String(".vek"))
            continue;
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink() && !ageTree(path, seconds))
            return false;
        const struct timespec times[2] = {{seconds, 0}, {seconds, 123456789}};
        seconds += 61;
        if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
    }
    return true;
}

// "path seconds.nanoseconds" of the modification time of every entry below folder (links
// themselves; the hidden folder aside, whose database the move writes), sorted.
QStringList entryTimesOf(const QString &folder, const QString &relative = QString())
{
    QStringList times;
    for (const QString &name : entriesOf(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st {};
        if (name == QLatin1String(".vek") || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        times << QStringLiteral("%1 %2.%3").arg(relative + name).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec, 9, 10, QLatin1Char('0'));
        if (S_ISDIR(st.st_mode))
            times << entryTimesOf(path, relative + name + QLatin1Char('/'));
    }
    times.sort();
    return times;
}

// A FAT file system in an image file, loop-mounted for the object's life: names that differ
// only in letter case are one name there, as on most USB sticks.
class FatImageMount
{
public:
    explicit FatImageMount(const QString &scratch)
        : _folder(scratch + QStringLiteral("/fat"))
    {
        const QString image = scratch + QStringLiteral("/fat.img");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(16 << 20)) {
            _reason = QStringLiteral("no room for a FAT image");
            return;
        }
        file.close();
        QDir().mkpath(_folder);
        if (QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat")).isEmpty()
            && !QFileInfo::exists(QStringLiteral("/usr/sbin/mkfs.vfat"))) {
            _reason = QStringLiteral("mkfs.vfat (dosfstools) is not installed");
            return;
        }
        QProcess make;
        make.start(QStringLiteral("/usr/sbin/mkfs.vfat"), {image});
        if (!make.waitForFinished() || make.exitCode() != 0) {
            _reason = QStringLiteral("mkfs.vfat failed");
            return;
        }
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, _folder});
        _mounted = mount.waitForFinished() && mount.exitCode() == 0;
        if (!_mounted)
            _reason = QStringLiteral("a FAT image cannot be loop-mounted here (needs root, loop devices and vfat): ")
                + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
    }
    ~FatImageMount()
    {
        if (_mounted)
            ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
    }
    FatImageMount(const FatImageMount &) = delete;
    FatImageMount &operator=(const FatImageMount &) = delete;
    bool isMounted() const { return _mounted; }
    QString reason() const { return _reason; }
    QString folder() const { return _folder; }

private:
    QString _folder;
    QString _reason;
    bool _mounted = false;
};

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
    void namesThatCollideOnTargetAreRefused();
    void failedCopyRemovesOnlyWhatItMade();
    void entriesThatCannotBeCopiedAreRefused_data();
    void entriesThatCannotBeCopiedAreRefused();
    void targetInsideOnDiskIsRefused_data();
    void targetInsideOnDiskIsRefused();
    void relativeLinkStaysRelative();
    void linksStayLinksAcrossFileSystems_data();
    void linksStayLinksAcrossFileSystems();
    void copiesReachTheDiskBeforeOriginalsGo();
    void killedMoveIsFinishedBeforeSync_data();
    void killedMoveIsFinishedBeforeSync();

private:
    // A folder on another file system than the sync folder's (a small tmpfs), for the life
    // of the test; empty (with the reason) when none can be mounted.
    QString otherFileSystemFolder(QString *reason);

    std::unique_ptr<TmpfsMount> _tmpfs;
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
    _tmpfs.reset();
    _sync.reset();
    _elsewhere.reset();
}

QString TestRelocation::otherFileSystemFolder(QString *reason)
{
    const QString folder = _elsewhere->filePath(QStringLiteral("tmpfs"));
    QDir().mkpath(folder);
    _tmpfs = std::make_unique<TmpfsMount>(folder, 32 << 20);
    if (!_tmpfs->isMounted()) {
        *reason = _tmpfs->reason();
        _tmpfs.reset();
        return QString();
    }
    return folder;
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
    qint64 longAgo = QDateTime(QDate(2021, 3, 1), QTime(9, 0), Qt::UTC).toSecsSinceEpoch();
    QVERIFY(QFile::link(QStringLiteral("docs/plan.txt"), _sync->localPath(QStringLiteral("to-plan"))));
    QVERIFY(ageTree(_sync->syncDir(), longAgo));
    const QStringList times = entryTimesOf(_sync->syncDir());
    const QStringList tree = _sync->localState();
    const QStringList snapshot = _sync->snapshotState();
    const QString newDir = _elsewhere->filePath(QStringLiteral("新同步盘"));

    RefusingRelocation relocation(QString(), acrossFileSystems);
    relocation.setNewSyncDir(newDir);
    // The first report comes once the move has counted, before anything has moved.
    QList<SyncFolderMoveProgress> reports;
    SyncFolderMoveProgress beforeTheMove;
    relocation.setProgressObserver([&](const SyncFolderMoveProgress &progress) {
        if (reports.isEmpty())
            beforeTheMove = tallyOfTree(_sync->syncDir());
        reports << progress;
    });
    QVERIFY2(relocation.start(_sync->syncDir()), qPrintable(relocation.errorText()));
    QCOMPARE(gTestLocalTreeState(newDir), tree);
    // Every file, folder and link keeps its time: the next walk finds nothing changed.
    QCOMPARE(entryTimesOf(newDir), times);
    // The progress counts every file and byte once, from nothing to all of them.
    QVERIFY(!reports.isEmpty());
    QVERIFY(beforeTheMove.filesTotal > 4);
    QCOMPARE(reports.first().filesDone, 0);
    QCOMPARE(reports.first().bytesDone, 0);
    for (int i = 0; i < reports.size(); ++i) {
        QCOMPARE(reports.at(i).filesTotal, beforeTheMove.filesTotal);
        QCOMPARE(reports.at(i).bytesTotal, beforeTheMove.bytesTotal);
        if (i > 0) {
            QVERIFY(reports.at(i).filesDone >= reports.at(i - 1).filesDone);
            QVERIFY(reports.at(i).bytesDone >= reports.at(i - 1).bytesDone);
        }
    }
    QCOMPARE(reports.last().filesDone, beforeTheMove.filesTotal);
    QCOMPARE(reports.last().bytesDone, beforeTheMove.bytesTotal);
    // The journal of the move, marked done, stays until the session has recorded the new folder.
    QCOMPARE(entriesOf(_sync->syncDir()), QStringList{QStringLiteral(".vek")});
    QCOMPARE(entriesOf(_sync->syncDir() + QStringLiteral("/.vek")), QStringList{SyncFolderMoveJournal::fileName()});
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

// On a file system that takes "Report.txt" and "report.txt" for one name, a move would copy
// one over the other's name: refused before anything moves, both names said, by the move
// and by the settings page's check alike.
void TestRelocation::namesThatCollideOnTargetAreRefused()
{
    LocalFolderModifier &local = _sync->local();
    QVERIFY(local.create(QStringLiteral("Report.txt"), "upper"));
    QVERIFY(local.create(QStringLiteral("report.txt"), "lower"));
    QVERIFY(local.create(QStringLiteral("docs/Plan.txt"), "upper plan"));
    // Where letter case counts, nothing collides, and the probe leaves nothing behind.
    QCOMPARE(gAppSyncFolderMoveRefusal(_sync->syncDir(), _elsewhere->path()), QString());
    QCOMPARE(entriesOf(_elsewhere->path()), QStringList());

    FatImageMount fat(_elsewhere->path());
    if (!fat.isMounted())
        QSKIP(qPrintable(fat.reason()));
    const QStringList tree = _sync->localState();
    const QString newDir = fat.folder() + QStringLiteral("/new");

    QVERIFY(QDir().mkpath(newDir));
    const QString pageRefusal = gAppSyncFolderMoveRefusal(_sync->syncDir(), newDir);
    QVERIFY2(pageRefusal.contains(QStringLiteral("Report.txt、report.txt"))
                 && pageRefusal.contains(QStringLiteral("docs/Plan.txt、docs/plan.txt")),
             qPrintable(pageRefusal));

    CopyFileForChangeSyncDir relocation;
    relocation.setNewSyncDir(newDir);
    QVERIFY(!relocation.start(_sync->syncDir()));
    QVERIFY2(relocation.errorText().contains(QStringLiteral("Report.txt、report.txt")), qPrintable(relocation.errorText()));
    QCOMPARE(_sync->localState(), tree);
    QCOMPARE(entriesOf(newDir), QStringList());
}

// A copy that fails because its name is taken at the destination (here by a bind mount of
// the folder moved just before, as a file system that ignores letter case makes "docs" name
// "Docs") takes nothing away there: the earlier entry moves back whole.
void TestRelocation::failedCopyRemovesOnlyWhatItMade()
{
    QVERIFY(_sync->local().create(QStringLiteral("Docs/only here.txt"), "kept"));
    const QStringList tree = _sync->localState();
    const QString newDir = _elsewhere->filePath(QStringLiteral("new"));
    QVERIFY(QDir().mkpath(_elsewhere->filePath(QStringLiteral("probe"))));
    if (!BindMount(_elsewhere->filePath(QStringLiteral("probe")), _elsewhere->filePath(QStringLiteral("probe-at"))).isMounted())
        QSKIP("a bind mount cannot be made here (needs root)");
    std::unique_ptr<BindMount> alias;
    // Entries move in name order: "Docs" before "docs".
    RefusingRelocation relocation(QString(), true);
    relocation.beforeMove = [&](const QString &from) {
        if (from == _sync->localPath(QStringLiteral("docs")))
            alias = std::make_unique<BindMount>(newDir + QStringLiteral("/Docs"), newDir + QStringLiteral("/docs"));
    };
    relocation.setNewSyncDir(newDir);
    QVERIFY(!relocation.start(_sync->syncDir()));
    QVERIFY(alias && alias->isMounted());
    alias.reset();

    QCOMPARE(_sync->localState(), tree);
    QVERIFY2(relocation.errorText().startsWith(
                 QLatin1Char('"') + QDir::toNativeSeparators(_sync->localPath(QStringLiteral("docs"))) + QLatin1Char('"')),
             qPrintable(relocation.errorText()));
    // Nothing is said to be in the new folder that is not there.
    QVERIFY2(!relocation.errorText().contains(QStringLiteral("新位置")), qPrintable(relocation.errorText()));
}

void TestRelocation::entriesThatCannotBeCopiedAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::newRow("named pipe at the top") << QStringLiteral("pipe") << QStringLiteral("zz-pipe");
    QTest::newRow("named pipe deep inside") << QStringLiteral("pipe") << QStringLiteral("docs/deep/fifo");
    QTest::newRow("socket") << QStringLiteral("socket") << QStringLiteral("docs/s");
}

// Reading a pipe as a file waits for ever: a folder that holds one (or a socket) is refused
// before anything moves, and the entry is named.
void TestRelocation::entriesThatCannotBeCopiedAreRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, path);
    const QString entry = _sync->localPath(path);
    QLocalServer socket;
    if (kind == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
    } else {
        socket.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY2(socket.listen(entry), qPrintable(socket.errorString()));
    }
    const QStringList entries = entriesOf(_sync->syncDir());
    const QStringList tree = _sync->localState();
    QString reason;
    QString otherFileSystem = otherFileSystemFolder(&reason);
    if (otherFileSystem.isEmpty())
        qInfo().noquote() << "the copy between file systems is taken on one:" << reason;
    const QString newDir = (otherFileSystem.isEmpty() ? _elsewhere->path() : otherFileSystem) + QStringLiteral("/new");

    RefusingRelocation relocation(QString(), otherFileSystem.isEmpty());
    relocation.setNewSyncDir(newDir);
    QVERIFY(!relocation.start(_sync->syncDir()));
    QVERIFY2(relocation.errorText().contains(path), qPrintable(relocation.errorText()));
    QCOMPARE(entriesOf(_sync->syncDir()), entries);
    QCOMPARE(_sync->localState(), tree);
    QCOMPARE(entriesOf(newDir), QStringList());
}

void TestRelocation::targetInsideOnDiskIsRefused_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("inside"); // "" the sync folder itself, else a folder in it
    QTest::addColumn<QString>("below"); // the new folder, below the place that leads inside
    QTest::newRow("link to the folder") << QStringLiteral("link") << QString() << QStringLiteral("new");
    QTest::newRow("link to a folder inside") << QStringLiteral("link") << QStringLiteral("docs") << QStringLiteral("new");
    QTest::newRow("link, the new folder itself") << QStringLiteral("link") << QStringLiteral("docs/deep") << QString();
    QTest::newRow("bind mount of the folder") << QStringLiteral("bind") << QString() << QStringLiteral("new");
    QTest::newRow("bind mount of a folder inside") << QStringLiteral("bind") << QStringLiteral("docs/deep")
                                                   << QStringLiteral("a/b");
}

// Path text alone does not show that a folder is inside the sync folder: the move would copy
// the folder into itself, level after level. Both the settings page's check and the move
// refuse it, and nothing is made inside.
void TestRelocation::targetInsideOnDiskIsRefused()
{
    QFETCH(QString, way);
    QFETCH(QString, inside);
    QFETCH(QString, below);
    const QString insideFolder = inside.isEmpty() ? _sync->syncDir() : _sync->localPath(inside);
    const QString door = _elsewhere->filePath(QStringLiteral("door"));
    std::unique_ptr<BindMount> bind;
    if (way == QLatin1String("link")) {
        QVERIFY(QFile::link(insideFolder, door));
    } else {
        bind = std::make_unique<BindMount>(insideFolder, door);
        if (!bind->isMounted())
            QSKIP("a bind mount cannot be made here (needs root)");
    }
    const QString newDir = below.isEmpty() ? door : door + QLatin1Char('/') + below;
    const QStringList tree = _sync->localState();

    QVERIFY(!gAppIsValidSyncDirPath(newDir, true, {_sync->syncDir()}));
    QVERIFY(!gAppSyncFolderMoveRefusal(_sync->syncDir(), newDir).isEmpty());
    CopyFileForChangeSyncDir relocation;
    relocation.setNewSyncDir(newDir);
    QVERIFY(!relocation.start(_sync->syncDir()));
    QVERIFY2(relocation.errorText().contains(QStringLiteral("不能在原同步盘之内")), qPrintable(relocation.errorText()));
    QCOMPARE(_sync->localState(), tree);
}

// Links are copied as they read: a relative one stays relative and, moved with its target,
// still leads to it.
void TestRelocation::relativeLinkStaysRelative()
{
    QVERIFY(QFile::link(QStringLiteral("plan.txt"), _sync->localPath(QStringLiteral("docs/to-plan"))));
    QVERIFY(QFile::link(QStringLiteral("docs/deep"), _sync->localPath(QStringLiteral("to-deep"))));
    QVERIFY(QFile::link(QStringLiteral("../a.txt"), _sync->localPath(QStringLiteral("docs/up"))));
    QCOMPARE(linkText(_sync->localPath(QStringLiteral("docs/to-plan"))), QByteArray("plan.txt"));
    QString reason;
    const QString otherFileSystem = otherFileSystemFolder(&reason);
    if (otherFileSystem.isEmpty())
        qInfo().noquote() << "the copy between file systems is taken on one:" << reason;
    const QString newDir = (otherFileSystem.isEmpty() ? _elsewhere->path() : otherFileSystem) + QStringLiteral("/new");

    RefusingRelocation relocation(QString(), otherFileSystem.isEmpty());
    relocation.setNewSyncDir(newDir);
    QVERIFY2(relocation.start(_sync->syncDir()), qPrintable(relocation.errorText()));
    QCOMPARE(linkText(newDir + QStringLiteral("/docs/to-plan")), QByteArray("plan.txt"));
    QCOMPARE(linkText(newDir + QStringLiteral("/to-deep")), QByteArray("docs/deep"));
    QCOMPARE(linkText(newDir + QStringLiteral("/docs/up")), QByteArray("../a.txt"));
    QFile plan(newDir + QStringLiteral("/docs/to-plan"));
    QVERIFY(plan.open(QIODevice::ReadOnly));
    QCOMPARE(plan.readAll(), QByteArray("plan"));
    QVERIFY(QFileInfo(newDir + QStringLiteral("/to-deep/deeper/x.bin")).isFile());
}

void TestRelocation::linksStayLinksAcrossFileSystems_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("linkTarget"); // "@key" a private file outside the sync folder
    QTest::newRow("top level, to a file outside the folder") << QStringLiteral("id_key") << QStringLiteral("@key");
    QTest::newRow("top level, relative, to a file inside") << QStringLiteral("a-plan") << QStringLiteral("docs/plan.txt");
    QTest::newRow("top level, to a folder inside") << QStringLiteral("to-deep") << QStringLiteral("docs/deep");
    QTest::newRow("top level, dangling") << QStringLiteral("gone") << QStringLiteral("nothing-here");
    QTest::newRow("nested, to a file outside the folder") << QStringLiteral("docs/id_key") << QStringLiteral("@key");
    QTest::newRow("nested, relative, to a file inside") << QStringLiteral("docs/deep/up") << QStringLiteral("../plan.txt");
}

// The real move between file systems: a link is moved as a link wherever it is, never
// replaced by the content it leads to (which the next run would upload).
void TestRelocation::linksStayLinksAcrossFileSystems()
{
    QFETCH(QString, path);
    QFETCH(QString, linkTarget);
    QString reason;
    const QString otherFileSystem = otherFileSystemFolder(&reason);
    if (otherFileSystem.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no second file system: ") + reason));
    const QString key = _elsewhere->filePath(QStringLiteral("private-key"));
    {
        QFile keyFile(key);
        QVERIFY(keyFile.open(QIODevice::WriteOnly) && keyFile.write("-----BEGIN PRIVATE KEY-----") > 0);
    }
    const QByteArray text = QFile::encodeName(linkTarget == QLatin1String("@key") ? key : linkTarget);
    QCOMPARE(::symlink(text.constData(), QFile::encodeName(_sync->localPath(path)).constData()), 0);
    const QString newDir = otherFileSystem + QStringLiteral("/new");

    CopyFileForChangeSyncDir relocation;
    relocation.setNewSyncDir(newDir);
    QVERIFY2(relocation.start(_sync->syncDir()), qPrintable(relocation.errorText()));
    const QString moved = newDir + QLatin1Char('/') + path;
    QVERIFY2(QFileInfo(moved).isSymLink(), qPrintable(moved));
    QCOMPARE(linkText(moved), text);
    QVERIFY(!gAppPathTaken(_sync->localPath(path)));
    QVERIFY(QFileInfo(newDir + QStringLiteral("/docs/plan.txt")).isFile());
}

// A power cut right after an original is removed must find its copy whole: every file
// copied to another file system, and the folder that names it, reach the disk before the
// original goes. The driver's unlink and fsync calls are recorded in order.
void TestRelocation::copiesReachTheDiskBeforeOriginalsGo()
{
    QString reason;
    const QString otherFileSystem = otherFileSystemFolder(&reason);
    if (otherFileSystem.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no second file system: ") + reason));
    QVERIFY(QFile::link(QStringLiteral("docs/plan.txt"), _sync->localPath(QStringLiteral("to-plan"))));
    // fsync is recorded with the name its descriptor has: compared by real paths.
    const QString oldDir = QFileInfo(_sync->syncDir()).canonicalFilePath();
    const QString newDir = QFileInfo(otherFileSystem).canonicalFilePath() + QStringLiteral("/new");
    const QString callLog = _elsewhere->filePath(QStringLiteral("calls.log"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VEK_KILL_SHIM));
    environment.insert(QStringLiteral("VEK_CALL_LOG"), callLog);
    DyingChildProcess driver;
    driver.setProcessEnvironment(environment);
    driver.setProcessChannelMode(QProcess::ForwardedChannels);
    driver.start(QCoreApplication::applicationDirPath() + QStringLiteral("/relocation_driver"), {oldDir, newDir});
    QVERIFY(driver.waitForStarted());
    QVERIFY(driver.waitForFinished(-1));
    QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(driver.exitCode(), 0);

    QFile log(callLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList checked;
    for (int i = 0; i < calls.size(); ++i) {
        const QString unlinkPrefix = QStringLiteral("unlink ") + oldDir + QLatin1Char('/');
        if (!calls.at(i).startsWith(unlinkPrefix))
            continue;
        const QString relative = calls.at(i).mid(unlinkPrefix.size());
        const QString copy = newDir + QLatin1Char('/') + relative;
        // Side files the database removes itself when closed were never moved.
        if (!gAppPathTaken(copy))
            continue;
        const QStringList before = calls.mid(0, i);
        // A link cannot be flushed by itself; the folder naming it is.
        const int copyFlushed = QFileInfo(copy).isSymLink() ? -1 : before.lastIndexOf(QStringLiteral("fsync ") + copy);
        QVERIFY2(QFileInfo(copy).isSymLink() || copyFlushed >= 0,
                 qPrintable(QStringLiteral("not flushed before its original went: ") + copy));
        QVERIFY2(before.lastIndexOf(QStringLiteral("fsync ") + QFileInfo(copy).path()) > copyFlushed,
                 qPrintable(QStringLiteral("its folder not flushed before its original went: ") + copy));
        checked << relative;
    }
    // Top-level and nested files, a link and the database all went through the check.
    for (const QString &relative : {QStringLiteral("a.txt"), QStringLiteral("to-plan"), QStringLiteral("docs/deep/deeper/x.bin"),
                                    QFileInfo(_sync->databasePath()).fileName().prepend(QStringLiteral(".vek/"))})
        QVERIFY2(checked.contains(relative), qPrintable(relative + QStringLiteral(" not among ") + checked.join(QLatin1Char(' '))));
}

namespace {

// Where a kill stops the driver's move: the Nth rename (same file system) or right before the
// Nth removal of a file (another file system) of an entry of the old folder; or not at all,
// the driver then ends before anyone records the new folder.
enum class KillPoint { FirstEntry, Middle, BeforeHiddenFolder, InsideHiddenFolder, AfterMoveBeforeSave };

int filesOutsideHiddenFolder(const QString &syncDir)
{
    int files = 0;
    QDirIterator it(syncDir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (!it.next().startsWith(syncDir + QStringLiteral("/.vek/")))
            ++files;
    }
    return files;
}

} // namespace

Q_DECLARE_METATYPE(KillPoint)

void TestRelocation::killedMoveIsFinishedBeforeSync_data()
{
    QTest::addColumn<bool>("acrossFileSystems");
    QTest::addColumn<KillPoint>("killPoint");
    QTest::newRow("same file system: after the first entry") << false << KillPoint::FirstEntry;
    QTest::newRow("same file system: in the middle") << false << KillPoint::Middle;
    QTest::newRow("same file system: just before the hidden folder") << false << KillPoint::BeforeHiddenFolder;
    QTest::newRow("same file system: inside the hidden folder") << false << KillPoint::InsideHiddenFolder;
    QTest::newRow("same file system: moved, new folder not yet recorded") << false << KillPoint::AfterMoveBeforeSave;
    QTest::newRow("another file system: removing the first original") << true << KillPoint::FirstEntry;
    QTest::newRow("another file system: removing a folder's original half-way") << true << KillPoint::Middle;
    QTest::newRow("another file system: just before the hidden folder") << true << KillPoint::BeforeHiddenFolder;
    QTest::newRow("another file system: moved, new folder not yet recorded") << true << KillPoint::AfterMoveBeforeSave;
}

void TestRelocation::killedMoveIsFinishedBeforeSync()
{
    QFETCH(bool, acrossFileSystems);
    QFETCH(KillPoint, killPoint);
    // Names that sort before the hidden folder and after it, a folder among them.
    LocalFolderModifier &local = _sync->local();
    for (const QString &name : {QStringLiteral("!d"), QStringLiteral("#b"), QStringLiteral("(a"), QStringLiteral("+e"),
                                QStringLiteral("-c"), QStringLiteral("0n"), QStringLiteral("Zed"), QStringLiteral("zz")})
        QVERIFY(local.create(name, name.toUtf8().repeated(100)));
    QVERIFY(local.create(QStringLiteral(".git/HEAD"), "ref: refs/heads/main"));
    QVERIFY(local.create(QStringLiteral(".git/objects/ab"), QByteArray(5000, 'g')));
    QVERIFY(local.create(QStringLiteral(".git/objects/cd"), QByteArray(3000, 'h')));
    for (int i = 0; i < 60; ++i)
        QVERIFY(local.create(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray::number(i).repeated(i + 1)));
    qint64 longAgo = QDateTime(QDate(2021, 3, 1), QTime(9, 0), Qt::UTC).toSecsSinceEpoch();
    QVERIFY(ageTree(_sync->syncDir(), longAgo));
    QVERIFY(_sync->markAllSynced());
    // Renamed since the last run: its row names it by its id, wherever the move puts it.
    QVERIFY(QFile::rename(_sync->localPath(QStringLiteral("f07.txt")), _sync->localPath(QStringLiteral("f07 renamed.txt"))));
    const QStringList times = entryTimesOf(_sync->syncDir());
    const QString oldDir = _sync->syncDir();
    const QStringList tree = _sync->localState();
    const QStringList snapshot = _sync->snapshotState();

    QString newParent = _elsewhere->path();
    if (acrossFileSystems) {
        QString reason;
        newParent = otherFileSystemFolder(&reason);
        if (newParent.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no second file system: ") + reason));
    }
    const QString newDir = newParent + QStringLiteral("/新同步盘");

    const int visibleEntries = entriesOf(oldDir).size() - 1;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (killPoint != KillPoint::AfterMoveBeforeSave) {
        // .git's first file is the sixth removal across file systems: its folder is then half gone.
        const QMap<KillPoint, int> calls{{KillPoint::FirstEntry, 1},
                                         {KillPoint::Middle, acrossFileSystems ? 7 : visibleEntries / 2},
                                         {KillPoint::BeforeHiddenFolder, visibleEntries},
                                         {KillPoint::InsideHiddenFolder, visibleEntries + 1}};
        int call = calls.value(killPoint);
        if (acrossFileSystems && killPoint == KillPoint::BeforeHiddenFolder)
            call = filesOutsideHiddenFolder(oldDir);
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VEK_KILL_SHIM));
        environment.insert(QStringLiteral("VEK_KILL_MARKER"), oldDir + QLatin1Char('/'));
        environment.insert(QStringLiteral("VEK_KILL_AFTER"), acrossFileSystems ? QStringLiteral("unlink") : QStringLiteral("rename"));
        environment.insert(QStringLiteral("VEK_KILL_COUNT"), QString::number(call));
        // The journal's own writes (and, across file systems, the database's files) are not steps of the move.
        environment.insert(QStringLiteral("VEK_KILL_IGNORE"),
                           acrossFileSystems ? QStringLiteral("/.vek/") : SyncFolderMoveJournal::fileName());
    }
    DyingChildProcess driver;
    driver.setProcessEnvironment(environment);
    driver.setProcessChannelMode(QProcess::ForwardedChannels);
    driver.start(QCoreApplication::applicationDirPath() + QStringLiteral("/relocation_driver"), {oldDir, newDir});
    QVERIFY(driver.waitForStarted());
    QVERIFY(driver.waitForFinished(-1));
    if (killPoint == KillPoint::AfterMoveBeforeSave)
        QCOMPARE(driver.exitCode(), 0);
    else
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);

    // The next login still has the old folder recorded: marked, it is not synced as it is.
    const QString target = CopyFileForChangeSyncDir::unfinishedMoveTarget(oldDir);
    QCOMPARE(target, QDir::cleanPath(newDir));
    CopyFileForChangeSyncDir relocation;
    relocation.setNewSyncDir(target);
    QVERIFY2(relocation.start(oldDir), qPrintable(relocation.errorText()));

    // Everything in the new folder, byte for byte and with its times, and nothing of it left
    // in the old one.
    QCOMPARE(gTestLocalTreeState(newDir), tree);
    QCOMPARE(entryTimesOf(newDir), times);
    QCOMPARE(gTestSnapshotState(gAppUserDatabasePathOf(newDir)), snapshot);
    QString renamedId;
    QVERIFY(gAppGetFileId(newDir + QStringLiteral("/f07 renamed.txt"), renamedId));
    QVERIFY(fileIdsOfSnapshot(gAppUserDatabasePathOf(newDir)).contains(QStringLiteral("\\f07.txt ") + renamedId));
    QCOMPARE(gTestLocalTreeState(oldDir), QStringList());
    // Only the journal, marked done, until the session has recorded the new folder.
    QCOMPARE(entriesOf(oldDir), QStringList{QStringLiteral(".vek")});
    QCOMPARE(entriesOf(oldDir + QStringLiteral("/.vek")), QStringList{SyncFolderMoveJournal::fileName()});
    QVERIFY(!SyncFolderMoveJournal::existsIn(newDir));
}

QTEST_GUILESS_MAIN(TestRelocation)
#include "tst_relocation.moc"

// Two clients of one account against the devserver: every kind of change, made on either
// client or on the server, reaches the other client and the server (compared by content);
// a client killed with SIGKILL in the middle of a run finishes in its next process; an edit
// counts as synced only once the server has completed it.

#include "ActionOnMessage.h"
#include "AppSettings.h"
#include "CallLog.h"
#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "DyingChildProcess.h"
#include "FileSyncLog.h"
#include "FSNode.h"
#include "HTTPRequestQueue.h"
#include "LocalFolderModifier.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "RawDatabase.h"
#include "RemovalLocks.h"
#include "ServerFolderModifier.h"
#include "SyncAccount.h"
#include "SyncFolderFixture.h"
#include "SyncPaths.h"
#include "SyncRunDriver.h"
#include "TmpfsMount.h"
#include "UserDatabase.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QStringList kBase{"a.txt=alpha", "docs/", "docs/plan.txt=plan", "docs/sub/", "docs/sub/deep.txt=deep", "pics/"};

enum Side { ClientA, ClientB, Server };

// What happens to an upload of a local edit while it is on its way.
enum Disturbance {
    PausedWhileCompleting,
    KilledWhileCompleting,
    KilledAsTheServerCompletes,
    ChangedWhileCompleting,
    ChangedWhileSending,
};

// Starts the sync driver, a client process of its own, on the folder; its output is
// appended to the log. False when it did not start.
// uploadBatchSize: 0 for the engine's own.
bool startSyncDriver(DyingChildProcess &driver, const DevServerProcess &server, const SyncAccount &account,
                     const QString &syncDir, const QString &logPath, int uploadBatchSize = 0)
{
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.setStandardOutputFile(logPath, QIODevice::Append);
    QStringList arguments{server.host(), syncDir, account.username, account.userId, account.syncDiskId};
    if (uploadBatchSize > 0)
        arguments << QString::number(uploadBatchSize);
    driver.start(QCoreApplication::applicationDirPath() + "/sync_driver", arguments);
    return driver.waitForStarted();
}

quint32 writeTime(const QString &path)
{
    return quint32(QFileInfo(path).lastModified().toSecsSinceEpoch());
}

// What a file's snapshot row says: its version, content and time, and whether it is in conflict.
QString rowFacts(int revision, qint64 size, const QString &checksum, quint32 time, int conflict)
{
    return QStringLiteral("revision %1, %2 bytes, md5 %3, time %4, conflict %5")
        .arg(revision)
        .arg(size)
        .arg(checksum)
        .arg(time)
        .arg(conflict);
}

QString rowFacts(const QString &databasePath, const QString &itemPath)
{
    UserDatabase database(databasePath);
    std::unique_ptr<FSNode> row;
    if (!database.getMetadataByItemPath(itemPath, row) || !row)
        return QStringLiteral("no row");
    return rowFacts(row->file_revision, row->file_size, row->file_checksum, row->last_modified, row->file_conflict);
}

QString contentFacts(int revision, const QByteArray &content, quint32 time)
{
    return rowFacts(revision, content.size(),
                    QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()), time, 0);
}

// Whether the file was last written long enough ago for a walk to take it as settled.
bool hasSettled(const QString &path)
{
    const QFileInfo file(path);
    return file.exists() && file.lastModified().msecsTo(QDateTime::currentDateTime()) > 3000;
}

// One change as a user makes it, and the files whose content it wrote (to settle them).
struct Change
{
    std::function<bool(SyncTreeModifier &)> apply;
    QStringList written;
};

// The version the server holds of the file at path; 0 when it has none.
int serverVersion(ServerFolderModifier &remote, const QString &path)
{
    for (const QVariant &value : remote.items()) {
        const QVariantMap item = value.toMap();
        if (item.value("path").toString() == path)
            return item.value("version").toInt();
    }
    return 0;
}

// The item path of a tree path ("docs/sub" -> "\docs\sub").
QString itemPathOf(const QString &path)
{
    return QLatin1Char('\\') + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// The item paths of the failures the sync log lists.
QStringList failedItems(const QString &databasePath)
{
    QStringList items;
    UserDatabase database(databasePath);
    for (const FileSyncLog &log : database.findFileSyncLogList(SyncLogFailures))
        items << log.item_path;
    return items;
}

int conflictLogCount(const QString &databasePath)
{
    UserDatabase database(databasePath);
    return database.findFileSyncLogList(FileSyncLog::ConflictA | FileSyncLog::ConflictB | FileSyncLog::ConflictC)
        .size();
}

// Synced items whose names a move can take: files, and empty folders.
const QStringList kTakenNames{"a.txt=alpha", "b.txt=bravo", "docs/", "docs/empty/", "empty/",
                              "pics/", "pics/a.txt=pics alpha", "pics/b.txt=pics bravo"};

// The entries (in the form of kBase) after the item at from took the place of the one at to.
QStringList afterMoveOnto(const QStringList &entries, const QString &from, const QString &to)
{
    QStringList moved;
    for (const QString &entry : entries) {
        const QString path = entry.section('=', 0, 0);
        const QString name = path.endsWith('/') ? path.chopped(1) : path;
        if (name == to || name.startsWith(to + '/'))
            continue;
        moved << (name == from || name.startsWith(from + '/') ? to + entry.mid(from.size()) : entry);
    }
    return moved;
}

// Where the item at path is after the renames and moves ("from>to", "/" between names) made
// in their order.
QString pathAfterRenames(QString path, const QStringList &renames)
{
    for (const QString &rename : renames) {
        const QString from = rename.section('>', 0, 0);
        const QString to = rename.section('>', 1);
        if (path == from)
            path = to;
        else if (path.startsWith(from + '/'))
            path = to + path.mid(from.size());
    }
    return path;
}

// The snapshot's rows as "<rid> <item path>", sorted: where the client holds each server entry.
QStringList snapshotPlaces(const QString &databasePath)
{
    RawDatabase database(databasePath);
    QStringList places = database.rows(QStringLiteral("SELECT rid || ' ' || item_path FROM last_sync_snapshort"));
    places.sort();
    return places;
}

// The server's entries as "<rid> <item path>", sorted.
QStringList serverPlaces(ServerFolderModifier &remote)
{
    QStringList places;
    for (const QVariant &value : remote.items()) {
        const QVariantMap item = value.toMap();
        places << item.value("remote_id").toString() + ' ' + itemPathOf(item.value("path").toString());
    }
    places.sort();
    return places;
}

// A rename ("from>to") in the folder as a user's "mv -n" makes it: a name another client's
// run took meanwhile is not replaced, and an item it took away is not there to be renamed.
void renameAsUser(const QString &syncDir, const QString &rename)
{
    if (!QDir().rename(syncDir + "/" + rename.section('>', 0, 0), syncDir + "/" + rename.section('>', 1)))
        qInfo().noquote() << "not renamed:" << rename;
}

// The names of a tree state's items, sorted.
QStringList namesOf(const QStringList &state)
{
    QStringList names;
    for (const QString &line : state)
        names << line.section(' ', 1, 1);
    names.sort();
    return names;
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestSyncConvergence : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void changeReachesEveryone_data();
    void changeReachesEveryone();
    void knownItemsMovedIntoANewFolderKeepTheirServerIds();
    void killedClientFinishesInItsNextProcess_data();
    void killedClientFinishesInItsNextProcess();
    void interruptedFolderLookupIsAskedAgain_data();
    void interruptedFolderLookupIsAskedAgain();
    void lostDatabaseComparesTheWholeDisk_data();
    void lostDatabaseComparesTheWholeDisk();
    void editIsSyncedOnlyOnceTheServerHasIt_data();
    void editIsSyncedOnlyOnceTheServerHasIt();
    void downloadPlacedButNotRecordedIsTakenUpLater_data();
    void downloadPlacedButNotRecordedIsTakenUpLater();
    void localDeleteRemovesOnlyWhatTheClientSaw_data();
    void localDeleteRemovesOnlyWhatTheClientSaw();
    void deleteTakesNothingFoundElsewhere_data();
    void deleteTakesNothingFoundElsewhere();
    void moveOntoATakenNameReplacesIt_data();
    void moveOntoATakenNameReplacesIt();
    void cycleOfRenamesReachesTheServerAsMade_data();
    void cycleOfRenamesReachesTheServerAsMade();
    void unfinishedDownloadIsOwedNotAnEdit_data();
    void unfinishedDownloadIsOwedNotAnEdit();
    void markedDownloadIsTakenUpAfterTheFolderMoved_data();
    void markedDownloadIsTakenUpAfterTheFolderMoved();
    void keptEditOfAFileTheServerDeletedGoesUpAsNew_data();
    void keptEditOfAFileTheServerDeletedGoesUpAsNew();
    void replacementNotSettledInItsWalkGoesUpWithTheNext_data();
    void replacementNotSettledInItsWalkGoesUpWithTheNext();
    void itemMovedOutOfAFolderTheServerDeletedGoesUpAsNew_data();
    void itemMovedOutOfAFolderTheServerDeletedGoesUpAsNew();
    void downloadReachesTheDiskBeforeItIsRecorded();
    void failingDownloadOfAFileEditedHereIsAFailureUntilItSucceeds();
    void overlappingSwapsOfTwoClientsConverge_data();
    void overlappingSwapsOfTwoClientsConverge();

private:
    struct Client
    {
        std::unique_ptr<SyncFolderFixture> folder;
        std::unique_ptr<SyncRunDriver> driver;
    };
    void addClient(Client &client, const SyncAccount &account, const QString &syncDir = QString());
    // The base tree (or the entries given) made in the client's folder, its files settled;
    // false at the first step that failed.
    static bool createBase(Client &client, const QStringList &entries = kBase);
    // Two clients of the account, the base tree made by a and synced by a, then by b; false at
    // the first step that failed.
    bool twoClientsWithBase(Client &a, Client &b, const SyncAccount &account);
    void fault(const QVariantMap &rule) { QCOMPARE(_server.admin("fault", rule).value("result").toInt(), 200); }
    // Leaves the client's download of the server's newer version of the file unfinished, the
    // way named (quit, kill, failed, refused); the client's process or engine is gone after.
    void leaveDownloadUnfinished(const QString &way, std::unique_ptr<Client> &client, DevServerProcess &server,
                                 const SyncAccount &account, const QString &file, const QString &logPath);
    // One sync cycle of the account on the folder, in a client process of its own; true when
    // it finished.
    bool runProcess(const SyncAccount &account, const QString &syncDir);
    // One cycle of each folder, both processes at once: the sync request of the second is held
    // until the first's has been taken in, so the server takes the first's first, and both
    // carry the revision they had before. True when both finished.
    bool runProcessesAtOnce(const SyncAccount &account, const QString &first, const QString &second,
                            bool bothAskFirst = false);
    // One cycle in a process of its own, during whose sync request the renames ("A from>to")
    // are made in its folder. True when it finished.
    bool runProcessWhile(const SyncAccount &account, const QString &syncDir, const QStringList &renames);

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
};

void TestSyncConvergence::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestSyncConvergence::cleanup()
{
    _server.admin("fault/clear");
    _server.printLogTailIfTestFailed();
}

void TestSyncConvergence::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

void TestSyncConvergence::addClient(Client &client, const SyncAccount &account, const QString &syncDir)
{
    client.folder = syncDir.isEmpty() ? std::make_unique<SyncFolderFixture>() : std::make_unique<SyncFolderFixture>(syncDir);
    account.signIn(*client.folder);
    client.driver = std::make_unique<SyncRunDriver>(*client.folder);
}

bool TestSyncConvergence::createBase(Client &client, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const QString path = entry.section('=', 0, 0);
        const bool made = entry.endsWith('/')
            ? client.folder->local().createFolder(entry.chopped(1))
            : client.folder->local().create(path, entry.section('=', 1).toUtf8()) && client.driver->settle(path);
        if (!made) {
            qWarning() << "the base tree's entry was not made:" << entry;
            return false;
        }
    }
    return true;
}

bool TestSyncConvergence::twoClientsWithBase(Client &a, Client &b, const SyncAccount &account)
{
    addClient(a, account);
    addClient(b, account);
    return createBase(a) && a.driver->syncOnce() && b.driver->syncOnce();
}

void TestSyncConvergence::changeReachesEveryone_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("expected");

    const struct
    {
        const char *name;
        Change change;
        QStringList expected;
    } changes[] = {
        {"create file", {[](SyncTreeModifier &m) { return m.create("new.txt", "fresh"); }, {"new.txt"}},
         kBase + QStringList{"new.txt=fresh"}},
        {"create folder tree",
         {[](SyncTreeModifier &m) { return m.create("newdir/inner/n.txt", "n"); }, {"newdir/inner/n.txt"}},
         kBase + QStringList{"newdir/", "newdir/inner/", "newdir/inner/n.txt=n"}},
        {"modify file",
         {[](SyncTreeModifier &m) { return m.write("docs/plan.txt", "plan, second version"); }, {"docs/plan.txt"}},
         QStringList{"a.txt=alpha", "docs/", "docs/plan.txt=plan, second version", "docs/sub/", "docs/sub/deep.txt=deep",
                     "pics/"}},
        {"rename file", {[](SyncTreeModifier &m) { return m.rename("a.txt", "b.txt"); }, {}},
         QStringList{"b.txt=alpha", "docs/", "docs/plan.txt=plan", "docs/sub/", "docs/sub/deep.txt=deep", "pics/"}},
        {"case-only rename", {[](SyncTreeModifier &m) { return m.rename("a.txt", "A.txt"); }, {}},
         QStringList{"A.txt=alpha", "docs/", "docs/plan.txt=plan", "docs/sub/", "docs/sub/deep.txt=deep", "pics/"}},
        {"rename folder", {[](SyncTreeModifier &m) { return m.rename("docs", "papers"); }, {}},
         QStringList{"a.txt=alpha", "papers/", "papers/plan.txt=plan", "papers/sub/", "papers/sub/deep.txt=deep",
                     "pics/"}},
        {"move file", {[](SyncTreeModifier &m) { return m.move("docs/plan.txt", "pics"); }, {}},
         QStringList{"a.txt=alpha", "docs/", "docs/sub/", "docs/sub/deep.txt=deep", "pics/", "pics/plan.txt=plan"}},
        {"move folder", {[](SyncTreeModifier &m) { return m.move("docs/sub", "pics"); }, {}},
         QStringList{"a.txt=alpha", "docs/", "docs/plan.txt=plan", "pics/", "pics/sub/", "pics/sub/deep.txt=deep"}},
        {"delete file", {[](SyncTreeModifier &m) { return m.remove("a.txt"); }, {}},
         QStringList{"docs/", "docs/plan.txt=plan", "docs/sub/", "docs/sub/deep.txt=deep", "pics/"}},
        {"delete folder", {[](SyncTreeModifier &m) { return m.remove("docs"); }, {}}, QStringList{"a.txt=alpha", "pics/"}},
    };
    const struct
    {
        Side side;
        const char *name;
    } sides[] = {{ClientA, "client A"}, {ClientB, "client B"}, {Server, "server"}};
    for (const auto &side : sides) {
        for (const auto &change : changes) {
            QTest::addRow("%s on %s", change.name, side.name) << int(side.side) << change.change << gTestTreeState(change.expected);
        }
    }
}

void TestSyncConvergence::changeReachesEveryone()
{
    QFETCH(int, side);
    QFETCH(Change, change);
    QFETCH(QStringList, expected);

    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    Client a;
    Client b;
    QVERIFY(twoClientsWithBase(a, b, account));
    QCOMPARE(remote.remoteState(), gTestTreeState(kBase));
    QCOMPARE(b.folder->localState(), gTestTreeState(kBase));

    Client &changer = side == ClientB ? b : a;
    Client &other = side == ClientB ? a : b;
    SyncTreeModifier &modifier = side == Server ? static_cast<SyncTreeModifier &>(remote) : changer.folder->local();
    QVERIFY(change.apply(modifier));
    if (side != Server) {
        for (const QString &path : change.written)
            QVERIFY(changer.driver->settle(path));
    }
    QVERIFY(changer.driver->syncOnce());
    QVERIFY(other.driver->syncOnce());

    QCOMPARE(remote.remoteState(), expected);
    QCOMPARE(a.folder->localState(), expected);
    QCOMPARE(b.folder->localState(), expected);
    QCOMPARE(a.folder->snapshotState(), expected);
    QCOMPARE(b.folder->snapshotState(), expected);
    // Nothing is left to do: another cycle on each side changes nothing.
    QVERIFY(a.driver->syncOnce());
    QVERIFY(b.driver->syncOnce());
    QCOMPARE(remote.remoteState(), expected);
    QCOMPARE(a.folder->localState(), expected);
    QCOMPARE(b.folder->localState(), expected);
}

// Known items moved into a new folder tree travel with it: once the new folders are on the
// server each goes there as a move (a move and a rename) of its own server entry, not as a
// new upload, and every side ends with the same tree, names beyond ASCII included.
void TestSyncConvergence::knownItemsMovedIntoANewFolderKeepTheirServerIds()
{
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    Client a;
    Client b;
    QVERIFY(twoClientsWithBase(a, b, account));
    const QStringList known{"a.txt", "docs/plan.txt", "docs/sub", "docs/sub/deep.txt"};
    QStringList ids;
    for (const QString &path : known)
        ids << remote.remoteId(path);
    QVERIFY(!ids.contains(QString()));

    const QString top = QString::fromUtf8("\xe6\x96\xb0");
    const QString inner = top + QString::fromUtf8("/\xc3\xa4 b");
    LocalFolderModifier &local = a.folder->local();
    QVERIFY(local.create(inner + "/n.txt", "n"));
    QVERIFY(local.move("docs/plan.txt", inner));
    QVERIFY(local.move("docs/sub", top));
    QVERIFY(local.move("a.txt", top) && local.rename(top + "/a.txt", "b.txt"));
    QVERIFY(a.driver->settle(inner + "/n.txt"));
    QVERIFY(a.driver->syncOnce());
    QVERIFY(b.driver->syncOnce());

    const QStringList expected = gTestTreeState({"docs/", "pics/", top + "/", top + "/b.txt=alpha", top + "/sub/",
                                                 top + "/sub/deep.txt=deep", inner + "/", inner + "/n.txt=n",
                                                 inner + "/plan.txt=plan"});
    QCOMPARE(remote.remoteState(), expected);
    QCOMPARE(a.folder->localState(), expected);
    QCOMPARE(b.folder->localState(), expected);
    QCOMPARE(a.folder->snapshotState(), expected);
    QCOMPARE(b.folder->snapshotState(), expected);
    const QStringList moved{top + "/b.txt", inner + "/plan.txt", top + "/sub", top + "/sub/deep.txt"};
    for (int at = 0; at < moved.size(); ++at)
        QCOMPARE(remote.remoteId(moved.at(at)), ids.at(at));
}

void TestSyncConvergence::killedClientFinishesInItsNextProcess_data()
{
    QTest::addColumn<bool>("killWhileDownloading");
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("killAfter");
    QTest::addColumn<int>("uploadBatchSize");
    const int large = 3 * 1024 * 1024;
    QTest::newRow("killed while uploading") << false << 6 << large << 150 << 2 << 0;
    QTest::newRow("killed while downloading") << true << 6 << large << 150 << 2 << 0;
    // Small files: several end within one gathered commit of their rows, an upload's server
    // id often in the same commit as its end; the kill lands between two such commits, or
    // before one.
    QTest::newRow("small files, killed while uploading") << false << 120 << 2048 << 5 << 30 << 0;
    QTest::newRow("small files, killed while downloading") << true << 120 << 2048 << 5 << 30 << 0;
    // Batches of 8: more files are handed over while the earlier ones of a batch still run;
    // the kill lands among several such hand-overs.
    QTest::newRow("small files in small batches, killed while uploading") << false << 120 << 2048 << 5 << 30 << 8;
}

// Promise: a crash in the middle — a process killed while files are on their way resumes to
// the same end as an uninterrupted run: nothing lost, nothing twice.
void TestSyncConvergence::killedClientFinishesInItsNextProcess()
{
    QFETCH(bool, killWhileDownloading);
    QFETCH(int, fileCount);
    QFETCH(int, fileSize);
    QFETCH(int, delayMs);
    QFETCH(int, killAfter);
    QFETCH(int, uploadBatchSize);
    // A server of its own: the shared one's item ids have grown into the range where the
    // devserver's file ids meet its folder ids.
    DevServerProcess server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    gAppSetServerHost(server.host());
    const auto restoreHost = qScopeGuard([this] { gAppSetServerHost(_server.host()); });
    const SyncAccount account = SyncAccount::create(server);
    ServerFolderModifier remote(server, account.userId);
    const auto contentOf = [fileSize](int i) -> QByteArray {
        return QByteArray::number(i) + QByteArray(fileSize + i, char('a' + i % 26));
    };
    QStringList files;
    for (int i = 0; i < fileCount; ++i)
        files << QStringLiteral("batch%1/f%2.bin").arg(i % 2).arg(i);

    QTemporaryDir killedDir;
    const QString syncDir = killedDir.filePath("sync");
    {
        // The killed client's folder and database are made here first.
        Client seed;
        addClient(seed, account, syncDir);
        QVERIFY(seed.folder->isValid());
        for (int i = 0; i < files.size(); ++i) {
            if (killWhileDownloading) {
                QVERIFY(remote.create(files.at(i), contentOf(i)));
            } else {
                QVERIFY(seed.folder->local().create(files.at(i), contentOf(i)));
                QVERIFY(seed.driver->settle(files.at(i)));
            }
        }
    }

    // Blocks move slowly, so the kill lands while files are on their way.
    const QString route = killWhileDownloading ? "/fcommon/*" : "/fcommon/upload/*";
    QCOMPARE(server.admin("fault", {{"path", QString("/pda/" + account.userId + route)}, {"delay_ms", delayMs}})
                 .value("result")
                 .toInt(),
             200);
    {
        DyingChildProcess driver;
        QVERIFY(startSyncDriver(driver, server, account, syncDir, killedDir.filePath("driver.log"), uploadBatchSize));
        const auto doneCount = [&] {
            return killWhileDownloading ? gTestLocalTreeState(syncDir).filter(".bin").size()
                                       : remote.remoteState().filter(".bin").size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(doneCount() >= killAfter, 90000);
        QVERIFY(doneCount() < files.size());
        driver.kill();
        QVERIFY(driver.waitForFinished());
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
    }
    QCOMPARE(server.admin("fault/clear").value("result").toInt(), 200);

    // The next process of the same client finishes; a second client sees the same.
    Client again;
    addClient(again, account, syncDir);
    QVERIFY(again.driver->syncOnce());
    if (again.folder->localState() != remote.remoteState())
        QVERIFY(again.driver->syncOnce());
    QCOMPARE(again.folder->localState().filter(".bin").size(), files.size());
    QCOMPARE(again.folder->localState(), remote.remoteState());
    QCOMPARE(again.folder->snapshotState(), remote.remoteState());
    QVERIFY(gTestLocalTreeState(syncDir + "/.vek/cache").isEmpty());

    Client other;
    addClient(other, account);
    QVERIFY(other.driver->syncOnce());
    QCOMPARE(other.folder->localState(), remote.remoteState());
}

void TestSyncConvergence::interruptedFolderLookupIsAskedAgain_data()
{
    QTest::addColumn<QString>("interruption");
    QTest::newRow("paused") << "pause";
    QTest::newRow("logged out") << "logout";
    QTest::newRow("killed") << "kill";
}

// Promise: unknown taken as deleted — a folder lookup cut short by a pause, a logout or a
// kill keeps the revision of the change set that named the folder, so the next run asks
// for that change set again and brings the folder's content.
void TestSyncConvergence::interruptedFolderLookupIsAskedAgain()
{
    QFETCH(QString, interruption);
    DevServerProcess server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    gAppSetServerHost(server.host());
    const auto restoreHost = qScopeGuard([this] { gAppSetServerHost(_server.host()); });
    const SyncAccount account = SyncAccount::create(server);
    ServerFolderModifier remote(server, account.userId);
    QVERIFY(remote.create("srv/inner/x.txt", "deep"));
    QVERIFY(remote.create("srv/y.txt", "why"));

    // The reply names only the folder, whose content the client looks up; the server holds
    // that lookup back until the client has gone.
    const QVariantMap folder{{"remote_id", remote.remoteId("srv")}, {"parent_remote_id", account.syncDiskId},
                             {"name", "srv"}, {"created_timestamp", "2024-05-01T10:00:00"}};
    const QVariantMap syncInfo{{"change_set", QVariantList{QVariantMap{{"sync_action", "add"}, {"sync_type", "folder"},
                                                                       {"sync_action_type", true}, {"folder", folder}}}},
                               {"revision", remote.revision()}};
    const QString userPath = "/pda/" + account.userId;
    const QVariantMap reply{{"path", QString(userPath + "/sync")}, {"result", 200},
                            {"fields", QVariantMap{{"sync_info", syncInfo}}}, {"times", 1}};
    const QVariantMap heldLookup{{"path", QString(userPath + "/folder/*")}, {"delay_ms", 60000}, {"times", 1}};
    for (const QVariantMap &rule : {reply, heldLookup})
        QCOMPARE(server.admin("fault", rule).value("result").toInt(), 200);
    QVERIFY(server.resetRequestCounts());
    const auto lookupAsked = [&server] { return server.requestCount("GET /pda/{uid}/folder/{id}") > 0; };

    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    Client client;
    if (interruption == "kill") {
        DyingChildProcess driver;
        QVERIFY(startSyncDriver(driver, server, account, syncDir, dir.filePath("driver.log")));
        QTRY_VERIFY_WITH_TIMEOUT(lookupAsked(), 60000);
        driver.kill();
        QVERIFY(driver.waitForFinished());
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
        addClient(client, account, syncDir);
    } else {
        addClient(client, account, syncDir);
        client.driver->engine().triggerTimeout();
        QTRY_VERIFY_WITH_TIMEOUT(lookupAsked(), 60000);
        if (interruption == "pause") {
            client.driver->engine().stopSyncing(true);
            QCOMPARE(client.driver->engine().currentState(), SyncEngine::Paused);
        } else {
            // A logout ends the login's engine in the middle of its run; the next login makes another.
            client.driver.reset();
            client.driver = std::make_unique<SyncRunDriver>(*client.folder);
        }
    }
    QVERIFY(QFileInfo(client.folder->localPath("srv")).isDir());
    QCOMPARE(server.admin("fault/clear").value("result").toInt(), 200);

    QVERIFY(client.driver->syncOnce());
    QCOMPARE(client.folder->localState(), remote.remoteState());
    QCOMPARE(client.folder->snapshotState(), remote.remoteState());
    QCOMPARE(remote.remoteState().filter(".txt").size(), 2);
}

void TestSyncConvergence::lostDatabaseComparesTheWholeDisk_data()
{
    QTest::addColumn<bool>("removed");
    QTest::newRow("database emptied") << false;
    QTest::newRow("database made anew") << true;
}

// The revision belongs to the snapshot it describes: a client whose database was lost
// while it was stopped starts from revision 0 whatever its options say, so a file deleted
// locally meanwhile comes back, and nothing is deleted on either side.
void TestSyncConvergence::lostDatabaseComparesTheWholeDisk()
{
    QFETCH(bool, removed);
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    {
        Client first;
        addClient(first, account, syncDir);
        QVERIFY(createBase(first));
        QVERIFY(first.driver->syncOnce());
        QCOMPARE(remote.remoteState(), gTestTreeState(kBase));
    }

    // While the client is stopped (its last objects, and their database connections, gone
    // as with its process).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(QFile::remove(syncDir + "/a.txt"));
    const QString database = syncDir + "/.vek/vek.db";
    for (const QString &journal : {database + "-wal", database + "-shm"})
        QFile::remove(journal);
    if (removed)
        QVERIFY(QFile::remove(database));
    else
        QVERIFY(QFile(database).resize(0));

    Client again;
    addClient(again, account, syncDir);
    QVERIFY(again.driver->syncOnce());
    QCOMPARE(remote.remoteState(), gTestTreeState(kBase));
    QCOMPARE(again.folder->localState(), gTestTreeState(kBase));
    // And it stays so.
    QVERIFY(again.driver->syncOnce());
    QCOMPARE(remote.remoteState(), gTestTreeState(kBase));
    QCOMPARE(again.folder->localState(), gTestTreeState(kBase));
}

void TestSyncConvergence::editIsSyncedOnlyOnceTheServerHasIt_data()
{
    QTest::addColumn<int>("disturbance");
    QTest::newRow("paused while the completing question is out") << int(PausedWhileCompleting);
    QTest::newRow("killed while the completing question is out") << int(KilledWhileCompleting);
    QTest::newRow("killed while the server completes it") << int(KilledAsTheServerCompletes);
    QTest::newRow("changed while the completing question is out") << int(ChangedWhileCompleting);
    QTest::newRow("changed while its blocks are out") << int(ChangedWhileSending);
}

// Promise: a crash in the middle — the snapshot takes an edit's new version only from the
// server's answer that the file is complete, with the size, time and checksum that were
// hashed and sent; until then it keeps the version the server holds, and the next run sends
// the edit (no conflict with itself, nothing lost when the file changed meanwhile).
void TestSyncConvergence::editIsSyncedOnlyOnceTheServerHasIt()
{
    QFETCH(int, disturbance);
    const bool killed = disturbance == KilledWhileCompleting || disturbance == KilledAsTheServerCompletes;
    const bool changed = disturbance == ChangedWhileCompleting || disturbance == ChangedWhileSending;
    // A server of its own: a held question keeps one of its threads until it stops.
    DevServerProcess server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    gAppSetServerHost(server.host());
    const auto restoreHost = qScopeGuard([this] { gAppSetServerHost(_server.host()); });
    const SyncAccount account = SyncAccount::create(server);
    ServerFolderModifier remote(server, account.userId);
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    const QString name = "doc.bin";
    const QString itemPath = "\\doc.bin";
    const QString localPath = syncDir + "/" + name;
    // Three blocks each: the last is read only once the first answers are back.
    const QByteArray synced(5 * 1024 * 1024 + 1, 'a');
    const QByteArray edit(5 * 1024 * 1024 + 2, 'b');
    const QByteArray later(edit.size(), 'c'); // the same size: blocks of both would fit together

    auto client = std::make_unique<Client>();
    addClient(*client, account, syncDir);
    const QString databasePath = client->folder->databasePath();
    QVERIFY(client->folder->local().create(name, synced));
    QVERIFY(client->driver->settle(name));
    QVERIFY(client->driver->syncOnce());
    const QString before = contentFacts(1, synced, writeTime(localPath));
    QCOMPARE(rowFacts(databasePath, itemPath), before);

    QVERIFY(client->folder->local().write(name, edit));
    QVERIFY(client->driver->settle(name));
    const quint32 editTime = writeTime(localPath);
    const QString rid = remote.remoteId(name);
    QVERIFY(!rid.isEmpty());
    const QString userPath = "/pda/" + account.userId;
    QVERIFY(server.resetRequestCounts());
    const QVariantMap slowBlocks{{"path", QString(userPath + "/fcommon/upload/*")}, {"method", "POST"}, {"delay_ms", 500}};
    QCOMPARE(server.admin("fault", slowBlocks).value("result").toInt(), 200);

    DyingChildProcess driver;
    int from = 0;
    if (killed) {
        // The client of this folder is the driver process now.
        client.reset();
        QVERIFY(startSyncDriver(driver, server, account, syncDir, dir.filePath("driver.log")));
    } else {
        from = client->driver->reports().size();
        // No folder watcher recorded the edit: this cycle walks the whole folder.
        client->driver->engine().setFilterChanged(true);
        client->driver->engine().triggerTimeout();
    }
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount("POST /pda/{uid}/fcommon/upload/{upload}/{n}") >= 1, 60000);
    if (disturbance == ChangedWhileSending) {
        QVERIFY(client->folder->local().write(name, later));
        QVERIFY(client->driver->settle(name));
    } else {
        // The completing question reaches the server, which answers it late; forced, it
        // never completes the file.
        const bool completes = disturbance == KilledAsTheServerCompletes || disturbance == ChangedWhileCompleting;
        QVariantMap held{{"path", QString(userPath + "/fcommon/" + rid + "/get_super_file_blocks")},
                         {"method", "GET"},
                         {"delay_ms", completes ? 1500 : 60000},
                         {"times", 1}};
        if (!completes)
            held.insert("result", 5000);
        QCOMPARE(server.admin("fault", held).value("result").toInt(), 200);
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks"), 2, 60000);
    }
    if (disturbance == PausedWhileCompleting) {
        client->driver->engine().stopSyncing(true);
    } else if (killed) {
        driver.kill();
        QVERIFY(driver.waitForFinished());
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
    } else if (disturbance == ChangedWhileCompleting) {
        QVERIFY(client->folder->local().write(name, later));
        QVERIFY(client->driver->settle(name));
    }
    if (!killed && disturbance != PausedWhileCompleting)
        QVERIFY(client->driver->waitForEnd(from));
    if (disturbance == KilledAsTheServerCompletes)
        QTRY_COMPARE_WITH_TIMEOUT(remote.remoteState(), gTestTreeState({name + "=" + QString::fromLatin1(edit)}), 30000);

    // Completed: what was hashed and sent, whatever the file holds now. Otherwise the
    // version the server held before.
    QCOMPARE(rowFacts(databasePath, itemPath),
             disturbance == ChangedWhileCompleting ? contentFacts(2, edit, editTime) : before);

    QCOMPARE(server.admin("fault/clear").value("result").toInt(), 200);
    if (killed) {
        client = std::make_unique<Client>();
        addClient(*client, account, syncDir);
    }
    QVERIFY(client->driver->syncOnce());
    const QStringList expected = gTestTreeState({name + "=" + QString::fromLatin1(changed ? later : edit)});
    QCOMPARE(client->folder->localState(), expected);
    QCOMPARE(remote.remoteState(), expected);
    QCOMPARE(client->folder->snapshotState(), expected);
    QCOMPARE(rowFacts(databasePath, itemPath),
             contentFacts(disturbance == ChangedWhileCompleting ? 3 : 2, changed ? later : edit, writeTime(localPath)));
}

void TestSyncConvergence::downloadPlacedButNotRecordedIsTakenUpLater_data()
{
    // Whether the download is an update of a synced file, the step the process dies at (the
    // placement's second name, or the rename that replaces the old file or stands in for the
    // second name, or the removal of the staging name, which comes before the commit of the
    // rows too; onto another file system the flush of the copy made beside the target, the
    // moment before its rename into place, or that rename), whether the file system refuses hard links, whether the server gets
    // another version before the next process starts, and whether the file's folder is a
    // mount of another file system inside the sync folder.
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("noHardLinks");
    QTest::addColumn<bool>("editedAgain");
    QTest::addColumn<bool>("otherFileSystem");
    for (const bool editedAgain : {false, true}) {
        const char *again = editedAgain ? ", edited again on the server" : "";
        QTest::addRow("new file, after the second name%s", again) << false << "link" << false << editedAgain << false;
        QTest::addRow("new file, after the rename (no hard links)%s", again)
            << false << "rename" << true << editedAgain << false;
        QTest::addRow("new file, before the staging name goes%s", again)
            << false << "unlink" << false << editedAgain << false;
        QTest::addRow("update, after the rename over the old file%s", again)
            << true << "rename" << false << editedAgain << false;
        QTest::addRow("update on another file system, inside the copy%s", again)
            << true << "flush" << false << editedAgain << true;
        QTest::addRow("update on another file system, before the copy's rename%s", again)
            << true << "before-rename" << false << editedAgain << true;
        QTest::addRow("update on another file system, after the copy's rename%s", again)
            << true << "rename" << false << editedAgain << true;
    }
}

// Promise: a crash in the middle — a download put in place by a process killed before the
// rows that record it were committed is the server's version, not a new local file: the next
// process (started once the placed file has settled) records it and fetches any newer
// version, with no upload and no conflict. Onto another file system, what a kill left of the
// copy made beside the target is neither taken for a file of the user's nor left behind.
void TestSyncConvergence::downloadPlacedButNotRecordedIsTakenUpLater()
{
    QFETCH(bool, update);
    QFETCH(QString, step);
    QFETCH(bool, noHardLinks);
    QFETCH(bool, editedAgain);
    QFETCH(bool, otherFileSystem);
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    const QString folder = otherFileSystem ? "other-disk" : QString();
    const QString file = otherFileSystem ? QString(folder + "/doc.txt") : QString("doc.txt");
    const QStringList folders = otherFileSystem ? QStringList{folder + "/"} : QStringList();
    const QByteArray first = "the first version";
    const QByteArray second = "the second version, a little longer";
    const QByteArray third = "the third";
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    std::unique_ptr<TmpfsMount> mount;
    {
        Client seed;
        addClient(seed, account, syncDir);
        QVERIFY(seed.folder->isValid());
        if (otherFileSystem) {
            // The folder is a mount point from the start: the sync knows it as it is.
            QVERIFY(QDir().mkpath(syncDir + "/" + folder));
            mount = std::make_unique<TmpfsMount>(syncDir + "/" + folder, 8 << 20);
            if (!mount->isMounted())
                QSKIP(qPrintable(mount->reason()));
            QVERIFY(seed.driver->syncOnce());
        }
        if (update)
            QVERIFY(remote.create(file, first));
        QVERIFY(seed.driver->syncOnce());
    }
    QVERIFY(update ? remote.write(file, second) : remote.create(file, second));

    const QString placed = syncDir + "/" + file;
    {
        DyingChildProcess driver;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", VEK_KILL_SHIM);
        // The step is the staging file's, or that of the copy made beside the target.
        environment.insert("VEK_KILL_MARKER", otherFileSystem ? QString("/" + folder + "/") : QString("/.vek/cache/sync-down-"));
        environment.insert("VEK_KILL_AFTER", step);
        if (noHardLinks)
            environment.insert("VEK_REFUSE_LINK", "1");
        driver.setProcessEnvironment(environment);
        QVERIFY(startSyncDriver(driver, _server, account, syncDir, dir.filePath("driver.log")));
        QVERIFY(driver.waitForFinished(120000));
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
    }
    // Killed before the copy took the name, the process left the file to be placed by the next one.
    if (step == "flush" || step == "before-rename") {
        QFile old(placed);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), first);
    } else {
        QCOMPARE(gTestLocalTreeState(syncDir), gTestTreeState(folders + QStringList{file + "=" + second}));
    }
    if (editedAgain)
        QVERIFY(remote.write(file, third));
    // The next process walks the folder once the placed file counts as settled.
    QTRY_VERIFY_WITH_TIMEOUT(hasSettled(placed), 10000);
    QVERIFY(_server.resetRequestCounts());

    Client again;
    addClient(again, account, syncDir);
    QVERIFY(again.driver->syncOnce());
    const QStringList expected = gTestTreeState(folders + QStringList{file + "=" + (editedAgain ? third : second)});
    QCOMPARE(remote.remoteState(), expected);
    QCOMPARE(again.folder->localState(), expected);
    QCOMPARE(again.folder->snapshotState(), expected);
    const QString uploadQuestion = "GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks";
    QCOMPARE(_server.requestCount(uploadQuestion), 0);
    UserDatabase database(again.folder->databasePath());
    QCOMPARE(database.findFileSyncLogList(FileSyncLog::ConflictA | FileSyncLog::ConflictB | FileSyncLog::ConflictC)
                 .size(),
             0);
    QVERIFY(gTestLocalTreeState(syncDir + "/.vek/cache").isEmpty());
    // And nothing is left to do.
    QVERIFY(again.driver->syncOnce());
    QCOMPARE(again.folder->localState(), expected);
    QCOMPARE(remote.remoteState(), expected);
    QCOMPARE(_server.requestCount(uploadQuestion), 0);
}

void TestSyncConvergence::localDeleteRemovesOnlyWhatTheClientSaw_data()
{
    // What the user deletes while the client is not running, what a colleague does on the
    // server meanwhile, what every side holds after the next start, the server item that
    // must still be the one it was (not a copy, not in the recycle bin), and whether the sync
    // log says the delete was not sent whole.
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<Change>("serverChange");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("sameItem");
    QTest::addColumn<bool>("logged");
    const Change nothing{[](SyncTreeModifier &) { return true; }, {}};
    const QStringList withoutA{"docs/", "docs/plan.txt=plan", "docs/sub/", "docs/sub/deep.txt=deep", "pics/"};
    QTest::newRow("file, server unchanged") << "a.txt" << nothing << gTestTreeState(withoutA) << QString() << false;
    QTest::newRow("file, edited on the server")
        << "a.txt" << Change{[](SyncTreeModifier &m) { return m.write("a.txt", "alpha, second version"); }, {}}
        << gTestTreeState(withoutA + QStringList{"a.txt=alpha, second version"}) << "a.txt" << true;
    QTest::newRow("folder, server unchanged") << "docs" << nothing << gTestTreeState({"a.txt=alpha", "pics/"})
                                              << QString() << false;
    QTest::newRow("folder, a file in it edited on the server")
        << "docs"
        << Change{[](SyncTreeModifier &m) { return m.write("docs/sub/deep.txt", "deep, second version"); }, {}}
        << gTestTreeState({"a.txt=alpha", "docs/", "docs/sub/", "docs/sub/deep.txt=deep, second version", "pics/"})
        << "docs/sub/deep.txt" << true;
    QTest::newRow("folder, a file added to it on the server")
        << "docs" << Change{[](SyncTreeModifier &m) { return m.create("docs/new.txt", "new"); }, {}}
        << gTestTreeState({"a.txt=alpha", "docs/", "docs/new.txt=new", "pics/"}) << "docs" << true;
}

// A local delete removes on the server only what this client has seen: a file deleted while
// the client was not running, of which a colleague saved a newer version meanwhile, stays on
// the server and comes down again, with a line in the sync log; a deleted folder loses only
// the content this client had seen. Without changes on the server the delete goes as ever.
void TestSyncConvergence::localDeleteRemovesOnlyWhatTheClientSaw()
{
    QFETCH(QString, deleted);
    QFETCH(Change, serverChange);
    QFETCH(QStringList, expected);
    QFETCH(QString, sameItem);
    QFETCH(bool, logged);
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    {
        Client first;
        addClient(first, account, syncDir);
        QVERIFY(createBase(first));
        QVERIFY(first.driver->syncOnce());
        QCOMPARE(remote.remoteState(), gTestTreeState(kBase));
    }

    // While the client is stopped (its last objects gone, as with its process).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QString local = syncDir + "/" + deleted;
    QVERIFY(QFileInfo(local).isDir() ? QDir(local).removeRecursively() : QFile::remove(local));
    QVERIFY(serverChange.apply(remote));
    const QString sameId = sameItem.isEmpty() ? QString() : remote.remoteId(sameItem);

    Client again;
    addClient(again, account, syncDir);
    QVERIFY(again.driver->syncOnce());
    QCOMPARE(remote.remoteState(), expected);
    QCOMPARE(again.folder->localState(), expected);
    QCOMPARE(again.folder->snapshotState(), expected);
    if (!sameItem.isEmpty())
        QCOMPARE(remote.remoteId(sameItem), sameId);
    int notices = 0;
    {
        UserDatabase database(again.folder->databasePath());
        for (const FileSyncLog &log : database.findFileSyncLogList(SyncLogFailures))
            notices += log.item_path == "\\" + deleted && log.flag == FileSyncLog::Removed ? 1 : 0;
    }
    QCOMPARE(notices, logged ? 1 : 0);
    // And it stays so.
    QVERIFY(again.driver->syncOnce());
    QCOMPARE(remote.remoteState(), expected);
    QCOMPARE(again.folder->localState(), expected);
}

void TestSyncConvergence::deleteTakesNothingFoundElsewhere_data()
{
    // What the user moves out of docs before deleting docs, while the client is not running
    // (path, and the folder it goes to; "new" is made for it), what the server holds in docs
    // that this client has not seen, and what every side holds after the next start. The
    // moved item (from, to) must still be the server's item it was, not a copy.
    QTest::addColumn<QString>("moved");
    QTest::addColumn<QString>("movedTo");
    QTest::addColumn<QString>("unseen");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("sameFrom");
    QTest::addColumn<QString>("sameTo");
    const struct
    {
        const char *name;
        QString path;
        QString to;
        QStringList there;
    } moves[] = {
        {"file moved out", "docs/plan.txt", "pics", {"pics/plan.txt=plan"}},
        {"folder moved out", "docs/sub", "pics", {"pics/sub/", "pics/sub/deep.txt=deep"}},
        {"file moved into a new folder", "docs/plan.txt", "new", {"new/", "new/plan.txt=plan"}},
    };
    for (const auto &move : moves) {
        for (const char *unseen : {"nothing", "a colleague's new file", "a download owed"}) {
            QStringList expected = QStringList{"a.txt=alpha", "pics/"} + move.there;
            if (QString(unseen) != "nothing")
                expected << "docs/" << "docs/new.txt=new";
            QTest::addRow("%s, %s unseen in docs", move.name, unseen)
                << move.path << move.to << QString(unseen) << gTestTreeState(expected) << move.path
                << move.to + "/" + move.path.section('/', -1);
        }
    }
    QTest::newRow("nothing moved, a colleague moved a.txt into docs")
        << QString() << QString() << "a.txt moved in" << gTestTreeState({"docs/", "docs/a.txt=alpha", "pics/"})
        << "a.txt" << "docs/a.txt";
}

// Promise: a delete removes only what the user deleted. An item the same walk found elsewhere
// in the sync folder was moved, not deleted with its old folder, whether the folder's delete
// goes whole or in part (the server holding content there this client has not seen); an item
// a colleague moved into the folder on the server is content this client has not seen.
void TestSyncConvergence::deleteTakesNothingFoundElsewhere()
{
    QFETCH(QString, moved);
    QFETCH(QString, movedTo);
    QFETCH(QString, unseen);
    QFETCH(QStringList, expected);
    QFETCH(QString, sameFrom);
    QFETCH(QString, sameTo);
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    {
        Client first;
        addClient(first, account, syncDir);
        QVERIFY(createBase(first));
        QVERIFY(first.driver->syncOnce());
        if (unseen == "a download owed") {
            QVERIFY(remote.create("docs/new.txt", "new"));
            const QString rid = remote.remoteId("docs/new.txt");
            fault(QVariantMap{{"path", QString("/pda/" + account.userId + "/fcommon/" + rid + "/get_download_info")},
                              {"method", "GET"},
                              {"result", 500}});
            first.driver->syncOnce();
            QCOMPARE(_server.admin("fault/clear").value("result").toInt(), 200);
            QVERIFY(!QFileInfo::exists(syncDir + "/docs/new.txt"));
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QString sameId = remote.remoteId(sameFrom);
    QVERIFY(!sameId.isEmpty());

    // While the client is stopped.
    if (!moved.isEmpty()) {
        QVERIFY(QDir(syncDir).mkpath(movedTo));
        QVERIFY(QDir().rename(syncDir + "/" + moved, syncDir + "/" + movedTo + "/" + moved.section('/', -1)));
    }
    QVERIFY(QDir(syncDir + "/docs").removeRecursively());
    if (unseen == "a colleague's new file")
        QVERIFY(remote.create("docs/new.txt", "new"));
    else if (unseen == "a.txt moved in")
        QVERIFY(remote.move("a.txt", "docs"));

    Client again;
    addClient(again, account, syncDir);
    for (int run = 0; run < 2; ++run) {
        QVERIFY(again.driver->syncOnce());
        QCOMPARE(remote.remoteState(), expected);
        QCOMPARE(again.folder->localState(), expected);
        QCOMPARE(again.folder->snapshotState(), expected);
        QCOMPARE(remote.remoteId(sameTo), sameId);
    }
}

void TestSyncConvergence::moveOntoATakenNameReplacesIt_data()
{
    // What the user moves with rename(2) while the client is not running (from), onto the name
    // of a synced item it replaces (to: a file, or an empty folder), what the server's recycle
    // bin holds after, and the items ("before>after") that must still be the server's items
    // they were, at their new place.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("bin");
    QTest::addColumn<QStringList>("sameItems");
    QTest::newRow("file renamed onto a file of its folder")
        << "b.txt" << "a.txt" << QStringList{"/|a.txt"} << QStringList{"b.txt>a.txt"};
    // The replaced file's server entry takes the content of the one moved onto its place.
    QTest::newRow("file moved onto a file of its name")
        << "pics/a.txt" << "a.txt" << QStringList{"/pics|a.txt"} << QStringList{"a.txt>a.txt"};
    QTest::newRow("file moved onto a file of another name")
        << "pics/b.txt" << "a.txt" << QStringList{"/|a.txt"} << QStringList{"pics/b.txt>a.txt"};
    QTest::newRow("folder renamed onto an empty folder of another folder")
        << "pics" << "docs/empty" << QStringList{"/docs|empty"}
        << QStringList{"pics>docs/empty", "pics/a.txt>docs/empty/a.txt", "pics/b.txt>docs/empty/b.txt"};
    QTest::newRow("folder renamed onto an empty folder of its folder")
        << "pics" << "empty" << QStringList{"/|empty"}
        << QStringList{"pics>empty", "pics/a.txt>empty/a.txt", "pics/b.txt>empty/b.txt"};
}

// Promise: a move that converges — an item moved onto a taken name (a plain mv or rename(2),
// which replace a file or an empty folder) ends at its new place once, on both sides: the
// item it replaced goes to the server's recycle bin, the old place is empty, a folder keeps
// its files, and no later run sends the change again.
void TestSyncConvergence::moveOntoATakenNameReplacesIt()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, bin);
    QFETCH(QStringList, sameItems);
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    {
        Client first;
        addClient(first, account, syncDir);
        QVERIFY(createBase(first, kTakenNames));
        QVERIFY(first.driver->syncOnce());
        QCOMPARE(remote.remoteState(), gTestTreeState(kTakenNames));
    }
    QHash<QString, QString> ids;
    for (const QString &same : qAsConst(sameItems))
        ids.insert(same, remote.remoteId(same.section('>', 0, 0)));

    // While the client is stopped (its last objects gone, as with its process).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(std::rename(QFile::encodeName(syncDir + "/" + from).constData(),
                         QFile::encodeName(syncDir + "/" + to).constData()),
             0);

    const QStringList expected = gTestTreeState(afterMoveOnto(kTakenNames, from, to));
    for (int run = 1; run <= 3; ++run) {
        Client again;
        addClient(again, account, syncDir);
        QVERIFY(_server.resetRequestCounts());
        QVERIFY(again.driver->syncOnce());
        QCOMPARE(remote.remoteState(), expected);
        QCOMPARE(again.folder->localState(), expected);
        QCOMPARE(again.folder->snapshotState(), expected);
        QCOMPARE(account.recycleBin(_server), bin);
        for (const QString &same : qAsConst(sameItems))
            QCOMPARE(remote.remoteId(same.section('>', 1)), ids.value(same));
        if (run > 1) {
            // Nothing left to send: one sync request (no deletion to ask about) and no transfer.
            const QVariantMap counts = _server.requestCounts();
            QCOMPARE(counts.value("PUT /pda/{uid}/sync").toInt(), 1);
            QCOMPARE(counts.keys().filter("/fcommon/"), QStringList());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void TestSyncConvergence::cycleOfRenamesReachesTheServerAsMade_data()
{
    // The synced tree, the renames and moves the user makes while the client is stopped
    // ("from>to", in their order, "t" the user's own temporary name), what every side holds
    // after, and the file then edited; killed: the client's first run dies while the server
    // takes its sync request in.
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<QStringList>("renames");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<bool>("killed");
    const struct
    {
        const char *name;
        QStringList base;
        QStringList renames;
        QStringList expected;
        QString edited;
    } cycles[] = {
        {"two files swapped, names apart in letter case only", {"q.txt=lower", "Q.txt=upper"},
         {"q.txt>t", "Q.txt>q.txt", "t>Q.txt"}, {"q.txt=upper", "Q.txt=lower"}, "Q.txt"},
        {"two files swapped", {"a.txt=alpha", "b.txt=beta"}, {"a.txt>t", "b.txt>a.txt", "t>b.txt"},
         {"a.txt=beta", "b.txt=alpha"}, "a.txt"},
        {"cycle of three", {"a.txt=alpha", "b.txt=beta", "c.txt=gamma"},
         {"a.txt>t", "c.txt>a.txt", "b.txt>c.txt", "t>b.txt"}, {"a.txt=gamma", "b.txt=alpha", "c.txt=beta"}, "b.txt"},
        {"two files of one name swapped between folders", {"x/", "x/a.txt=ex", "y/", "y/a.txt=why"},
         {"x/a.txt>t", "y/a.txt>x/a.txt", "t>y/a.txt"}, {"x/", "x/a.txt=why", "y/", "y/a.txt=ex"}, "y/a.txt"},
        {"two folders swapped",
         {"x/", "x/a.txt=ex", "x/only-x.txt=only ex", "y/", "y/a.txt=why", "y/sub/", "y/sub/deep.txt=deep"},
         {"x>t", "y>x", "t>y"},
         {"x/", "x/a.txt=why", "x/sub/", "x/sub/deep.txt=deep", "y/", "y/a.txt=ex", "y/only-x.txt=only ex"},
         "x/sub/deep.txt"},
    };
    for (const auto &cycle : cycles) {
        QTest::addRow("%s", cycle.name) << cycle.base << cycle.renames << cycle.expected << cycle.edited << false;
        QTest::addRow("%s, killed as the server takes it", cycle.name)
            << cycle.base << cycle.renames << cycle.expected << cycle.edited << true;
    }
}

// Promise: a move that converges — renames that take each other's places within one walk
// (a swap, a cycle) reach the server as the moves the user made, each item keeping its server
// entry and its content staying with its name; a client killed while the server takes them
// in finishes in its next process, and leaves no temporary name behind. A colleague's client
// carries them out as moves of its own items (no folder merged, no numbered copy); a later edit
// goes to the entry of the file that now bears the name.
void TestSyncConvergence::cycleOfRenamesReachesTheServerAsMade()
{
    QFETCH(QStringList, base);
    QFETCH(QStringList, renames);
    QFETCH(QStringList, expected);
    QFETCH(QString, edited);
    QFETCH(bool, killed);
    // A server of its own: the shared one's item ids have grown into the range where the
    // devserver's file ids meet its folder ids.
    DevServerProcess server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    gAppSetServerHost(server.host());
    const auto restoreHost = qScopeGuard([this] { gAppSetServerHost(_server.host()); });
    const SyncAccount account = SyncAccount::create(server);
    ServerFolderModifier remote(server, account.userId);
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    Client colleague;
    addClient(colleague, account);
    {
        Client first;
        addClient(first, account, syncDir);
        for (const QString &entry : base) {
            const QString path = entry.section('=', 0, 0);
            QVERIFY(entry.endsWith('/') ? first.folder->local().createFolder(entry.chopped(1))
                                        : first.folder->local().create(path, entry.section('=', 1).toUtf8())
                                              && first.driver->settle(path));
        }
        QVERIFY(first.driver->syncOnce());
        QCOMPARE(remote.remoteState(), gTestTreeState(base));
    }
    QVERIFY(colleague.driver->syncOnce());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The server entry each item of the tree is.
    QMap<QString, QString> idAfterRenames;
    for (const QString &entry : base) {
        QString path = entry.section('=', 0, 0);
        if (path.endsWith('/'))
            path.chop(1);
        idAfterRenames.insert(pathAfterRenames(path, renames), remote.remoteId(path));
    }
    QVERIFY(!idAfterRenames.values().contains(QString()));

    // While the client is stopped.
    for (const QString &rename : renames)
        QVERIFY(QDir().rename(syncDir + "/" + rename.section('>', 0, 0), syncDir + "/" + rename.section('>', 1)));

    const QStringList expectedState = gTestTreeState(expected);
    if (killed) {
        QVERIFY(server.resetRequestCounts());
        QCOMPARE(server.admin("fault", {{"path", QString("/pda/" + account.userId + "/sync")},
                                        {"method", "PUT"},
                                        {"delay_ms", 1500},
                                        {"times", 1}})
                     .value("result")
                     .toInt(),
                 200);
        // The newest rule goes first: the question for the server's changes passes, the swap waits.
        QCOMPARE(server.admin("fault", {{"path", QString("/pda/" + account.userId + "/sync")},
                                        {"method", "PUT"},
                                        {"delay_ms", 1},
                                        {"times", 1}})
                     .value("result")
                     .toInt(),
                 200);
        DyingChildProcess driver;
        QVERIFY(startSyncDriver(driver, server, account, syncDir, dir.filePath("driver.log")));
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount("PUT /pda/{uid}/sync") >= 2, 60000);
        driver.kill();
        QVERIFY(driver.waitForFinished());
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
        // The server takes the request in once it is let go, with nobody left to read the answer.
        QTRY_COMPARE_WITH_TIMEOUT(remote.remoteState(), expectedState, 30000);
    }

    QVERIFY(server.resetRequestCounts());
    Client again;
    addClient(again, account, syncDir);
    for (int run = 0; run < 3; ++run) {
        QVERIFY(again.driver->syncOnce());
        QCOMPARE(remote.remoteState(), expectedState);
        QCOMPARE(again.folder->localState(), expectedState);
        QCOMPARE(again.folder->snapshotState(), expectedState);
    }
    QCOMPARE(account.recycleBin(server), QStringList());
    for (auto item = idAfterRenames.cbegin(); item != idAfterRenames.cend(); ++item)
        QCOMPARE(remote.remoteId(item.key()), item.value());
    // Only sync requests, and only the first run's carried changes, once: no content went up
    // or down. It asked for the server's changes first (a swap goes as the server holds its
    // items), with no change of its own.
    const QStringList routes = server.requestCounts().keys();
    QCOMPARE(routes.filter("/fcommon/"), QStringList());
    const QStringList syncRequests = server.requestQueries("PUT /pda/{uid}/sync");
    QCOMPARE(syncRequests.size(), 4);
    QVERIFY(syncRequests.first().contains("body.change_set=[]"));
    QVERIFY(!syncRequests.at(1).contains("body.change_set=[]"));
    for (const QString &request : syncRequests.mid(2))
        QVERIFY2(request.contains("body.change_set=[]"), qPrintable(request));
    for (int run = 0; run < 2; ++run) {
        QVERIFY(colleague.driver->syncOnce());
        QCOMPARE(colleague.folder->localState(), expectedState);
        QCOMPARE(colleague.folder->snapshotState(), expectedState);
    }

    // An edit goes to the entry of the file that bears the name now.
    QVERIFY(again.folder->local().write(edited, "edited"));
    QVERIFY(again.driver->settle(edited));
    QStringList edit;
    for (const QString &entry : expected)
        edit << (entry.startsWith(edited + "=") ? edited + "=edited" : entry);
    const QStringList editedState = gTestTreeState(edit);
    for (int run = 0; run < 2; ++run) {
        QVERIFY(again.driver->syncOnce());
        QCOMPARE(remote.remoteState(), editedState);
        QCOMPARE(again.folder->localState(), editedState);
        QCOMPARE(again.folder->snapshotState(), editedState);
        QCOMPARE(remote.remoteId(edited), idAfterRenames.value(edited));
    }
    QVERIFY(colleague.driver->syncOnce());
    QCOMPARE(colleague.folder->localState(), editedState);
}

void TestSyncConvergence::unfinishedDownloadIsOwedNotAnEdit_data()
{
    // How the download of a colleague's new version is left unfinished (the engine stopped by
    // a quit or a sign-out, the process killed, the server failing it, the file's folder
    // refusing the placement), whether the new version has the size of the old one, and
    // whether the user also edited the old one before the next start.
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("sameSize");
    QTest::addColumn<bool>("editedHere");
    for (const char *way : {"quit", "kill", "failed", "refused"}) {
        QTest::addRow("%s, another size", way) << QString(way) << false << false;
        QTest::addRow("%s, the same size", way) << QString(way) << true << false;
    }
    QTest::addRow("kill, another size, edited here too") << QString("kill") << false << true;
}

// Promise: a crash in the middle — a download of the server's newer version that did not
// finish is still owed at the next start, not a local edit: the file that still holds the
// content last synced here gets the new version, and nothing goes up. A file changed here
// too is a conflict that keeps both; the server's version stays the current one.
void TestSyncConvergence::unfinishedDownloadIsOwedNotAnEdit()
{
    QFETCH(QString, way);
    QFETCH(bool, sameSize);
    QFETCH(bool, editedHere);
    // A server of its own: a held download keeps one of its threads until it stops.
    DevServerProcess server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    gAppSetServerHost(server.host());
    const auto restoreHost = qScopeGuard([this] { gAppSetServerHost(_server.host()); });
    const SyncAccount account = SyncAccount::create(server);
    ServerFolderModifier remote(server, account.userId);
    const QString file = "docs/doc.bin";
    const QByteArray first(256 * 1024, 'a');
    const QByteArray second(sameSize ? first.size() : first.size() + 40 * 1024, 'b');
    const QByteArray edit(first.size() + 7, 'c');
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    const QString localPath = syncDir + "/" + file;

    QVERIFY(remote.create(file, first));
    auto client = std::make_unique<Client>();
    addClient(*client, account, syncDir);
    QVERIFY(client->driver->syncOnce());
    QCOMPARE(gTestLocalTreeState(syncDir), gTestTreeState({"docs/", file + "=" + first}));
    QVERIFY(remote.write(file, second));
    QCOMPARE(serverVersion(remote, file), 2);

    if (way == "refused" && !RemovalLocks().works(dir.path()))
        QSKIP("no way to lock a folder against changes here");
    leaveDownloadUnfinished(way, client, server, account, file, dir.filePath("driver.log"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!client);
    QCOMPARE(server.admin("fault/clear").value("result").toInt(), 200);
    QCOMPARE(gTestLocalTreeState(syncDir), gTestTreeState({"docs/", file + "=" + first}));

    // Signed in again, once the file counts as settled (a file written a moment ago waits).
    QTRY_VERIFY_WITH_TIMEOUT(hasSettled(localPath), 10000);
    Client again;
    addClient(again, account, syncDir);
    if (editedHere) {
        QVERIFY(again.folder->local().write(file, edit));
        QVERIFY(again.driver->settle(file));
    }
    QVERIFY(server.resetRequestCounts());
    const QStringList onServer = gTestTreeState({"docs/", file + "=" + second});
    const QStringList here = gTestTreeState({"docs/", file + "=" + (editedHere ? edit : second)});
    const QString uploadQuestion = "GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks";
    for (int cycle = 0; cycle < 2; ++cycle) {
        QVERIFY(again.driver->syncOnce());
        QCOMPARE(remote.remoteState(), onServer);
        QCOMPARE(serverVersion(remote, file), 2);
        QCOMPARE(server.requestCount(uploadQuestion), 0);
        QCOMPARE(again.folder->localState(), here);
        QCOMPARE(conflictLogCount(again.folder->databasePath()), editedHere ? 1 : 0);
    }
    if (!editedHere)
        QCOMPARE(again.folder->snapshotState(), onServer);
}

void TestSyncConvergence::leaveDownloadUnfinished(const QString &way, std::unique_ptr<Client> &client,
                                                  DevServerProcess &server, const SyncAccount &account,
                                                  const QString &file, const QString &logPath)
{
    const QString syncDir = client->folder->syncDir();
    const QString userPath = "/pda/" + account.userId;
    const QString rid = ServerFolderModifier(server, account.userId).remoteId(file);
    QVERIFY(!rid.isEmpty());
    const QString infoPath = userPath + "/fcommon/" + rid + "/get_download_info";
    const QString downloadPath = userPath + "/fcommon/" + rid + "/download";
    QVERIFY(server.resetRequestCounts());
    const auto asked = [&server](const QString &route) {
        return server.requestCount("GET /pda/{uid}/fcommon/{rid}/" + route);
    };
    if (way == "quit" || way == "kill") {
        // The content comes late: the download is under way when the client goes.
        const QVariantMap held{{"path", downloadPath}, {"method", "GET"}, {"delay_ms", 20000}, {"times", 1}};
        QCOMPARE(server.admin("fault", held).value("result").toInt(), 200);
        if (way == "quit") {
            client->driver->engine().triggerTimeout();
            QTRY_VERIFY_WITH_TIMEOUT(asked("download") > 0, 60000);
            // The engine ends in the middle of its run, as at a quit or a sign-out.
            client.reset();
            return;
        }
        client.reset();
        DyingChildProcess driver;
        QVERIFY(startSyncDriver(driver, server, account, syncDir, logPath));
        QTRY_VERIFY_WITH_TIMEOUT(asked("download") > 0, 60000);
        driver.kill();
        QVERIFY(driver.waitForFinished());
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
        return;
    }
    if (way == "failed") {
        const QVariantMap failing{{"path", infoPath}, {"method", "GET"}, {"result", 500}};
        QCOMPARE(server.admin("fault", failing).value("result").toInt(), 200);
        client->driver->syncOnce();
        QVERIFY(asked("get_download_info") > 0);
        client.reset();
        return;
    }
    QCOMPARE(way, QString("refused"));
    RemovalLocks locks;
    QVERIFY(locks.works(QFileInfo(syncDir).path()));
    locks.lock(client->folder->localPath("docs"));
    client->driver->syncOnce();
    QVERIFY(asked("download") > 0);
    // The sync log names the cause: the folder may not be changed.
    {
        UserDatabase database(client->folder->databasePath());
        QStringList reasons;
        for (const FileSyncLog &log : database.findFileSyncLogList(SyncLogFailures))
            reasons << log.item_path + " " + log.error_desc;
        QCOMPARE(reasons, QStringList{"\\" + QString(file).replace('/', '\\') + " 没有权限"});
    }
    client.reset();
    // The folder is writable again when the locks go.
}

void TestSyncConvergence::markedDownloadIsTakenUpAfterTheFolderMoved_data()
{
    // Whether the mark names the staging file by its whole path in the old place, as older
    // versions wrote it.
    QTest::addColumn<bool>("wholePath");
    QTest::newRow("mark as written now") << false;
    QTest::newRow("mark naming the old place, as written before") << true;
}

// A process killed after a verified download was marked and before it was put in place, then
// a move of the sync folder while the client is not running: the next start finds the staging
// file by its mark in the folder's new place and puts it there, with no upload and no conflict.
// A mark that names the old place finds nothing there: the file still holds the content last
// synced, and the download is made again.
void TestSyncConvergence::markedDownloadIsTakenUpAfterTheFolderMoved()
{
    QFETCH(bool, wholePath);
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    const QString file = "doc.txt";
    const QByteArray first = "the first version";
    const QByteArray second = "the second version, a little longer";
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    {
        Client seed;
        addClient(seed, account, syncDir);
        QVERIFY(remote.create(file, first));
        QVERIFY(seed.driver->syncOnce());
    }
    QVERIFY(remote.write(file, second));
    {
        DyingChildProcess driver;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", VEK_KILL_SHIM);
        environment.insert("VEK_KILL_MARKER", "/.vek/cache/sync-down-");
        environment.insert("VEK_KILL_AFTER", "linking");
        driver.setProcessEnvironment(environment);
        QVERIFY(startSyncDriver(driver, _server, account, syncDir, dir.filePath("driver.log")));
        QVERIFY(driver.waitForFinished(120000));
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
    }
    QCOMPARE(gTestLocalTreeState(syncDir), gTestTreeState({file + "=" + first}));
    {
        RawDatabase database(syncDir + "/.vek/vek.db");
        const QString marked = "FROM file_sync_progress WHERE upordown=1 AND state=3";
        QCOMPARE(database.rows("SELECT COUNT(*) " + marked), QStringList{"1"});
        if (wholePath) {
            const QString staging = QFileInfo(syncDir).absoluteFilePath() + "/.vek/cache/"
                + QFileInfo(database.scalar("SELECT cache_path " + marked).toString()).fileName();
            QVERIFY(QFileInfo::exists(staging));
            QVERIFY(database.exec("UPDATE file_sync_progress SET cache_path='" + staging + "' WHERE state=3"));
        }
    }
    const QString moved = dir.filePath("moved");
    QVERIFY(QDir().rename(syncDir, moved));
    QTRY_VERIFY_WITH_TIMEOUT(hasSettled(moved + "/" + file), 10000);
    QVERIFY(_server.resetRequestCounts());

    Client again;
    addClient(again, account, moved);
    QVERIFY(again.driver->syncOnce());
    const QStringList expected = gTestTreeState({file + "=" + second});
    QCOMPARE(remote.remoteState(), expected);
    QCOMPARE(serverVersion(remote, file), 2);
    QCOMPARE(again.folder->localState(), expected);
    QCOMPARE(again.folder->snapshotState(), expected);
    QCOMPARE(_server.requestCount("GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks"), 0);
    QCOMPARE(conflictLogCount(again.folder->databasePath()), 0);
    // What was verified before the kill is what is put in place: nothing is fetched again.
    QCOMPARE(_server.requestCount("GET /pda/{uid}/fcommon/{rid}/download"), wholePath ? 1 : 0);
    QVERIFY(gTestLocalTreeState(moved + "/.vek/cache").isEmpty());
}

void TestSyncConvergence::keptEditOfAFileTheServerDeletedGoesUpAsNew_data()
{
    // Whether the client's download of a colleague's newer version was cut by a kill before
    // the colleague deleted the file, or the client was simply stopped.
    QTest::addColumn<bool>("downloadCut");
    QTest::newRow("download cut by a kill") << true;
    QTest::newRow("edited while stopped") << false;
}

// A file the user edited while the client was not running, which a colleague deleted on the
// server meanwhile, is kept and goes up as a new file at its path, with a line in the sync
// log, in the run after the start or in one the engine starts by itself: nobody has to ask
// for a sync. Also when the client still owed the download of a newer version of it.
void TestSyncConvergence::keptEditOfAFileTheServerDeletedGoesUpAsNew()
{
    QFETCH(bool, downloadCut);
    // A server of its own: a held download keeps one of its threads until it stops.
    DevServerProcess server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    gAppSetServerHost(server.host());
    const auto restoreHost = qScopeGuard([this] { gAppSetServerHost(_server.host()); });
    const SyncAccount account = SyncAccount::create(server);
    ServerFolderModifier remote(server, account.userId);
    const QString file = "docs/doc.bin";
    const QByteArray first(256 * 1024, 'a');
    const QByteArray edit(first.size() + 7, 'c');
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");

    QVERIFY(remote.create(file, first));
    auto client = std::make_unique<Client>();
    addClient(*client, account, syncDir);
    QVERIFY(client->driver->syncOnce());
    QCOMPARE(gTestLocalTreeState(syncDir), gTestTreeState({"docs/", file + "=" + first}));
    const QString deletedId = remote.remoteId(file);
    if (downloadCut) {
        QVERIFY(remote.write(file, QByteArray(first.size() + 40 * 1024, 'b')));
        leaveDownloadUnfinished("kill", client, server, account, file, dir.filePath("driver.log"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(server.admin("fault/clear").value("result").toInt(), 200);
    } else {
        client.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QVERIFY(remote.remove(file));
    QCOMPARE(remote.remoteState(), gTestTreeState({"docs/"}));

    Client again;
    addClient(again, account, syncDir);
    QVERIFY(again.folder->local().write(file, edit));
    QVERIFY(again.driver->settle(file));
    QVERIFY(again.driver->syncOnce());
    // No trigger from here on: the edit is up once this run or one the engine started by
    // itself has ended.
    const QStringList expected = gTestTreeState({"docs/", file + "=" + edit});
    QTRY_VERIFY_WITH_TIMEOUT(remote.remoteState() == expected && again.folder->snapshotState() == expected
                                 && again.driver->engine().state() == SyncEngine::Finished,
                             30000);
    QCOMPARE(again.folder->localState(), expected);
    QCOMPARE(serverVersion(remote, file), 1);
    QVERIFY(remote.remoteId(file) != deletedId);
    // The states of the log's rows that tell what became of the edit.
    QList<int> told;
    {
        const QString notice = QStringLiteral("服务端已删除，本地修改已作为新文件上传");
        UserDatabase database(again.folder->databasePath());
        for (const FileSyncLog &log : database.findFileSyncLogList(SyncLogAll)) {
            if (log.item_path == "\\docs\\doc.bin" && log.error_desc == notice)
                told << log.state;
        }
    }
    QCOMPARE(told, QList<int>{FileSyncLog::Synced});
    // And it stays so.
    QVERIFY(again.driver->syncOnce());
    QCOMPARE(remote.remoteState(), expected);
    QCOMPARE(again.folder->localState(), expected);
    QCOMPARE(again.folder->snapshotState(), expected);
    QCOMPARE(serverVersion(remote, file), 1);
}

void TestSyncConvergence::replacementNotSettledInItsWalkGoesUpWithTheNext_data()
{
    // The synced item replaced at once by one of the other kind, the file of the replacement
    // (written as the walk begins), what every side holds after the runs, and whether the
    // user asks for the runs after the first (sync now) or the engine's own walk comes. (The
    // server takes no file without an extension: the folder's name has one.)
    QTest::addColumn<QString>("replaced");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("syncNow");
    const struct
    {
        const char *name;
        QString replaced;
        QString written;
        QStringList expected;
    } replacements[] = {
        {"a file replaces a folder", "docs/v1.0", "docs/v1.0",
         {"a.txt=alpha", "docs/", "docs/plan.txt=plan", "docs/v1.0=written"}},
        {"a folder replaces a file", "a.txt", "a.txt/inner.txt",
         {"a.txt/", "a.txt/inner.txt=written", "docs/", "docs/plan.txt=plan", "docs/v1.0/", "docs/v1.0/deep.txt=deep"}},
    };
    for (const auto &replacement : replacements) {
        for (const bool syncNow : {true, false}) {
            QTest::addRow("%s, %s", replacement.name, syncNow ? "sync now" : "the engine's own walk")
                << replacement.replaced << replacement.written << gTestTreeState(replacement.expected) << syncNow;
        }
    }
}

// A change a walk found not settled yet waits on the unsynced list, and the next walk of the
// unsynced folders takes it up: a synced item replaced at once by one of the other kind, its
// file still being written when the walk reads it, goes up once it has settled, with the walk
// the engine makes by itself then or with the runs the user asks for, which end with every
// side the same and nothing failed.
void TestSyncConvergence::replacementNotSettledInItsWalkGoesUpWithTheNext()
{
    QFETCH(QString, replaced);
    QFETCH(QString, written);
    QFETCH(QStringList, expected);
    QFETCH(bool, syncNow);
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    Client client;
    addClient(client, account);
    QVERIFY(createBase(client, {"a.txt=alpha", "docs/plan.txt=plan", "docs/v1.0/deep.txt=deep"}));
    QVERIFY(client.driver->syncOnce());

    LocalFolderModifier &local = client.folder->local();
    QVERIFY(local.remove(replaced));
    const QString writtenPath = client.folder->localPath(written);
    QVERIFY(QDir().mkpath(QFileInfo(writtenPath).absolutePath()));
    {
        QFile file(writtenPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("written") == 7);
    }
    // As the login's change handler records what the folder watcher reported.
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    QList<QVariantList> recorded{{itemPathOf(replaced), now, 1}};
    if (written != replaced)
        recorded << QVariantList{itemPathOf(written), now, 1};
    QVERIFY(UserDatabase(client.folder->databasePath()).updateUnsyncedItems(recorded));
    {
        // Written again as the walk begins: the walk finds it not settled yet.
        ActionOnMessage writtenAgain("start load data time", [&](const QString &) {
            local.setTime(written, QDateTime::currentDateTime());
        });
        QVERIFY(client.driver->syncOnceAsWatched());
    }
    QVERIFY(remote.remoteState() != expected);

    SyncEngine &engine = client.driver->engine();
    if (syncNow) {
        // Settled since; sync now, twice.
        QVERIFY(local.setTime(written, QDateTime::currentDateTime().addSecs(-60)));
        QVERIFY(client.driver->syncOnceAsWatched());
        QVERIFY(client.driver->syncOnceAsWatched());
    } else {
        // No trigger: the engine walks again once the file has settled.
        QVERIFY(engine.nextCycleDueMs() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(remote.remoteState(), expected, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(engine.state(), SyncEngine::Finished, 30000);
    }
    QCOMPARE(remote.remoteState(), expected);
    QCOMPARE(client.folder->localState(), expected);
    QCOMPARE(client.folder->snapshotState(), expected);
    QCOMPARE(failedItems(client.folder->databasePath()), QStringList());
}

void TestSyncConvergence::itemMovedOutOfAFolderTheServerDeletedGoesUpAsNew_data()
{
    // What the user moves out of 照片 into 工作资料 while the client is stopped (and under
    // which name there), while 照片 is deleted on the server; what every side holds after,
    // and whether the first run sends it (a folder goes with the walk that follows at once,
    // which lists its content).
    QTest::addColumn<QString>("moved");
    QTest::addColumn<QString>("movedTo");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("inFirstRun");
    const QStringList kept{QString::fromUtf8("工作资料/"), QString::fromUtf8("工作资料/plan.txt=plan")};
    QTest::newRow("file moved") << QString::fromUtf8("照片/海边.jpg") << QString::fromUtf8("工作资料/海边.jpg")
                                << gTestTreeState(kept + QStringList{QString::fromUtf8("工作资料/海边.jpg=sea")}) << true;
    QTest::newRow("file moved and renamed")
        << QString::fromUtf8("照片/海边.jpg") << QString::fromUtf8("工作资料/sea.jpg")
        << gTestTreeState(kept + QStringList{QString::fromUtf8("工作资料/sea.jpg=sea")}) << true;
    QTest::newRow("folder moved") << QString::fromUtf8("照片/旅行") << QString::fromUtf8("工作资料/旅行")
                                  << gTestTreeState(kept + QStringList{QString::fromUtf8("工作资料/旅行/"),
                                                                       QString::fromUtf8("工作资料/旅行/山.jpg=hill")})
                                  << false;
}

// A local move out of a folder that the server deleted meanwhile: the move finds no server
// entry to move, and the item, kept here, goes up at its new place as a new item, a file in
// the first run, not left off the server with its row gone until a restart.
void TestSyncConvergence::itemMovedOutOfAFolderTheServerDeletedGoesUpAsNew()
{
    QFETCH(QString, moved);
    QFETCH(QString, movedTo);
    QFETCH(QStringList, expected);
    QFETCH(bool, inFirstRun);
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    {
        Client first;
        addClient(first, account, syncDir);
        QVERIFY(createBase(first, {QString::fromUtf8("照片/海边.jpg=sea"), QString::fromUtf8("照片/旅行/山.jpg=hill"),
                                   QString::fromUtf8("工作资料/plan.txt=plan")}));
        QVERIFY(first.driver->syncOnce());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QString movedId = remote.remoteId(moved);
    QVERIFY(!movedId.isEmpty());

    // While the client is stopped.
    QVERIFY(QDir().rename(syncDir + "/" + moved, syncDir + "/" + movedTo));
    QVERIFY(remote.remove(QString::fromUtf8("照片")));

    Client again;
    addClient(again, account, syncDir);
    QVERIFY(again.driver->syncOnce());
    if (inFirstRun)
        QCOMPARE(remote.remoteState(), expected);
    // No trigger: up once this run or the one the engine starts by itself has ended.
    SyncEngine &engine = again.driver->engine();
    QTRY_VERIFY_WITH_TIMEOUT(remote.remoteState() == expected && engine.state() == SyncEngine::Finished, 30000);
    QCOMPARE(again.folder->localState(), expected);
    QVERIFY(remote.remoteId(movedTo) != movedId);
    // And it stays so, with the runs of sync now.
    QVERIFY(again.driver->syncOnceAsWatched());
    QVERIFY(again.driver->syncOnceAsWatched());
    QCOMPARE(remote.remoteState(), expected);
    QCOMPARE(again.folder->localState(), expected);
    QCOMPARE(again.folder->snapshotState(), expected);
    QCOMPARE(failedItems(again.folder->databasePath()), QStringList());
}

// Promise: a half-written file at its final path — a power cut right after a run never finds
// an empty or torn file that its rows call synced (which the next walk would upload over the
// server's version): the client process's calls, recorded in order, flush each download's
// staging file before it takes its name, and the folder that names it before the rows that
// record it are committed.
void TestSyncConvergence::downloadReachesTheDiskBeforeItIsRecorded()
{
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    QTemporaryDir dir;
    // Flushes name the real paths.
    const QString syncDir = QFileInfo(dir.path()).canonicalFilePath() + "/sync";
    {
        Client seed;
        addClient(seed, account, syncDir);
        QVERIFY(seed.folder->isValid());
        QVERIFY(seed.driver->syncOnce());
    }
    const QStringList files{"top.txt=a file at the top", "docs/", "docs/new.txt=a file in a folder"};
    QVERIFY(remote.create("top.txt", "a file at the top"));
    QVERIFY(remote.createFolder("docs"));
    QVERIFY(remote.create("docs/new.txt", "a file in a folder"));
    const QString callLog = dir.filePath("calls.log");
    {
        DyingChildProcess driver;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", VEK_KILL_SHIM);
        environment.insert("VEK_CALL_LOG", callLog);
        driver.setProcessEnvironment(environment);
        QVERIFY(startSyncDriver(driver, _server, account, syncDir, dir.filePath("driver.log")));
        QVERIFY(driver.waitForFinished(120000));
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(driver.exitCode(), 0);
    }
    QCOMPARE(gTestLocalTreeState(syncDir), gTestTreeState(files));
    const CallLog calls(callLog);
    for (const QString &file : {QStringLiteral("top.txt"), QStringLiteral("docs/new.txt")}) {
        const QString fault = calls.placementOrderFault(syncDir + "/" + file, "/.vek/cache/sync-down-");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
}

// A download of a colleague's new version that the server keeps failing, while the user edits
// the file here: each run logs the failure with the server's reason (one row, met again),
// never a conflict, and the row still waits for the new version. Once the server answers, the
// one conflict is logged once, and both versions are kept: the edit here, the colleague's on
// the server.
void TestSyncConvergence::failingDownloadOfAFileEditedHereIsAFailureUntilItSucceeds()
{
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    const QString file = "docs/doc.txt";
    const QString itemPath = "\\docs\\doc.txt";
    const QByteArray second("the colleague's second version");
    const QByteArray edit("edited here while the download failed");
    QVERIFY(remote.create(file, "first"));
    Client client;
    addClient(client, account);
    QVERIFY(client.driver->syncOnce());
    QVERIFY(remote.write(file, second));
    const QString reason = QStringLiteral("服务器内部错误");
    const QString infoPath = "/pda/" + account.userId + "/fcommon/" + remote.remoteId(file) + "/get_download_info";
    fault({{"path", infoPath},
           {"method", "GET"},
           {"result", 500},
           {"message", reason}});
    const QString databasePath = client.folder->databasePath();
    const auto logged = [&](int states) {
        QStringList reasons;
        for (const FileSyncLog &log : UserDatabase(databasePath).findFileSyncLogList(states)) {
            if (log.item_path == itemPath)
                reasons << log.error_desc;
        }
        return reasons;
    };
    const auto waitingRow = [&] {
        UserDatabase database(databasePath);
        std::unique_ptr<FSNode> row;
        return database.getMetadataByItemPath(itemPath, row) && row && row->file_revision == 2
            && !row->file_downloaded && row->file_conflict == 0;
    };
    const QStringList onServer = gTestTreeState({"docs/", file + "=" + second});
    const QStringList here = gTestTreeState({"docs/", file + "=" + edit});
    const QString uploadQuestion = "GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks";

    client.driver->syncOnce();
    QCOMPARE(logged(SyncLogFailures), QStringList{reason});
    QVERIFY(client.folder->local().write(file, edit));
    QVERIFY(client.driver->settle(file));
    QVERIFY(_server.resetRequestCounts());
    for (int run = 0; run < 3; ++run) {
        const int newest = UserDatabase(databasePath).newestFileSyncLogId(SyncLogFailures);
        client.driver->syncOnce();
        // Met again at each run: one row per file and cause, the newest.
        QCOMPARE(logged(SyncLogFailures), QStringList{reason});
        QVERIFY(UserDatabase(databasePath).newestFileSyncLogId(SyncLogFailures) > newest);
        QCOMPARE(logged(SyncLogConflicts), QStringList());
        QVERIFY(waitingRow());
        QCOMPARE(client.folder->localState(), here);
        QCOMPARE(remote.remoteState(), onServer);
    }

    _server.admin("fault/clear");
    for (int run = 0; run < 2; ++run) {
        QVERIFY(client.driver->syncOnce());
        QCOMPARE(logged(SyncLogConflicts), QStringList{QStringLiteral("客户端文件冲突")});
        QCOMPARE(client.folder->localState(), here);
        QCOMPARE(remote.remoteState(), onServer);
        QCOMPARE(serverVersion(remote, file), 2);
    }
    QCOMPARE(_server.requestCount(uploadQuestion), 0);
}

bool TestSyncConvergence::runProcess(const SyncAccount &account, const QString &syncDir)
{
    DyingChildProcess driver;
    return startSyncDriver(driver, _server, account, syncDir, QFileInfo(syncDir).path() + "/driver.log")
        && driver.waitForFinished(150000) && driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0;
}

bool TestSyncConvergence::runProcessWhile(const SyncAccount &account, const QString &syncDir,
                                          const QStringList &renames)
{
    const QString syncPath = "/pda/" + account.userId + "/sync";
    const int before = _server.requestCount("PUT /pda/{uid}/sync");
    // The renames are made while the server holds the request.
    if (_server.admin("fault", {{"path", syncPath}, {"method", "PUT"}, {"delay_ms", 3000}, {"times", 1}})
            .value("result")
            .toInt()
        != 200)
        return false;
    DyingChildProcess driver;
    if (!startSyncDriver(driver, _server, account, syncDir, QFileInfo(syncDir).path() + "/driver.log")
        || !QTest::qWaitFor([&] { return _server.requestCount("PUT /pda/{uid}/sync") > before; }, 60000))
        return false;
    for (const QString &rename : renames)
        renameAsUser(syncDir, rename.section(' ', 1));
    return driver.waitForFinished(150000) && driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0;
}

bool TestSyncConvergence::runProcessesAtOnce(const SyncAccount &account, const QString &first, const QString &second,
                                             bool bothAskFirst)
{
    const QString syncPath = "/pda/" + account.userId + "/sync";
    const int before = _server.requestCount("PUT /pda/{uid}/sync");
    const auto delayNextSync = [&](int ms) {
        return _server.admin("fault", {{"path", syncPath}, {"method", "PUT"}, {"delay_ms", ms}, {"times", 1}})
                   .value("result")
                   .toInt()
            == 200;
    };
    // The second's request waits in the server until the first's has been answered. Where
    // both ask for the server's changes first (a swap), the second's question passes (the
    // newest rule is taken first) and its swap waits: both asked before either swap went out.
    if (!delayNextSync(4000) || (bothAskFirst && !delayNextSync(1)))
        return false;
    DyingChildProcess secondDriver;
    if (!startSyncDriver(secondDriver, _server, account, second, QFileInfo(second).path() + "/driver.log")
        || !QTest::qWaitFor([&] { return _server.requestCount("PUT /pda/{uid}/sync") > before; }, 60000))
        return false;
    const bool firstDone = runProcess(account, first);
    return firstDone && secondDriver.waitForFinished(150000) && secondDriver.exitStatus() == QProcess::NormalExit
        && secondDriver.exitCode() == 0;
}

void TestSyncConvergence::overlappingSwapsOfTwoClientsConverge_data()
{
    // The synced tree; then, in their order, what the users of the two clients of the account
    // do ("A from>to" a rename in A's folder, the user's own temporary names ta.mid and
    // tb.mid), a colleague's rename on the server ("S from>to") and the sync cycles, each a
    // client process of its own ("A run"; "A+B run" both at once, A's request taken first,
    // both sent before either reply came).
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<QStringList>("steps");
    // The users' temporary names an item may keep: where a user's last step finds its name
    // taken by the other user's step, which reached the server first, the item stays at the
    // last name its user gave it that the server holds.
    QTest::addColumn<QStringList>("userNamesKept");
    const QStringList three{"a.txt=alpha", "b.txt=bravo", "c.txt=charlie"};
    const QStringList swapA{"A a.txt>ta.mid", "A b.txt>a.txt", "A ta.mid>b.txt"};
    const QStringList swapB{"B b.txt>tb.mid", "B c.txt>b.txt", "B tb.mid>c.txt"};
    QTest::newRow("control: swaps of names apart, A's request first")
        << QStringList{"a.txt=alpha", "b.txt=bravo", "c.txt=charlie", "d.txt=delta"}
        << swapA + QStringList{"B c.txt>tb.mid", "B d.txt>c.txt", "B tb.mid>d.txt", "A run", "B run"} << QStringList();
    QTest::newRow("control: swaps of names apart, at once")
        << QStringList{"a.txt=alpha", "b.txt=bravo", "c.txt=charlie", "d.txt=delta"}
        << swapA + QStringList{"B c.txt>tb.mid", "B d.txt>c.txt", "B tb.mid>d.txt", "A+B run"} << QStringList();
    QTest::newRow("A's request first") << three << swapA + swapB + QStringList{"A run", "B run"} << QStringList();
    QTest::newRow("B's request first") << three << swapA + swapB + QStringList{"B run", "A run"} << QStringList();
    QTest::newRow("at once, A's request taken first") << three << swapA + swapB + QStringList{"A+B run"} << QStringList();
    QTest::newRow("at once, B's request taken first") << three << swapA + swapB + QStringList{"B+A run"} << QStringList();
    // Each asked for the server's changes before the other's swap reached it: the server
    // leaves out B's last step, whose name A's swap took.
    QTest::newRow("at once, both asked before either swap was sent")
        << three << swapA + swapB + QStringList{"A+B run, both asked first"} << QStringList();
    // A colleague's rename that has nothing to do with the swaps reaches B in the same reply:
    // the name it freed is no place for B's item.
    QTest::newRow("at once, both asked first, a colleague's rename apart")
        << three + QStringList{"z.txt=zulu"} << swapA + swapB + QStringList{"S z.txt>y.txt", "A+B run, both asked first"}
        << QStringList();
    // A run of each client between the steps of the swaps: the users' temporary names reach
    // the server, and each run applies the other's last step.
    QStringList stepwise;
    for (int step = 0; step < 3; ++step)
        stepwise << swapA.at(step) << "A run" << swapB.at(step) << "B run";
    QTest::newRow("a run after every step") << three << stepwise << QStringList{"\\ta.mid"};
    // B's run applies A's swap while B's own stands half made.
    QTest::newRow("B's run applies A's swap in the middle of B's")
        << three << swapA + QStringList{"A run"} + swapB.mid(0, 2) + QStringList{"B run", swapB.at(2), "B run"}
        << QStringList{"\\tb.mid"};
    // B's user swaps while B's run waits for its reply, which brings A's swap.
    QTest::newRow("B swaps while B's run applies A's swap")
        << three << swapA + QStringList{"A run", "B run while " + swapB.join(", ")} << QStringList();
    QTest::newRow("A's temporary name on the server when B swaps")
        << three << swapA.mid(0, 1) + QStringList{"A run"} + swapB + QStringList{"B run"} + swapA.mid(1)
               + QStringList{"A run"} << QStringList{"\\ta.mid"};
    QTest::newRow("both temporary names on the server, then both swaps end at once")
        << three << QStringList{swapA.at(0), swapB.at(0), "A+B run", swapA.at(1), swapB.at(1), swapA.at(2), swapB.at(2),
                                "B+A run"}
        << QStringList{"\\ta.mid", "\\tb.mid"};
}

// Promise: a move that converges — two clients of one account whose users swap overlapping
// names at the same time (each through a temporary name of the user's own), whatever the
// order in which their runs reach the server, end within a few runs with one tree on every
// device: each content once, at a name a user gave it (no temporary name, no numbered name
// the client made up), each snapshot row at the place the server holds its entry, and
// nothing left to send.
void TestSyncConvergence::overlappingSwapsOfTwoClientsConverge()
{
    QFETCH(QStringList, base);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, userNamesKept);
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    QTemporaryDir dir;
    const QMap<QString, QString> syncDirs{{"A", dir.filePath("a/sync")}, {"B", dir.filePath("b/sync")}};
    QVERIFY(QDir().mkpath(dir.filePath("a")) && QDir().mkpath(dir.filePath("b")));
    {
        Client a;
        addClient(a, account, syncDirs.value("A"));
        QVERIFY(createBase(a, base));
        QVERIFY(a.driver->syncOnce());
        Client b;
        addClient(b, account, syncDirs.value("B"));
        QVERIFY(b.driver->syncOnce());
        QCOMPARE(b.folder->localState(), gTestTreeState(base));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QStringList names = namesOf(gTestTreeState(base)) + userNamesKept;
    for (const QString &step : steps) {
        const QString who = step.section(' ', 0, 0);
        const QString what = step.section(' ', 1);
        if (what.startsWith("run while ")) {
            QVERIFY2(runProcessWhile(account, syncDirs.value(who), what.mid(10).split(", ")), qPrintable(step));
        } else if ((what == "run" || what == "run, both asked first") && who.contains('+')) {
            QVERIFY2(runProcessesAtOnce(account, syncDirs.value(who.section('+', 0, 0)),
                                        syncDirs.value(who.section('+', 1)), what != "run"),
                     qPrintable(step));
        } else if (what == "run") {
            QVERIFY2(runProcess(account, syncDirs.value(who)), qPrintable(step));
        } else if (who == "S") {
            const QString from = what.section('>', 0, 0);
            const QString to = what.section('>', 1);
            QVERIFY2(remote.rename(from, to), qPrintable(step));
            names.removeAll('\\' + from);
            names << '\\' + to;
        } else {
            renameAsUser(syncDirs.value(who), what);
        }
    }
    // Then the clients take turns, as their users' devices would.
    for (int round = 0; round < 3; ++round) {
        QVERIFY(runProcess(account, syncDirs.value("A")));
        QVERIFY(runProcess(account, syncDirs.value("B")));
    }

    const QStringList server = remote.remoteState();
    const QString seen = "server: " + server.join(", ") + "; A: " + gTestLocalTreeState(syncDirs.value("A")).join(", ")
        + "; B: " + gTestLocalTreeState(syncDirs.value("B")).join(", ");
    QVERIFY2(gTestContentsOf(server) == gTestContentsOf(gTestTreeState(base)), qPrintable(seen));
    // Names users gave: no temporary name of the engine's, no numbered name it made up, no
    // name a colleague's rename left.
    for (const QString &name : namesOf(server))
        QVERIFY2(names.contains(name), qPrintable(name + " in " + seen));
    const QStringList places = serverPlaces(remote);
    for (const QString &client : syncDirs.keys()) {
        const QString syncDir = syncDirs.value(client);
        const QString database = gAppUserDatabasePathOf(syncDir);
        QVERIFY2(gTestLocalTreeState(syncDir) == server, qPrintable(client + ": " + seen));
        QVERIFY2(gTestSnapshotState(database) == server, qPrintable(client + ": " + seen));
        QVERIFY2(snapshotPlaces(database) == places,
                 qPrintable(client + ": " + snapshotPlaces(database).join(", ") + " / " + places.join(", ")));
    }
    QCOMPARE(account.recycleBin(_server), QStringList());

    // Nothing left to send, nor to fetch.
    QVERIFY(_server.resetRequestCounts());
    QVERIFY(runProcess(account, syncDirs.value("A")));
    QVERIFY(runProcess(account, syncDirs.value("B")));
    const QStringList syncRequests = _server.requestQueries("PUT /pda/{uid}/sync");
    QCOMPARE(syncRequests.size(), 2);
    for (const QString &request : syncRequests)
        QVERIFY2(request.contains("body.change_set=[]"), qPrintable(request));
    QCOMPARE(_server.requestCounts().keys().filter("/fcommon/"), QStringList());
    QCOMPARE(remote.remoteState(), server);
}

QTEST_GUILESS_MAIN(TestSyncConvergence)
#include "tst_syncconvergence.moc"

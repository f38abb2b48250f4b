// Files written while the engine runs, against the devserver: each reaches the server soon
// after its last change, however many walks found it fresh before; and a file never goes up
// before its folder has a server id, however long it waited to settle.

#include "ActionOnMessage.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "DirWalker.h"
#include "FileSystemHelpers.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "ServerFolderModifier.h"
#include "SessionTimers.h"
#include "SettledChecksum.h"
#include "SyncAccount.h"
#include "SyncClient.h"
#include "SyncFolderFixture.h"
#include "SyncRunDriver.h"
#include "UserDatabase.h"
#include "WalkResult.h"

#include <QtTest>

#include <memory>

namespace {

// One save of a test's timeline: at its second, a file is created, or written to its end.
struct Save
{
    double at;
    QString path;
    QByteArray content;
};
using Saves = QList<Save>;

QString itemPathOf(const QString &path)
{
    return QLatin1Char('\\') + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// Written this very moment, as an editor writes (the fixture's modifier dates its files back).
bool writeNow(const QString &localPath, const QByteArray &content, bool append)
{
    QDir().mkpath(QFileInfo(localPath).absolutePath());
    QFile file(localPath);
    return file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size() && file.flush();
}

qint64 writtenMs(const QString &localPath)
{
    return QFileInfo(localPath).lastModified().toMSecsSinceEpoch();
}

// The lines of a state whose item lies at the top of the disk ("f \a.txt …", "d \docs").
QStringList topItems(const QStringList &state)
{
    QStringList top;
    for (const QString &line : state) {
        const QString itemPath = line.section(QLatin1Char(' '), 1, 1);
        if (itemPath.count(QLatin1Char('\\')) == 1)
            top << line;
    }
    return top;
}

} // namespace

Q_DECLARE_METATYPE(Saves)

class TestFilesBeingWritten : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void savedFilesReachTheServerOnceTheyHaveSettled_data();
    void savedFilesReachTheServerOnceTheyHaveSettled();
    void fileSeenBeforeItsNewFolderHadAnIdGoesUpInsideIt_data();
    void fileSeenBeforeItsNewFolderHadAnIdGoesUpInsideIt();
    void burstIntoANewFolderLandsInsideIt();
    void newFileOfAFolderRenamedInTheSameWalkStaysInIt_data();
    void newFileOfAFolderRenamedInTheSameWalkStaysInIt();

private:
    // A fresh account and one client signed in to it, its first cycle done.
    using Client = SyncClient;
    bool newClient(Client &client);

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
};

void TestFilesBeingWritten::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestFilesBeingWritten::cleanup()
{
    SessionTimers::reset();
    _server.printLogTailIfTestFailed();
}

void TestFilesBeingWritten::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

bool TestFilesBeingWritten::newClient(Client &client)
{
    return client.open(_server) && client.driver->syncOnce();
}

void TestFilesBeingWritten::savedFilesReachTheServerOnceTheyHaveSettled_data()
{
    QTest::addColumn<Saves>("saves");
    Saves eightFiles;
    for (int i = 0; i < 8; ++i)
        eightFiles << Save{double(i), QStringLiteral("save %1.txt").arg(i), QByteArray(100 + i, char('a' + i))};
    QTest::newRow("eight files saved one a second") << eightFiles;
    // Found fresh by thirty walks in a row: a wait that doubled with each would have reached
    // the resync long before.
    Saves appends;
    for (int i = 0; i < 30; ++i)
        appends << Save{i * 19.0 / 29, QStringLiteral("log.txt"), QByteArray::number(i) + " a line of the log\n"};
    QTest::newRow("one file appended thirty times over twenty seconds") << appends;
}

// Promise: a file uploaded while it was being written — it goes up whole, once it has not
// changed for two seconds: the follow-up walk comes two seconds after the newest change the
// walk saw, however many walks before found files fresh (each save starts a cycle, as the
// folder watcher's event does). The saves follow a timeline of the test's own: before each
// cycle the files still settling are dated by their age on it, so each walk finds them as it
// would at that second, without the test waiting for the seconds to pass.
void TestFilesBeingWritten::savedFilesReachTheServerOnceTheyHaveSettled()
{
    QFETCH(Saves, saves);
    Client client;
    QVERIFY(newClient(client));
    SyncEngine &engine = client.driver->engine();
    QHash<QString, double> lastSaved; // path -> the second of its last save
    for (const Save &save : qAsConst(saves)) {
        const QString local = client.folder->localPath(save.path);
        QVERIFY(writeNow(local, save.content, lastSaved.contains(save.path)));
        lastSaved.insert(save.path, save.at);
        const QDateTime now = QDateTime::currentDateTime();
        for (auto it = lastSaved.cbegin(); it != lastSaved.cend(); ++it) {
            const double age = save.at - it.value();
            // Older ones may have gone up already: their recorded time stays theirs.
            if (age <= SettledChecksum::SettleMs / 1000.0)
                QVERIFY(client.folder->local().setTime(it.key(), now.addMSecs(-qint64(age * 1000))));
        }
        QVERIFY(client.driver->syncOnce());
    }
    const qint64 cycleEndedMs = QDateTime::currentMSecsSinceEpoch();
    qint64 lastChangeMs = 0;
    for (const QString &path : lastSaved.keys())
        lastChangeMs = qMax(lastChangeMs, writtenMs(client.folder->localPath(path)));
    QVERIFY(client.remote->remoteState() != client.folder->localState());

    // The next walk is due once the last change is two seconds old (or at once, when the
    // cycle outlasted that), with the engine's small margin.
    const qint64 dueMs = engine.nextCycleDueMs();
    QVERIFY(dueMs > 0);
    const qint64 latestDueMs = qMax(lastChangeMs + SettledChecksum::SettleMs, cycleEndedMs) + 1000;
    QVERIFY2(dueMs <= latestDueMs, qPrintable(QStringLiteral("the next walk comes %1 ms after the last change")
                                                   .arg(dueMs - lastChangeMs)));
    // No trigger by hand: the engine's own walk takes them, each file as one whole version.
    QTRY_COMPARE_WITH_TIMEOUT(client.remote->remoteState(), client.folder->localState(), 30000);
    for (const QVariant &item : client.remote->items())
        QCOMPARE(item.toMap().value("version").toInt(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(engine.currentState(), SyncEngine::Finished, 30000);
    QCOMPARE(client.folder->snapshotState(), client.folder->localState());
}

void TestFilesBeingWritten::fileSeenBeforeItsNewFolderHadAnIdGoesUpInsideIt_data()
{
    QTest::addColumn<QString>("late"); // the file the walk reported apart from its new folder
    QTest::newRow("in the new folder") << QStringLiteral("inbox/late.txt");
    QTest::newRow("in a new folder inside it") << QStringLiteral("inbox/sub/late.txt");
}

// A walk that reports a new folder may also report a file inside it on its own, with no server
// id for its folder (the file was still being written when the folder was read, and settled
// when the walk looked again): it goes up only once the run has created its folder, and
// takes the folder's id then, not the walk's. Before, it went to the top of the server's disk.
void TestFilesBeingWritten::fileSeenBeforeItsNewFolderHadAnIdGoesUpInsideIt()
{
    QFETCH(QString, late);
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.folder->local().create("inbox/a.txt", "in the inbox"));
    QVERIFY(client.folder->local().createFolder("inbox/sub"));
    QVERIFY(writeNow(client.folder->localPath(late), "written last", false));
    // The walk reports the new folder whole, without the file still being written.
    WalkResult walked;
    {
        DirWalker walker(client.folder->syncDir());
        QObject::connect(&walker, &DirWalker::dirWalked, &walker,
                         [&walked](const WalkResult &result) { walked = result; }, Qt::DirectConnection);
        walker.start();
        QVERIFY(walker.wait(60000));
    }
    QCOMPARE(walked.added.keys(), QStringList{"\\inbox"});
    // Settled since, and taken on its own, as its folder's server id was none when it was seen.
    QVERIFY(client.folder->local().setTime(late, QDateTime::currentDateTime().addSecs(-10)));
    const SettledChecksum settled = SettledChecksum::take(client.folder->localPath(late));
    QVERIFY(settled.isValid());
    FSNode node(itemPathOf(late), false);
    QVERIFY(gAppGetFileId(client.folder->localPath(late), node.fileid));
    node.file_checksum = settled.checksum();
    node.file_size = settled.size();
    node.last_modified = settled.lastModified();
    walked.added.insert(node.item_path, node);

    SyncEngine &engine = client.driver->engine();
    const int from = client.driver->reports().size();
    engine.dirWalked(walked);
    QVERIFY(client.driver->waitForEnd(from));
    QCOMPARE(engine.currentState(), SyncEngine::Finished);
    const QStringList local = client.folder->localState();
    QCOMPARE(topItems(client.remote->remoteState()), QStringList{"d \\inbox"});
    QCOMPARE(client.remote->remoteState(), local);
    QCOMPARE(client.folder->snapshotState(), local);
}

// Thousands of files written into a new folder while the engine runs, a few still being written
// long after the rest: the watcher records the folder and its files, so the walk of the
// unsynced folders lists the new folder from the top (reading its files a moment after they
// were written) and, before, as a folder of its own a moment later, by when most of them had
// settled. None goes up before the folder has its server id; every one ends inside it, on the
// server as on the disk, and no mismatch is left to keep for ever.
void TestFilesBeingWritten::burstIntoANewFolderLandsInsideIt()
{
    constexpr int kFiles = 2000;
    constexpr int kGrowing = 4;
    Client client;
    QVERIFY(newClient(client));
    QStringList burst;
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    QList<QVariantList> recorded{{QStringLiteral("\\burst"), now, 1}};
    for (int i = 0; i < kFiles; ++i) {
        const QString path = QStringLiteral("burst/f%1.txt").arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY(writeNow(client.folder->localPath(path), QByteArray::number(i * 7919), false));
        burst << path;
        recorded << QVariantList{itemPathOf(path), now, 1};
    }
    QStringList growing;
    for (int i = 0; i < kGrowing; ++i) {
        growing << QStringLiteral("burst/growing %1.log").arg(i);
        QVERIFY(writeNow(client.folder->localPath(growing.last()), "begun\n", false));
        recorded << QVariantList{itemPathOf(growing.last()), now, 1};
    }
    // As the login's change handler records what the folder watcher reported.
    QVERIFY(UserDatabase(client.folder->databasePath()).updateUnsyncedItems(recorded));

    // The logs go on being written while the engine works, a line every few hundred ms.
    int lines = 0;
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        for (const QString &path : qAsConst(growing))
            writeNow(client.folder->localPath(path), QByteArray::number(lines) + "\n", true);
        if (++lines == 12)
            writer.stop();
    });
    writer.start(300);
    {
        // By the walk's second look at the new folder, the burst is over.
        ActionOnMessage burstOver("waits until it has settled: \\burst\\", [&](const QString &) {
            const QDateTime past = QDateTime::currentDateTime().addSecs(-10);
            for (const QString &path : qAsConst(burst))
                client.folder->local().setTime(path, past);
        });
        QVERIFY(client.driver->syncOnceAsWatched());
    }
    QCOMPARE(topItems(client.remote->remoteState()), QStringList{"d \\burst"});

    // The engine's own follow-up walks take the rest once it has settled.
    QTRY_VERIFY_WITH_TIMEOUT(!writer.isActive(), 30000);
    const QStringList local = client.folder->localState();
    QCOMPARE(local.size(), 1 + kFiles + kGrowing);
    QTRY_COMPARE_WITH_TIMEOUT(client.remote->remoteState(), local, 120000);
    QTRY_COMPARE_WITH_TIMEOUT(client.driver->engine().currentState(), SyncEngine::Finished, 60000);
    QCOMPARE(client.folder->snapshotState(), local);
}

void TestFilesBeingWritten::newFileOfAFolderRenamedInTheSameWalkStaysInIt_data()
{
    QTest::addColumn<QString>("folder"); // where the synced folder "inbox" goes
    QTest::newRow("renamed") << QStringLiteral("inbox2");
    QTest::newRow("moved") << QStringLiteral("archive/inbox");
}

// A file added to a folder that is renamed or moved before the next walk (a folder filled
// under a temporary name, then given its own): the walk finds the folder under a path the
// snapshot does not have yet, so the file comes without its folder's server id, and the run
// looks the id up when it hands the file over. The file goes up into the folder, and its row
// records that folder too: a later walk from the top must not take it for a file gone from
// there, and delete it on the server and here.
void TestFilesBeingWritten::newFileOfAFolderRenamedInTheSameWalkStaysInIt()
{
    QFETCH(QString, folder);
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.folder->local().create("inbox/a.txt", "synced first"));
    QVERIFY(client.folder->local().createFolder("archive"));
    QVERIFY(client.driver->syncOnce());
    QVERIFY(QDir().rename(client.folder->localPath("inbox"), client.folder->localPath(folder)));
    QVERIFY(client.folder->local().create(folder + "/late.txt", "written last"));
    // As the login's change handler records the rename and the new file.
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    QVERIFY(UserDatabase(client.folder->databasePath())
                .updateUnsyncedItems({{itemPathOf(folder), now, 1}, {itemPathOf(folder + "/late.txt"), now, 1}}));
    QVERIFY(client.driver->syncOnceAsWatched());
    const QStringList expected = gTestTreeState(
        {"archive/", folder + "/", folder + "/a.txt=synced first", folder + "/late.txt=written last"});
    QCOMPARE(client.remote->remoteState(), expected);

    // A walk of the whole folder, from the top, as after a restart.
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(client.remote->remoteState(), expected);
    QCOMPARE(client.account.recycleBin(_server), QStringList());
    QCOMPARE(client.folder->localState(), expected);
    QCOMPARE(client.folder->snapshotState(), expected);
}

QTEST_GUILESS_MAIN(TestFilesBeingWritten)
#include "tst_filesbeingwritten.moc"

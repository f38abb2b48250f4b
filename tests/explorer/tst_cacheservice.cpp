// The local services hub on a real temporary sync folder, made as the session makes it. Its
// sync engine is real but never gets past analysing (the server holds the filter list back,
// and the engine waits for it), so no walk or run writes or clears unsynced rows under the
// test: what the table holds is the test's and the change handler's.

#include "CacheService.h"

#include "ContextMenuService.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "DirWatcher.h"
#include "ExplorerSessionObjects.h"
#include "HTTPRequestQueue.h"
#include "LogCapture.h"
#include "LoginHubStart.h"
#include "LocalChangeIgnoreList.h"
#include "LocalItemMove.h"
#include "MoveFileOverride.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "PrivateLocalServer.h"
#include "RawDatabase.h"
#include "ServerFolderModifier.h"
#include "SessionObjectFactories.h"
#include "SessionTimers.h"
#include "ShellExtensionClient.h"
#include "SlowFolderWriter.h"
#include "StatusService.h"
#include "SyncClient.h"
#include "SyncEngine.h"
#include "SyncFolderFixture.h"
#include "SyncOutcomeWriter.h"
#include "SyncRunDriver.h"
#include "TestFiles.h"
#include "TestSettingsSandbox.h"
#include "UserDatabase.h"
#include "WholeSecondMount.h"

#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Long enough for any test: the engine stays in its first cycle.
constexpr int kForeverMs = 600000;
constexpr int kWaitMs = 20000;
const QString kDownloadInfoRoute = QStringLiteral("GET /pda/{uid}/fcommon/{rid}/get_download_info");

// A hub as the session sees it, for an engine driven by the test: only its presence counts.
class PresentHub : public LocalServicesHub
{
public:
    bool isRunning() const override { return true; }
    SyncEngine *syncEngine() const override { return nullptr; }
};

} // namespace

class TestCacheService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void statusOfPath_data();
    void statusOfPath();
    void ignoreListKeepsOneCopyAndCaseVariants();
    void runEndEmptiesTheListsAgain_data();
    void runEndEmptiesTheListsAgain();
    void secondLoginStartsWithAnEmptyUnsyncedTable();
    void occupiedTargetMoveRuns();
    void folderPlacedByATransferIsIgnoredByItemPath();
    void endsPromptlyWithAClientMidFrame();
    void commandServiceWorksInTheLoginsFolder();
    void watchLimitMakesEveryWalkWhole();
    void changeDuringACycleGetsACycleOfItsOwn();
    void folderFilledUnderATemporaryNameGoesUpUnderItsNewName();
    void folderFilledSlowlyUnderATemporaryNameLosesNothing_data();
    void folderFilledSlowlyUnderATemporaryNameLosesNothing();
    void engineBeyondTheWatchLimitFindsUnrecordedChanges();
    void changeWhereTheRunChangedTooReachesTheServer_data();
    void changeWhereTheRunChangedTooReachesTheServer();
    void downloadsStartNoRunOfTheirOwn();
    void rewriteKeepingItsTimeReachesTheServer_data();
    void rewriteKeepingItsTimeReachesTheServer();
    void downloadRewrittenOnAWholeSecondFileSystem_data();
    void downloadRewrittenOnAWholeSecondFileSystem();
    void downloadsIntoAnotherFileSystemStartNoRunOfTheirOwn();
    void folderDeletedAndCopiedBackKeepsItsEntries_data();
    void folderDeletedAndCopiedBackKeepsItsEntries();
    void syncFolderGoneWhileIdleIsToldAtOnce_data();
    void syncFolderGoneWhileIdleIsToldAtOnce();

private:
    // The server holds the filter list back, so every engine stays in its first analysis.
    void holdFilterList();
    // A hub on the fixture's folder, started (cacheReady emitted) and watching.
    bool startHub();
    // A hub on the folder of a client of an account of its own, whose cycles run for real from
    // the start: started, with its first cycles (an empty folder, an empty disk) over.
    bool startHubOfItsOwn(SyncClient &client);
    // Waits until the hub's engine has ended its cycles and none is due before the resync.
    bool waitUntilQuiet();
    QStringList unsyncedRows();
    // Every change reported before is handled once this returns (new files are handled
    // last, in a batch); false when the marker file never got its row.
    bool settle();
    // A client of its own account with a.txt, b.txt and x.log synced by its hub, which is quiet.
    // more: further files ("path=content") synced with them.
    bool startHubWithThreeFiles(SyncClient &client, const QStringList &more = {});
    // The hub's view of the client agrees with the server, and stays so: the tree, the
    // snapshot, no unsynced row left, nothing in the recycle bin.
    // recycled: what the recycle bin holds then (names).
    void checkConverged(SyncClient &client, const QStringList &expected, const QStringList &recycled = {});
    // Four new files of a colleague's in folder ("" or "name/") come down in one run of the hub's
    // engine, and no run follows for their reports; expected: the tree before them.
    void checkNewDownloadsMakeOneRun(SyncClient &client, const QString &folder, QStringList expected);
    bool addUnsyncedRow(const QString &itemPath)
    {
        return UserDatabase(_sync->databasePath()).updateUnsyncedItem(itemPath, 1, 1);
    }

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    std::unique_ptr<DevServerProcess> _server;
    std::unique_ptr<TestSettingsSandbox> _sandbox;
    std::unique_ptr<SyncFolderFixture> _sync;
    std::shared_ptr<CacheService> _hub;
    int _markers = 0;
    // The item paths the engines said they were about to change, from every thread.
    void noteExpectedChanges();
    QStringList expectedSeen();
    QMutex _expectedMutex;
    QStringList _expectedSeen;
};

void TestCacheService::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterExplorerSessionObjects();
    // The root window's command service comes from the same registration.
    QVERIFY(dynamic_cast<ContextMenuService *>(ContextMenuCommands::create().get()));
}

void TestCacheService::cleanupTestCase()
{
    SessionObjectFactories::setCacheServiceFactory(nullptr);
    ContextMenuCommands::setFactory(nullptr);
}

void TestCacheService::holdFilterList()
{
    QVERIFY(_server->holdSyncFilterList(QString::fromLatin1(DemoAccounts::DemoUserId), kForeverMs));
    SessionTimers::setInterval(SessionTimers::SyncFilterFallback, kForeverMs);
}

void TestCacheService::init()
{
    // A server of its own for each test: every held filter request keeps one of its few
    // workers busy until the server ends.
    _server = std::make_unique<DevServerProcess>();
    QString error;
    QVERIFY2(_server->start(&error), qPrintable(error));
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    holdFilterList();
    _sandbox = std::make_unique<TestSettingsSandbox>();
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    QVERIFY(_sync->signInAsDemoAccount(_server->host()));
    LocalFolderModifier &local = _sync->local();
    QVERIFY(local.create("a.txt", "A"));
    QVERIFY(local.create("b.txt", "B"));
    QVERIFY(local.create("docs/x.txt", "X"));
    QVERIFY(_sync->markAllSynced());
}

void TestCacheService::cleanup()
{
    if (_sync)
        _sync->session().setCacheService(nullptr);
    _hub.reset();
    _sync.reset();
    _sandbox.reset();
    HTTPRequestQueue::setSharedInstance(nullptr);
    SessionTimers::reset();
    if (_server)
        _server->printLogTailIfTestFailed();
    _server.reset();
}

bool TestCacheService::startHub()
{
    _hub = gTestStartLoginHub(*_sync, kWaitMs);
    return _hub != nullptr;
}

void TestCacheService::noteExpectedChanges()
{
    {
        QMutexLocker lock(&_expectedMutex);
        _expectedSeen.clear();
    }
    _hub->expectedChanges().setOnExpect([this](const QString &itemPath) {
        QMutexLocker lock(&_expectedMutex);
        _expectedSeen << itemPath;
    });
}

QStringList TestCacheService::expectedSeen()
{
    QMutexLocker lock(&_expectedMutex);
    return _expectedSeen;
}

bool TestCacheService::startHubOfItsOwn(SyncClient &client)
{
    client.folder->activate();
    _hub = gTestStartLoginHub(*client.folder, kWaitMs);
    return _hub && waitUntilQuiet();
}

bool TestCacheService::waitUntilQuiet()
{
    SyncEngine *engine = _hub->syncEngine();
    return QTest::qWaitFor(
        [&] {
            QSignalSpy finished(engine, &SyncEngine::syncFinished);
            QTest::qWait(1000);
            const qint64 due = engine->nextCycleDueMs();
            return finished.isEmpty() && engine->state() == SyncEngine::Finished
                && (due == 0 || due - QDateTime::currentMSecsSinceEpoch() > 60000);
        },
        60000);
}

QStringList TestCacheService::unsyncedRows()
{
    RawDatabase raw(_sync->databasePath());
    QStringList rows = raw.rows(QStringLiteral("SELECT item_path FROM temp_unsynced_item"));
    rows.sort();
    return rows;
}

bool TestCacheService::settle()
{
    const QString marker = QStringLiteral("marker-%1.txt").arg(++_markers);
    return _sync->local().create(marker, "")
        && QTest::qWaitFor([&] { return unsyncedRows().contains(QLatin1Char('\\') + marker); }, kWaitMs);
}

void TestCacheService::statusOfPath_data()
{
    QTest::addColumn<QString>("path"); // "<sync>" stands for the sync folder, "<SYNC>" for it in capitals
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("tableDropped");
    QTest::addColumn<int>("status");

    const QString a = QStringLiteral("\\a.txt");
    const QString docsX = QStringLiteral("\\docs\\x");
    QTest::newRow("folder itself, no row") << "<sync>" << QStringList() << false << 2;
    QTest::newRow("folder itself, a row") << "<sync>" << QStringList{a} << false << 3;
    QTest::newRow("file with a row") << "<sync>/a.txt" << QStringList{a} << false << 3;
    QTest::newRow("folder above a row") << "<sync>/docs" << QStringList{docsX} << false << 3;
    QTest::newRow("synced file") << "<sync>/a.txt" << QStringList{docsX} << false << 2;
    QTest::newRow("outside") << "/tmp/x" << QStringList{a} << false << 0;
    QTest::newRow("other letter case of the folder") << "<SYNC>/a.txt" << QStringList{a} << false << 0;
    QTest::newRow("sibling with the folder as prefix") << "<sync>2/a.txt" << QStringList{a} << false << 0;
    QTest::newRow("leaving by ..") << "<sync>/docs/../../a.txt" << QStringList{a} << false << 0;
    // A lookup that failed is no proof of "synced".
    QTest::newRow("table dropped") << "<sync>/a.txt" << QStringList() << true << 3;
}

void TestCacheService::statusOfPath()
{
    QFETCH(QString, path);
    QFETCH(QStringList, rows);
    QFETCH(bool, tableDropped);
    QFETCH(int, status);

    QVERIFY(startHub());
    for (const QString &row : rows)
        QVERIFY(addUnsyncedRow(row));
    if (tableDropped)
        QVERIFY(UserDatabase(_sync->databasePath()).unintializeTempUnsyncedTable());
    path.replace(QLatin1String("<sync>"), _sync->syncDir())
        .replace(QLatin1String("<SYNC>"), _sync->syncDir().toUpper());
    QCOMPARE(_hub->statusOfPath(path), status);
}

void TestCacheService::ignoreListKeepsOneCopyAndCaseVariants()
{
    QVERIFY(startHub());
    QCOMPARE(LocalChangeIgnoreList::installed(), static_cast<LocalChangeIgnoreList *>(_hub.get()));
    LocalChangeIgnoreList::installed()->addIgnoredPath(QStringLiteral("\\a"));
    _hub->addIgnoredPath(QStringLiteral("\\a"));
    _hub->addIgnoredPath(QStringLiteral("\\A"));
    QCOMPARE(_hub->expectedChanges().pendingPaths(), (QStringList{QStringLiteral("\\A"), QStringLiteral("\\a")}));
}

void TestCacheService::runEndEmptiesTheListsAgain_data()
{
    QTest::addColumn<bool>("paused");
    QTest::newRow("run finished") << false;
    QTest::newRow("run stopped") << true;
}

void TestCacheService::runEndEmptiesTheListsAgain()
{
    QFETCH(bool, paused);
    QVERIFY(startHub());
    // A reported name is otherwise suppressed for this whole test.
    _hub->folderWatcher()->setRecentWindowMs(kForeverMs);
    _hub->addIgnoredPath(QStringLiteral("\\other.txt"));

    const QString a = QStringLiteral("\\a.txt");
    QVERIFY(_sync->local().write("a.txt", "A2"));
    QTRY_VERIFY_WITH_TIMEOUT(unsyncedRows().contains(a), kWaitMs);
    QVERIFY(UserDatabase(_sync->databasePath()).removeTempUnyncedItem(a, 0, false));
    QVERIFY(!unsyncedRows().contains(a));

    SyncEngine *engine = _hub->syncEngine();
    if (paused)
        emit engine->stopSync();
    else
        emit engine->syncFinished();
    QVERIFY(!_hub->holdsPaths());
    // The next save of the name the watcher reported before is the user's change again.
    QVERIFY(_sync->local().write("a.txt", "A3"));
    QTRY_VERIFY_WITH_TIMEOUT(unsyncedRows().contains(a), kWaitMs);
}

void TestCacheService::secondLoginStartsWithAnEmptyUnsyncedTable()
{
    QVERIFY(UserDatabase(_sync->databasePath()).unintializeTempUnsyncedTable());
    QVERIFY(startHub());
    QCOMPARE(LocalChangeIgnoreList::installed(), static_cast<LocalChangeIgnoreList *>(_hub.get()));
    QVERIFY(addUnsyncedRow(QStringLiteral("\\a.txt")));
    QCOMPARE(unsyncedRows(), QStringList{QStringLiteral("\\a.txt")});

    _hub.reset();
    QCOMPARE(LocalChangeIgnoreList::installed(), nullptr);
    bool ok = true;
    UserDatabase(_sync->databasePath()).isItemUnsynced(QStringLiteral("\\"), &ok);
    QVERIFY2(!ok, "the unsynced items table outlived the login");

    QVERIFY(startHub());
    QVERIFY(!UserDatabase(_sync->databasePath()).isItemUnsynced(QStringLiteral("\\"), &ok));
    QVERIFY(ok);
}

void TestCacheService::occupiedTargetMoveRuns()
{
    QVERIFY(startHub());
    const QString rid = _sync->ridOf(QStringLiteral("a.txt"));
    QVERIFY(!rid.isEmpty());
    QString fileId;
    QVERIFY(gAppMoveLocalItem(_sync->localPath("a.txt"), _sync->localPath("b.txt"), _sync->localPath("b.txt"), rid,
                              fileId));
    QCOMPARE(_sync->localState(), gTestTreeState({"b.txt=A", "b(1).txt=B", "docs/", "docs/x.txt=X"}));
    // The program's own move is no change of the user's.
    QVERIFY(settle());
    const QStringList rows = unsyncedRows();
    QVERIFY2(!rows.contains(QStringLiteral("\\a.txt")) && !rows.contains(QStringLiteral("\\b.txt")),
             qPrintable(rows.join(QLatin1Char(' '))));
}

void TestCacheService::folderPlacedByATransferIsIgnoredByItemPath()
{
    LocalFolderModifier &local = _sync->local();
    QVERIFY(local.create("src/f.txt", "F"));
    QVERIFY(local.create("other/dst/g.txt", "G"));
    QVERIFY(_sync->markAllSynced());
    QVERIFY(startHub());
    noteExpectedChanges();
    QString destinationId;
    QString finalDestination;
    QVERIFY(gAppMoveFileOverride(_sync->localPath("src"), QString(), _sync->localPath("other/dst"),
                                 _sync->ridOf(QStringLiteral("src")), destinationId, finalDestination, false));
    QVERIFY(QFileInfo::exists(_sync->localPath("other/src/f.txt")));
    // What the move touches is listed as the change handler names items.
    const QStringList ignored = expectedSeen();
    QVERIFY2(ignored.contains(QStringLiteral("\\src\\f.txt"))
                 && ignored.contains(QStringLiteral("\\other\\dst\\g.txt")),
             qPrintable(ignored.join(QLatin1Char(' '))));
}

void TestCacheService::endsPromptlyWithAClientMidFrame()
{
    QVERIFY(startHub());
    const QString socketPath = PrivateLocalServer::socketPath(cacheStatusPipeName());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath), kWaitMs);
    ShellExtensionClient client(socketPath);
    QVERIFY(client.open());
    QCOMPARE(client.askStatus(_sync->localPath("a.txt")), 2);
    QVERIFY(client.send(ShellExtensionClient::statusFrame(_sync->localPath("b.txt")).left(100)));

    QSignalSpy statusEnded(_hub->statusService(), &QThread::finished);
    QSignalSpy handlerEnded(_hub->changeHandlerThread(), &QThread::finished);
    QSignalSpy watcherEnded(_hub->folderWatcher(), &QThread::finished);
    if (_sync)
        _sync->session().setCacheService(nullptr);
    _hub.reset();
    QCOMPARE(statusEnded.count(), 1);
    QCOMPARE(handlerEnded.count(), 1);
    QCOMPARE(watcherEnded.count(), 1);
    QVERIFY(!QFileInfo::exists(socketPath));
    QVERIFY(client.waitForClosed());
}

void TestCacheService::commandServiceWorksInTheLoginsFolder()
{
    // The root window's command service outlives logins; each login's hub hands it the folder.
    const std::unique_ptr<ContextMenuCommands> commands = ContextMenuCommands::create();
    QVERIFY(commands);
    QStringList shared;
    connect(commands.get(), &ContextMenuCommands::shareFileSignal, this,
            [&shared](const QStringList &ids, const QStringList &) { shared << ids; });
    commands->start();
    const QByteArray share = ShellExtensionClient::commandMessage(0, QStringLiteral(R"(\a.txt)"));
    LogCapture log;
    const QString socketPath = PrivateLocalServer::socketPath(cacheCommandPipeName());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath), kWaitMs);
    ShellExtensionClient client(socketPath);
    QVERIFY(client.open());

    // Nobody has signed in yet, whatever folder the session names.
    QVERIFY(client.send(share));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("no sync folder is handed over")), kWaitMs);

    QVERIFY(startHub());
    QVERIFY(client.send(share));
    QTRY_COMPARE_WITH_TIMEOUT(shared, QStringList{_sync->ridOf(QStringLiteral("a.txt"))}, kWaitMs);

    // The login ends, and its folder with it.
    _sync->session().setCacheService(nullptr);
    _hub.reset();
    log.clear();
    QVERIFY(client.send(share));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("no sync folder is handed over")), kWaitMs);
    QCOMPARE(shared.size(), 1);
}

void TestCacheService::watchLimitMakesEveryWalkWhole()
{
    QVERIFY(startHub());
    QSignalSpy notices(_hub.get(), &LocalServicesHub::showTrayToolTip);
    QVERIFY(!_hub->syncEngine()->alwaysWalksWholeFolder());
    emit _hub->folderWatcher()->watchLimitReached(QStringLiteral("limit reached"));
    QTRY_VERIFY_WITH_TIMEOUT(_hub->syncEngine()->alwaysWalksWholeFolder(), kWaitMs);
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("limit reached"));
}

// A change the watcher could not see gets no unsynced row; only a whole walk finds it, also
// after a good run (which otherwise narrows the next walk to the recorded folders).
void TestCacheService::engineBeyondTheWatchLimitFindsUnrecordedChanges()
{
    _server->admin(QStringLiteral("fault/clear"));
    SessionTimers::reset();
    SyncFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.signInAsDemoAccount(_server->host()));
    PresentHub hub;
    folder.session().setCacheService(&hub);
    SyncRunDriver driver(folder);
    driver.engine().setAlwaysWalkWholeFolder(true);
    QVERIFY(driver.syncOnce());
    QVERIFY(folder.local().create("unwatched.txt", "U"));
    QVERIFY(driver.settle("unwatched.txt"));
    QVERIFY(driver.syncOnce());
    ServerFolderModifier remote(*_server, DemoAccounts::DemoUserId);
    const QStringList local = folder.localState();
    QCOMPARE(local.size(), 1);
    const QStringList remoteState = remote.remoteState();
    QVERIFY2(remoteState.contains(local.first()), qPrintable(remoteState.join(QLatin1String(", "))));
    folder.session().setCacheService(nullptr);
}

// The engine ignores triggers while it analyses or syncs; a change recorded then must not
// wait for the resync half an hour later.
void TestCacheService::changeDuringACycleGetsACycleOfItsOwn()
{
    // A folder the server knows nothing of yet: its cycles run for real.
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    QVERIFY(_sync->signInAsDemoAccount(_server->host()));
    QVERIFY(_sync->local().create("a.txt", "A"));
    QVERIFY(startHub());
    SyncEngine *engine = _hub->syncEngine();
    QCOMPARE(engine->state(), SyncEngine::Analysing);
    QVERIFY(_sync->local().write("a.txt", "A2"));
    QTRY_VERIFY_WITH_TIMEOUT(unsyncedRows().contains(QStringLiteral("\\a.txt")), kWaitMs);

    // The held cycle gives way to one that walks without the filter list, as the engine does
    // when the server does not answer.
    engine->stopSyncing(false);
    SessionTimers::setInterval(SessionTimers::SyncFilterFallback, 1);
    QSignalSpy finished(engine, &SyncEngine::syncFinished);
    engine->triggerTimeout();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 2, 60000);
}

// Unpacking into a temporary folder and renaming it when done: the folder is renamed while its
// new files still wait for the change handler's batch (held open here for longer than the
// burst takes). The rename starts a run all the same, and the files go up under the new name,
// with no trigger from the test.
void TestCacheService::folderFilledUnderATemporaryNameGoesUpUnderItsNewName()
{
    SyncClient client;
    QVERIFY(client.open(*_server));
    const auto dropHub = qScopeGuard([&] {
        client.folder->session().setCacheService(nullptr);
        _hub.reset();
    });
    QVERIFY(startHubOfItsOwn(client));

    SessionTimers::setInterval(SessionTimers::LocalChangeBatch, 3000);
    LocalFolderModifier &local = client.folder->local();
    const QString temporary = QStringLiteral("新目录.tmp");
    const QString final = QStringLiteral("新目录");
    QStringList reported;
    connect(_hub->folderWatcher(), &DirWatcher::fsFileAddedEvent, this,
            [&reported](const QString &name) { reported << name; });
    QVERIFY(local.createFolder(temporary));
    // Its files are written once the watcher watches it, as when they come a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(reported.contains(temporary), kWaitMs);
    QStringList expected{QStringLiteral("d \\新目录")};
    for (int i = 1; i <= 20; ++i) {
        const QString name = QStringLiteral("文件%1.txt").arg(i);
        QVERIFY(local.create(temporary + QLatin1Char('/') + name, "unpacked " + QByteArray::number(i)));
        expected << QStringLiteral("f \\新目录\\") + name;
    }
    QVERIFY(local.rename(temporary, final));

    // The server's lines without their versions and checksums, of the new folder only.
    const auto uploaded = [&] {
        QStringList names;
        for (const QString &line : client.remote->remoteState()) {
            if (line.contains(final))
                names << line.section(QLatin1Char(' '), 0, 1);
        }
        names.sort();
        return names;
    };
    expected.sort();
    QTRY_COMPARE_WITH_TIMEOUT(uploaded(), expected, 60000);
}

void TestCacheService::folderFilledSlowlyUnderATemporaryNameLosesNothing_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("0.05 s per file") << 50;
    QTest::newRow("0.1 s per file") << 100;
    QTest::newRow("0.3 s per file") << 300;
}

// A program fills a folder under a temporary name, a file at a time with files written now
// (each waits to settle before it goes up), and renames the folder right after the last one.
// Files that went up under the temporary name follow the folder's rename on the server;
// nothing the user did not delete is deleted on either side, and the events of the fill are
// gathered into a few runs rather than a run each.
void TestCacheService::folderFilledSlowlyUnderATemporaryNameLosesNothing()
{
    QFETCH(int, intervalMs);
    SyncClient client;
    QVERIFY(client.open(*_server));
    const auto dropHub = qScopeGuard([&] {
        client.folder->session().setCacheService(nullptr);
        _hub.reset();
    });
    QVERIFY(startHubOfItsOwn(client));
    const QString syncRequest = QStringLiteral("PUT /pda/{uid}/sync");
    QVERIFY(_server->resetRequestCounts());

    SlowFolderWriter writer(client.folder->syncDir(), QStringLiteral("乙.tmp"), QStringLiteral("乙"), 20, intervalMs);
    writer.start();
    QTRY_VERIFY_WITH_TIMEOUT(writer.isFinished(), 60000);
    QVERIFY(writer.succeeded());
    const QStringList expected = gTestTreeState(writer.expectedEntries());
    QTRY_COMPARE_WITH_TIMEOUT(client.remote->remoteState(), expected, 60000);
    // The runs the fill and its settling started are over, and so is one more that walks the
    // whole folder, as after a restart: each could lose what the ones before put in place.
    QVERIFY(waitUntilQuiet());
    const int syncRequests = _server->requestCount(syncRequest);
    QSignalSpy finished(_hub->syncEngine(), &SyncEngine::syncFinished);
    _hub->syncEngine()->setFilterChanged(true);
    _hub->syncEngine()->triggerTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);

    QCOMPARE(client.remote->remoteState(), expected);
    // Each went up once, and what went up under the temporary name was moved with its folder.
    for (const QVariant &item : client.remote->items()) {
        if (!item.toMap().value(QStringLiteral("is_dir")).toBool())
            QCOMPARE(item.toMap().value(QStringLiteral("version")).toInt(), 1);
    }
    QCOMPARE(client.account.recycleBin(*_server), QStringList());
    QCOMPARE(client.folder->localState(), expected);
    QCOMPARE(client.folder->snapshotState(), expected);
    RawDatabase raw(client.folder->databasePath());
    const QStringList unsynced = raw.rows(QStringLiteral("SELECT item_path || ' ' || last_modified FROM temp_unsynced_item"));
    QVERIFY2(unsynced.isEmpty(), qPrintable(unsynced.join(QLatin1Char(' '))));
    // The fill's changes are gathered: the run of its first change and those of the walks for
    // files settling, not a run each (two dozen of them at 0.3 s per file).
    QVERIFY2(syncRequests <= 8, qPrintable(QStringLiteral("%1 sync requests").arg(syncRequests)));
}

bool TestCacheService::startHubWithThreeFiles(SyncClient &client, const QStringList &more)
{
    if (!client.open(*_server))
        return false;
    LocalFolderModifier &local = client.folder->local();
    const QDateTime old = QDateTime::currentDateTime().addSecs(-60);
    QStringList files = more;
    for (const char *name : {"a.txt", "b.txt", "x.log"})
        files << QString::fromLatin1(name) + QLatin1Char('=') + QString::fromLatin1(name).toUpper();
    for (const QString &file : qAsConst(files)) {
        const QString name = file.section(QLatin1Char('='), 0, 0);
        if (!local.create(name, file.section(QLatin1Char('='), 1).toUtf8()) || !local.setTime(name, old))
            return false;
    }
    return startHubOfItsOwn(client) && client.remote->remoteState() == client.folder->localState()
        && client.remote->remoteState().size() >= files.size();
}

void TestCacheService::checkConverged(SyncClient &client, const QStringList &expected, const QStringList &recycled)
{
    QTRY_COMPARE_WITH_TIMEOUT(client.remote->remoteState(), expected, 60000);
    QVERIFY(waitUntilQuiet());
    QCOMPARE(client.remote->remoteState(), expected);
    QCOMPARE(client.folder->localState(), expected);
    QCOMPARE(client.folder->snapshotState(), expected);
    RawDatabase raw(client.folder->databasePath());
    const QStringList unsynced = raw.rows(QStringLiteral("SELECT item_path || ' ' || last_modified FROM temp_unsynced_item"));
    QVERIFY2(unsynced.isEmpty(), qPrintable(unsynced.join(QLatin1Char(' '))));
    QCOMPARE(client.account.recycleBin(*_server), recycled);
}

void TestCacheService::changeWhereTheRunChangedTooReachesTheServer_data()
{
    // first: the user's change that starts the run; then: the user's change at a path the run
    // changes itself, made while the run holds a download; expected: the user's tree. Steps:
    // "rename from>to", "move in name=content" (an old file from elsewhere), "write
    // name=content", "rewrite name=content" (in place, of the same size, its time kept to the
    // second), "server name=content" (a colleague's new file), "server-rename from>to".
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("then");
    QTest::addColumn<QStringList>("expected");
    // Further files synced before, and what goes to the recycle bin.
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<QStringList>("recycled");
    // What the server holds while the change is made: "download" (a colleague's file, after the
    // run applied the server's answer), or "change set" (the run's request that sends its
    // changes, before the server has answered it).
    QTest::addColumn<QString>("held");
    QTest::newRow("new file at the name the run's rename freed")
        << QStringList{"rename x.log>x.log.1"} << QStringList{"move in x.log=newlog"}
        << QStringList{"a.txt=A.TXT", "b.txt=B.TXT", "x.log=newlog", "x.log.1=X.LOG"} << QStringList{} << QStringList{} << "download";
    QTest::newRow("rename onto the name the run's rename freed")
        << QStringList{"rename a.txt>a.old"} << QStringList{"rename b.txt>a.txt"}
        << QStringList{"a.old=A.TXT", "a.txt=B.TXT", "x.log=X.LOG"} << QStringList{} << QStringList{} << "download";
    QTest::newRow("last step of a swap")
        << QStringList{"rename a.txt>t.mid", "rename b.txt>a.txt"} << QStringList{"rename t.mid>b.txt"}
        << QStringList{"a.txt=B.TXT", "b.txt=A.TXT", "x.log=X.LOG"} << QStringList{} << QStringList{} << "download";
    QTest::newRow("edit of the file the run placed")
        << QStringList{"server p.txt=P", "rename x.log>x.log.1"} << QStringList{"write p.txt=mine"}
        << QStringList{"a.txt=A.TXT", "b.txt=B.TXT", "p.txt=mine", "x.log.1=X.LOG"} << QStringList{} << QStringList{} << "download";
    QTest::newRow("same-size edit of the file the run placed, in the same second")
        << QStringList{"server p.txt=PPPP", "rename x.log>x.log.1"} << QStringList{"rewrite p.txt=MINE"}
        << QStringList{"a.txt=A.TXT", "b.txt=B.TXT", "p.txt=MINE", "x.log.1=X.LOG"} << QStringList{} << QStringList{} << "download";
    QTest::newRow("rename onto the name the run renamed a file to")
        << QStringList{"server-rename b.txt>q.txt", "rename x.log>x.log.1"}
        << QStringList{"rename q.txt>s.txt", "rename a.txt>q.txt"}
        << QStringList{"q.txt=A.TXT", "s.txt=B.TXT", "x.log.1=X.LOG"} << QStringList{} << QStringList{} << "download";
    QTest::newRow("folder moved in over the one the run renamed")
        << QStringList{"server-rename f>d", "rename x.log>x.log.1"} << QStringList{"out d", "in d/m.txt=M"}
        << QStringList{"a.txt=A.TXT", "b.txt=B.TXT", "d/", "d/m.txt=M", "x.log.1=X.LOG"} << QStringList{"f/y.txt=Y"}
        << QStringList{"/d|y.txt"} << "download";
    QTest::newRow("control: new file where the run changed nothing")
        << QStringList{"rename a.txt>a.old"} << QStringList{"move in c.txt=C"}
        << QStringList{"a.old=A.TXT", "b.txt=B.TXT", "c.txt=C", "x.log=X.LOG"} << QStringList{} << QStringList{} << "download";
    QTest::newRow("empty file the run made, written by the user half a second later")
        << QStringList{"server e.txt=", "rename x.log>x.log.1"} << QStringList{"write-late e.txt=mine"}
        << QStringList{"a.txt=A.TXT", "b.txt=B.TXT", "e.txt=mine", "x.log.1=X.LOG"} << QStringList{} << QStringList{}
        << "download";
    QTest::newRow("download moved on to another folder as soon as it has its name")
        << QStringList{"on-placing inbox/p.txt>done/p.txt", "server inbox/p.txt=P", "rename x.log>x.log.1"}
        << QStringList{} << QStringList{"a.txt=A.TXT", "b.txt=B.TXT", "done/", "done/p.txt=P", "inbox/", "x.log.1=X.LOG"}
        << QStringList{} << QStringList{} << "download";
    QTest::newRow("change set held: rename onto the name the run renames away")
        << QStringList{"rename a.txt>a.old"} << QStringList{"rename b.txt>a.txt"}
        << QStringList{"a.old=A.TXT", "a.txt=B.TXT", "x.log=X.LOG"} << QStringList{} << QStringList{} << "change set";
    QTest::newRow("change set held: last step of a swap through a third name")
        << QStringList{"rename a.txt>t.mid", "rename b.txt>a.txt"} << QStringList{"rename t.mid>b.txt"}
        << QStringList{"a.txt=B.TXT", "b.txt=A.TXT", "x.log=X.LOG"} << QStringList{} << QStringList{} << "change set";
    QTest::newRow("change set held: new file at the name the run renames away")
        << QStringList{"rename x.log>x.log.1"} << QStringList{"move in x.log=newlog"}
        << QStringList{"a.txt=A.TXT", "b.txt=B.TXT", "x.log=newlog", "x.log.1=X.LOG"} << QStringList{} << QStringList{}
        << "change set";
    QTest::newRow("change set held, control: rename onto a name nobody used")
        << QStringList{"rename a.txt>a.old"} << QStringList{"rename b.txt>c.txt"}
        << QStringList{"a.old=A.TXT", "c.txt=B.TXT", "x.log=X.LOG"} << QStringList{} << QStringList{} << "change set";
}

// The user keeps working while a run is under way, at a path the run has just changed itself
// (renamed on the server's answer, or placed a download at), or is about to change (its change
// set on its way). The server holds the run's download or its change set while the change is
// made. The change reaches the server by itself, in the run after this one.
void TestCacheService::changeWhereTheRunChangedTooReachesTheServer()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, then);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, more);
    QFETCH(QStringList, recycled);
    QFETCH(QString, held);
    const auto dropHook = qScopeGuard([] { SyncOutcomeWriter::setAfterPlacing({}); });
    SyncClient client;
    const auto dropHub = qScopeGuard([&] {
        client.folder->session().setCacheService(nullptr);
        _hub.reset();
    });
    QVERIFY(startHubWithThreeFiles(client, more));
    QTemporaryDir outside;
    LocalFolderModifier &local = client.folder->local();
    const auto apply = [&](const QString &step) {
        const QString verb = step.section(QLatin1Char(' '), 0, -2);
        const QString what = step.section(QLatin1Char(' '), -1);
        const QString name = what.section(QLatin1Char('='), 0, 0);
        const QByteArray content = what.section(QLatin1Char('='), 1).toUtf8();
        if (verb == "rename")
            return local.rename(what.section(QLatin1Char('>'), 0, 0), what.section(QLatin1Char('>'), 1));
        if (verb == "write") {
            // A download is listed a moment before it takes its name.
            const QString path = client.folder->localPath(name);
            return QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 10000) && local.write(name, content);
        }
        if (verb == "write-late") {
            // Half a second after the engine made the file: within the watcher's window for a
            // name just reported.
            const QString path = client.folder->localPath(name);
            return QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 10000)
                && (QTest::qWait(500), true) && local.write(name, content);
        }
        if (verb == "on-placing") {
            // A program of the user's that moves each download on as soon as it has its name.
            const QString from = client.folder->localPath(what.section(QLatin1Char('>'), 0, 0));
            const QString to = client.folder->localPath(what.section(QLatin1Char('>'), 1));
            SyncOutcomeWriter::setAfterPlacing([from, to](const QString &placed) {
                if (placed == from && QDir().mkpath(QFileInfo(to).path()))
                    QFile::rename(from, to);
            });
            return true;
        }
        if (verb == "rewrite") {
            const QString path = client.folder->localPath(name);
            return QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 10000) && gTestRewriteInTheSameSecond(path, content);
        }
        if (verb == "server")
            return client.remote->create(name, content);
        if (verb == "server-rename")
            return client.remote->rename(what.section(QLatin1Char('>'), 0, 0), what.section(QLatin1Char('>'), 1));
        if (verb == "out")
            return QDir().rename(client.folder->localPath(name), outside.filePath(QStringLiteral("away")));
        if (verb == "in") {
            // A folder of the user's, with its file, moved in whole.
            const QString folder = name.section(QLatin1Char('/'), 0, 0);
            const QString mine = outside.filePath(QStringLiteral("mine"));
            return gTestWriteAged(mine + QLatin1Char('/') + name.section(QLatin1Char('/'), 1), content, 60)
                && QDir().rename(mine, client.folder->localPath(folder));
        }
        // Moved in from elsewhere, with the time it had there.
        const QString from = outside.filePath(name);
        return gTestWriteAged(from, content, 60) && QFile::rename(from, client.folder->localPath(name));
    };
    QString heldPath = QString("/pda/" + client.account.userId + "/sync");
    QString heldRoute = QStringLiteral("PUT /pda/{uid}/sync");
    if (held == "download") {
        // The colleague's file whose download the server holds: the run is under way meanwhile.
        QVERIFY(client.remote->create("held.bin", "held"));
        const QString heldRid = client.remote->remoteId("held.bin");
        QVERIFY(!heldRid.isEmpty());
        heldPath = QString("/pda/" + client.account.userId + "/fcommon/" + heldRid + "/get_download_info");
        heldRoute = kDownloadInfoRoute;
        expected << "held.bin=held";
    }
    QCOMPARE(_server->admin("fault", {{"path", heldPath}, {"delay_ms", 4000}, {"times", 1}}).value("result").toInt(),
             200);
    const int heldAsked = _server->requestCount(heldRoute);
    for (const QString &step : first)
        QVERIFY2(apply(step), qPrintable(step));
    SyncEngine *engine = _hub->syncEngine();
    // The run waits for what the server holds.
    QTRY_VERIFY_WITH_TIMEOUT(_server->requestCount(heldRoute) > heldAsked, 30000);
    QCOMPARE(engine->state(), SyncEngine::Syncing);
    for (const QString &step : then)
        QVERIFY2(apply(step), qPrintable(step));
    QCOMPARE(engine->state(), SyncEngine::Syncing);
    checkConverged(client, gTestTreeState(expected), recycled);
}

// Files the run places (a second name of the staging file, whose first name then goes) are
// the engine's own changes, every report of them: no run follows for them.
void TestCacheService::rewriteKeepingItsTimeReachesTheServer_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("same size") << QByteArray("a.txt");
    QTest::newRow("control: another size") << QByteArray("longer");
}

// A tag editor's "keep modification time": the file is written in place and its write time
// set back to what it was, to the nanosecond. The watcher saw the write, so it is read.
void TestCacheService::rewriteKeepingItsTimeReachesTheServer()
{
    QFETCH(QByteArray, content);
    SyncClient client;
    const auto dropHub = qScopeGuard([&] {
        client.folder->session().setCacheService(nullptr);
        _hub.reset();
    });
    QVERIFY(startHubWithThreeFiles(client));
    // A whole walk reads the files once and keeps their stamps: unchanged stamps are not read.
    _hub->syncEngine()->syncNow();
    QVERIFY(waitUntilQuiet());
    const QByteArray path = QFile::encodeName(client.folder->localPath("a.txt"));
    struct stat before {};
    QCOMPARE(::stat(path.constData(), &before), 0);
    {
        QFile file(QString::fromUtf8(path));
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        QCOMPARE(file.write(content), qint64(content.size()));
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    const QStringList expected{"a.txt=" + QString::fromLatin1(content), "b.txt=B.TXT", "x.log=X.LOG"};
    checkConverged(client, gTestTreeState(expected));
}

void TestCacheService::downloadRewrittenOnAWholeSecondFileSystem_data()
{
    QTest::addColumn<int>("afterMs");
    QTest::newRow("in the second it came down") << 0;
    QTest::newRow("two seconds later") << 2100;
}

// A colleague's file comes down onto a file system that keeps whole seconds (the sync folder
// on it), and the user rewrites it with the same size and its second: its stamp stays as the
// download left it, and the write is the user's all the same.
void TestCacheService::downloadRewrittenOnAWholeSecondFileSystem()
{
    QFETCH(int, afterMs);
    QTemporaryDir mountPoint;
    WholeSecondMount coarse(mountPoint.path());
    if (!coarse.isMounted())
        QSKIP(qPrintable(coarse.reason()));
    SyncClient client;
    const auto dropHub = qScopeGuard([&] {
        if (client.folder)
            client.folder->session().setCacheService(nullptr);
        _hub.reset();
    });
    QVERIFY(client.open(*_server, mountPoint.filePath(QStringLiteral("sync"))));
    QVERIFY(startHubOfItsOwn(client));
    QVERIFY(client.remote->create("p.txt", "PPPP"));
    _hub->syncEngine()->syncNow();
    const QString path = client.folder->localPath("p.txt");
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(path).size() == 4; }, 30000));
    if (afterMs > 0)
        QTest::qWait(afterMs);
    QVERIFY(gTestRewriteInTheSameSecond(path, "MINE"));
    checkConverged(client, gTestTreeState({"p.txt=MINE"}));
}

// Downloads placed onto another file system (a mount inside the sync folder) are copies; their
// reports are the engine's own all the same, and start no run.
void TestCacheService::downloadsIntoAnotherFileSystemStartNoRunOfTheirOwn()
{
    SyncClient client;
    const auto dropHub = qScopeGuard([&] {
        if (client.folder)
            client.folder->session().setCacheService(nullptr);
        _hub.reset();
    });
    QVERIFY(client.open(*_server));
    const QString mounted = client.folder->localPath("ws");
    QVERIFY(QDir().mkpath(mounted));
    WholeSecondMount other(mounted);
    if (!other.isMounted())
        QSKIP(qPrintable(other.reason()));
    QVERIFY(startHubOfItsOwn(client));
    checkNewDownloadsMakeOneRun(client, QStringLiteral("ws/"), {"ws/"});
}

void TestCacheService::downloadsStartNoRunOfTheirOwn()
{
    SyncClient client;
    const auto dropHub = qScopeGuard([&] {
        client.folder->session().setCacheService(nullptr);
        _hub.reset();
    });
    QVERIFY(startHubWithThreeFiles(client));
    checkNewDownloadsMakeOneRun(client, QString(), {"a.txt=A.TXT", "b.txt=B.TXT", "x.log=X.LOG"});
}

void TestCacheService::checkNewDownloadsMakeOneRun(SyncClient &client, const QString &folder, QStringList expected)
{
    for (int i = 1; i <= 4; ++i) {
        const QString file = folder + QStringLiteral("new%1.txt").arg(i);
        QVERIFY(client.remote->create(file, file.toUtf8()));
        expected << file + QLatin1Char('=') + file;
    }
    SyncEngine *engine = _hub->syncEngine();
    QSignalSpy finished(engine, &SyncEngine::syncFinished);
    engine->triggerTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(client.folder->localState(), gTestTreeState(expected), 30000);
    QVERIFY(waitUntilQuiet());
    QCOMPARE(finished.count(), 1);
    checkConverged(client, gTestTreeState(expected));
}

void TestCacheService::folderDeletedAndCopiedBackKeepsItsEntries_data()
{
    QTest::addColumn<QString>("copyBack");
    QTest::newRow("copied back at once") << "at once";
    QTest::newRow("copied back after a walk found it gone") << "after a walk";
    QTest::newRow("folder made again, its files after a walk") << "files after a walk";
    QTest::newRow("control: deleted for good") << "never";
}

// rm -rf k; cp -a backup/k k, as two commands while the client runs: the removal waits to
// settle like a new file, so the folder copied back within that time is the same folder and
// its files the same files. None of them is deleted on the server, nor goes up again.
void TestCacheService::folderDeletedAndCopiedBackKeepsItsEntries()
{
    QFETCH(QString, copyBack);
    SyncClient client;
    const auto dropHub = qScopeGuard([&] {
        client.folder->session().setCacheService(nullptr);
        _hub.reset();
    });
    QVERIFY(client.open(*_server));
    LocalFolderModifier &local = client.folder->local();
    QStringList files;
    for (int i = 1; i <= 4; ++i) {
        files << QStringLiteral("k/%1.txt").arg(i);
        QVERIFY(local.create(files.last(), QByteArray::number(i)));
        QVERIFY(local.setTime(files.last(), QDateTime::currentDateTime().addSecs(-60)));
    }
    QVERIFY(startHubOfItsOwn(client));
    const QStringList synced = client.remote->remoteState();
    QCOMPARE(synced.size(), 5);
    QTemporaryDir backup;
    const auto copy = [&](const QStringList &arguments) {
        return QProcess::execute(QStringLiteral("cp"), arguments) == 0;
    };
    QVERIFY(copy({"-a", client.folder->localPath("k"), backup.path()}));
    const QString kRid = client.remote->remoteId("k");
    QSignalSpy walked(_hub->syncEngine(), &SyncEngine::dirAnalyzed);

    QVERIFY(QDir(client.folder->localPath("k")).removeRecursively());
    if (copyBack == "at once") {
        QVERIFY(copy({"-a", backup.filePath("k"), client.folder->syncDir()}));
    } else if (copyBack == "after a walk") {
        QTRY_VERIFY_WITH_TIMEOUT(!walked.isEmpty(), 30000);
        QVERIFY(copy({"-a", backup.filePath("k"), client.folder->syncDir()}));
    } else if (copyBack == "files after a walk") {
        QVERIFY(QDir().mkdir(client.folder->localPath("k")));
        QTRY_VERIFY_WITH_TIMEOUT(!walked.isEmpty(), 30000);
        for (int i = 1; i <= 4; ++i)
            QVERIFY(copy({"-a", backup.filePath(files.at(i - 1)), client.folder->localPath("k")}));
    }
    if (copyBack == "never") {
        QTRY_COMPARE_WITH_TIMEOUT(client.remote->remoteState(), QStringList(), 60000);
        QVERIFY(waitUntilQuiet());
        QCOMPARE(client.account.recycleBin(*_server).size(), 1);
        return;
    }
    // Give the walks of the removal time to have their say.
    QTest::qWait(4000);
    checkConverged(client, synced);
    QCOMPARE(client.remote->remoteId("k"), kRid);
    for (const QVariant &item : client.remote->items()) {
        if (!item.toMap().value(QStringLiteral("is_dir")).toBool())
            QCOMPARE(item.toMap().value(QStringLiteral("version")).toInt(), 1);
    }
}

void TestCacheService::syncFolderGoneWhileIdleIsToldAtOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("moved away") << "moved away";
    QTest::newRow("deleted") << "deleted";
}

// Nothing runs, and the user moves the sync folder away or deletes it: the engine pauses and
// says why at once, as a walk that finds it missing does, and sends nothing.
void TestCacheService::syncFolderGoneWhileIdleIsToldAtOnce()
{
    QFETCH(QString, how);
    SyncClient client;
    const auto dropHub = qScopeGuard([&] {
        client.folder->session().setCacheService(nullptr);
        _hub.reset();
    });
    QVERIFY(startHubWithThreeFiles(client));
    const QStringList synced = client.remote->remoteState();
    QVERIFY(_server->resetRequestCounts());
    QSignalSpy unavailable(_hub.get(), &LocalServicesHub::syncFolderUnavailable);
    QTemporaryDir outside;
    const QString away = outside.filePath(QStringLiteral("away"));
    if (how == "moved away")
        QVERIFY(QDir().rename(client.folder->syncDir(), away));
    else
        QVERIFY(QDir(client.folder->syncDir()).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(unavailable.count(), 1, 10000);
    SyncEngine *engine = _hub->syncEngine();
    QCOMPARE(engine->state(), SyncEngine::Paused);
    QCOMPARE(engine->currentText(), QStringLiteral("找不到同步文件夹，同步已暂停"));
    QTest::qWait(1000);
    QCOMPARE(unavailable.count(), 1);
    QCOMPARE(client.remote->remoteState(), synced);
    QCOMPARE(_server->requestCount(QStringLiteral("PUT /pda/{uid}/sync")), 0);
    if (how == "moved away")
        QVERIFY(QDir().rename(away, client.folder->syncDir()));
}

QTEST_GUILESS_MAIN(TestCacheService)
#include "tst_cacheservice.moc"

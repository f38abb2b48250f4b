// The sync engine and one sync run against the devserver: the sync request on the wire, the
// states and texts a cycle reports, and what a pause, a failed request, a failed folder
// lookup, a late filter reply, a server that goes away and a missing sync folder leave; how
// failed runs are retried; a file sent into a chat under the name of one a run sends.

#include "AppPaths.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "DirWatcher.h"
#include "ExpectedLocalChanges.h"
#include "FSNode.h"
#include "FileSyncLog.h"
#include "FileSyncerQueue.h"
#include "FileTransferTaskQueue.h"
#include "FileTransfer.h"
#include "HTTPRequestQueue.h"
#include "LocalChangeIgnoreList.h"
#include "LocalFolderModifier.h"
#include "LogCapture.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "ServerFolderModifier.h"
#include "SessionTimers.h"
#include "SyncAccount.h"
#include "SyncClient.h"
#include "SyncFolderFixture.h"
#include "SyncRestClient.h"
#include "SyncRunDriver.h"
#include "TmpfsMount.h"
#include "UserDatabase.h"
#include "WalkResult.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

const QString kDisk = QStringLiteral("disk-9");
const char *const kSyncRoute = "PUT /pda/{uid}/sync";
const int kDownloadBlock = 2 * 1024 * 1024;

QVariantMap entry(const QString &action, const QString &type, const QVariantMap &item)
{
    return {{"sync_action", action}, {"sync_type", type}, {type, item}};
}

FSNode walked(const QString &itemPath, bool isDir, const QString &rid = QString(), const QString &prid = QString(),
              const QString &oldPath = QString())
{
    FSNode node(itemPath, isDir);
    node.rid = rid;
    node.prid = prid;
    node.old_item_path = oldPath;
    return node;
}

QString lastText(const SyncRunDriver &client)
{
    return client.reports().isEmpty() ? QString() : client.reports().constLast().text;
}

// The server's version number of the item at path; -1 when there is none.
int serverVersion(ServerFolderModifier &remote, const QString &path)
{
    for (const QVariant &item : remote.items()) {
        if (item.toMap().value("path").toString() == path)
            return item.toMap().value("version").toInt();
    }
    return -1;
}

// Holds the remote change applier (on its thread) when it is about to make the item at
// heldPath on disk (it records the change it expects first), until a file with content has
// arrived in folder or a generous time is up.
class HoldingIgnoreList : public LocalChangeIgnoreList
{
public:
    HoldingIgnoreList(const QString &heldPath, const QString &folder)
        : _heldPath(heldPath)
        , _folder(folder)
    {
        install(this);
        _expected.setOnExpect([this](const QString &itemPath) { holdAt(itemPath); });
        ExpectedLocalChanges::install(&_expected);
    }
    ~HoldingIgnoreList() override
    {
        ExpectedLocalChanges::uninstall(&_expected);
        uninstall(this);
    }

    void addIgnoredPath(const QString &) override {}
    void holdAt(const QString &itemPath)
    {
        if (itemPath != _heldPath)
            return;
        QElapsedTimer waited;
        waited.start();
        while (!downloadArrived() && waited.elapsed() < 20000)
            QThread::msleep(10);
        _arrivedWhileHeld.store(downloadArrived());
    }
    bool arrivedWhileHeld() const { return _arrivedWhileHeld.load(); }

private:
    bool downloadArrived() const
    {
        for (const QFileInfo &file : QDir(_folder).entryInfoList(QDir::Files)) {
            if (file.size() > 0)
                return true;
        }
        return false;
    }

    const QString _heldPath;
    const QString _folder;
    std::atomic<bool> _arrivedWhileHeld{false};
    ExpectedLocalChanges _expected;
};

using LocalChange = std::function<bool(LocalFolderModifier &)>;

} // namespace

Q_DECLARE_METATYPE(LocalChange)

class TestSyncRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void syncRequestEntries_data();
    void syncRequestEntries();
    void syncRequestOrderAndRevision();
    void cycleReportsItsStatesAndTexts();
    void uploadStepHandsFilesOverInBatches_data();
    void uploadStepHandsFilesOverInBatches();
    void pauseWhileTheRequestIsOutAppliesNothing();
    void failedRequestEndsTheRunAndTheNextTriggerRecovers();
    void failedRunsAreRetriedWithBackOff_data();
    void failedRunsAreRetriedWithBackOff();
    void networkChangeRestartsTheBackOff();
    void retriesStop_data();
    void retriesStop();
    void interruptedTransferFinishesWithoutUserAction_data();
    void interruptedTransferFinishesWithoutUserAction();
    void downloadThatFoundNoRoomIsRetriedOnceThereIsRoom_data();
    void downloadThatFoundNoRoomIsRetriedOnceThereIsRoom();
    void lateFilterReplyDoesNotRestartTheWalk();
    void downloadsBeginWhileTheChangeSetIsApplied();
    void runsOwnDownloadsAreReportedBeforeItEnds();
    void downloadsFollowTheirFolderRenamedMidRun_data();
    void downloadsFollowTheirFolderRenamedMidRun();
    void downloadsWhoseFolderLeftMidRunAreSettledByTheNextRun_data();
    void downloadsWhoseFolderLeftMidRunAreSettledByTheNextRun();
    void downloadOfAFileTheServerDeletedIsNoFailure_data();
    void downloadOfAFileTheServerDeletedIsNoFailure();
    void downloadAnsweredWithAnHttpErrorIsAFailure();
    void failedUploadOfAFileDeletedSinceLeavesNoRow_data();
    void failedUploadOfAFileDeletedSinceLeavesNoRow();
    void folderLookup_data();
    void folderLookup();
    void serverGoneMidRunThenBack();
    void missingSyncFolderStopsAndSendsNothing_data();
    void missingSyncFolderStopsAndSendsNothing();
    void fileBeingWrittenIsUploadedWholeOnceSettled();
    void refusedUploadStaysInConflict();
    void interruptedDownloadResumesFromItsBlocks_data();
    void interruptedDownloadResumesFromItsBlocks();
    void pathAndNameLimitsAreTheFileSystems_data();
    void pathAndNameLimitsAreTheFileSystems();
    void nameTheServerCannotHoldIsLoggedOnce_data();
    void nameTheServerCannotHoldIsLoggedOnce();
    void furtherNameOfAFileIsLoggedOnce_data();
    void furtherNameOfAFileIsLoggedOnce();
    void chatUploadAndSyncUploadOfOneNameNeverJoin_data();
    void chatUploadAndSyncUploadOfOneNameNeverJoin();
    void changeTheWatcherMissedGoesWithSyncNow_data();
    void changeTheWatcherMissedGoesWithSyncNow();
    void resyncWalksTheWholeFolder();

private:
    // A fresh account and one client signed in to it.
    using Client = SyncClient;
    bool newClient(Client &client);
    // The failure rows of the client's sync log: "<item path> <reason>".
    static QStringList failureRows(const Client &client);
    static QString userPath(const Client &client, const char *rest)
    {
        return QStringLiteral("/pda/") + client.account.userId + QString::fromLatin1(rest);
    }
    void fault(const QVariantMap &rule) { QCOMPARE(_server.admin("fault", rule).value("result").toInt(), 200); }

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
};

void TestSyncRun::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestSyncRun::cleanup()
{
    SessionTimers::reset();
    if (_server.isRunning())
        _server.admin("fault/clear");
    _server.printLogTailIfTestFailed();
}

void TestSyncRun::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

bool TestSyncRun::newClient(Client &client)
{
    return client.open(_server);
}

QStringList TestSyncRun::failureRows(const Client &client)
{
    QStringList rows;
    for (const FileSyncLog &log : UserDatabase(client.folder->databasePath()).findFileSyncLogList(SyncLogFailures))
        rows << QStringLiteral("%1 %2").arg(log.item_path, log.error_desc);
    return rows;
}

void TestSyncRun::syncRequestEntries_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<FSNode>("item");
    QTest::addColumn<QVariantList>("expected");

    const QVariantMap gone{{"remote_id", "r-gone"}};
    QTest::newRow("removed file the snapshot knows")
        << "removed" << walked("\\gone.txt", false, "r-gone") << QVariantList{entry("delete", "file", gone)};
    QTest::newRow("removed item the snapshot never knew") << "removed" << walked("\\never.txt", false, "r-x") << QVariantList{};
    QTest::newRow("file renamed in a folder")
        << "renamed" << walked("\\d\\report.txt", false, "r7", "r-d", "\\d\\old.txt")
        << QVariantList{entry("update", "file",
                              {{"remote_id", "r7"}, {"folder_local_id", "\\d\\report.txt"}, {"parent_remote_id", "r-d"},
                               {"name", "report"}, {"ext_type", "txt"}})};
    QTest::newRow("top-level file takes the sync disk as parent, the last dot splits")
        << "renamed" << walked("\\a.b.txt", false, "r8", QString(), "\\a.txt")
        << QVariantList{entry("update", "file",
                              {{"remote_id", "r8"}, {"folder_local_id", "\\a.b.txt"}, {"parent_remote_id", kDisk},
                               {"name", "a.b"}, {"ext_type", "txt"}})};
    QTest::newRow("dot file: empty name")
        << "moved" << walked("\\d\\.profile", false, "r9", "r-d", "\\.profile")
        << QVariantList{entry("update", "file",
                              {{"remote_id", "r9"}, {"folder_local_id", "\\d\\.profile"}, {"parent_remote_id", "r-d"},
                               {"name", ""}, {"ext_type", "profile"}})};
    QTest::newRow("file without a dot has no extension key")
        << "renamed" << walked("\\README", false, "r10", QString(), "\\readme")
        << QVariantList{entry("update", "file",
                              {{"remote_id", "r10"}, {"folder_local_id", "\\README"}, {"parent_remote_id", kDisk},
                               {"name", "README"}})};
    QTest::newRow("folder keeps its dots")
        << "renamed" << walked("\\v1.2", true, "r11", QString(), "\\v1")
        << QVariantList{entry("update", "folder",
                              {{"remote_id", "r11"}, {"folder_local_id", "\\v1.2"}, {"parent_remote_id", kDisk},
                               {"name", "v1.2"}})};
    QTest::newRow("rename onto its own path sends nothing")
        << "renamed" << walked("\\same.txt", false, "r12", QString(), "\\same.txt") << QVariantList{};
    QTest::newRow("new folder: space encoded")
        << "added" << walked("\\New 1", true)
        << QVariantList{entry("add", "folder", {{"folder_local_id", "\\New 1"}, {"parent_remote_id", kDisk}, {"name", "New%201"}})};
    QTest::newRow("new folder: UTF-8 bytes, upper-case hex")
        << "added" << walked("\\d\\报告", true, QString(), "r-d")
        << QVariantList{entry("add", "folder",
                              {{"folder_local_id", "\\d\\报告"}, {"parent_remote_id", "r-d"}, {"name", "%E6%8A%A5%E5%91%8A"}})};
    QTest::newRow("new folder: only unreserved characters stay")
        << "added" << walked("\\a+b&c~d_e.f-g%", true)
        << QVariantList{entry("add", "folder",
                              {{"folder_local_id", "\\a+b&c~d_e.f-g%"}, {"parent_remote_id", kDisk},
                               {"name", "a%2Bb%26c~d_e.f-g%25"}})};
}

void TestSyncRun::syncRequestEntries()
{
    QFETCH(QString, set);
    QFETCH(FSNode, item);
    QFETCH(QVariantList, expected);

    SyncFolderFixture folder;
    QVERIFY(folder.isValid());
    folder.session().setSyncDiskId(kDisk);
    FSNode known = walked("\\gone.txt", false, "r-gone");
    QVERIFY(UserDatabase(folder.databasePath()).updateMetadata(known));

    const FSNodeMap one{{item.item_path, item}};
    const FSNodeMap none;
    SyncRestClient run(WalkResult{set == "added" ? one : none, none, set == "removed" ? one : none,
                                  set == "renamed" ? one : none, set == "moved" ? one : none, {}});
    QCOMPARE(run.syncRequestBody().value("change_set").toList(), expected);
}

void TestSyncRun::syncRequestOrderAndRevision()
{
    SyncFolderFixture folder;
    QVERIFY(folder.isValid());
    folder.session().setSyncDiskId(kDisk);
    FSNode known = walked("\\gone.txt", false, "r-gone");
    QVERIFY(UserDatabase(folder.databasePath()).updateMetadata(known));
    QVERIFY(UserDatabase(folder.databasePath()).setSyncRevision(17));

    const FSNode renamed = walked("\\new.txt", false, "r2", QString(), "\\old.txt");
    const FSNode moved = walked("\\d\\new.txt", false, "r3", "r-d", "\\new.txt");
    SyncRestClient run(WalkResult{{{"\\N", walked("\\N", true)}}, {}, {{"\\gone.txt", known}},
                                  {{"\\new.txt", renamed}}, {{"\\d\\new.txt", moved}}, {}});
    const QVariantMap body = run.syncRequestBody();
    QCOMPARE(body.value("revision").toInt(), 17);
    QStringList order;
    for (const QVariant &change : body.value("change_set").toList())
        order << change.toMap().value("sync_action").toString();
    QCOMPARE(order, QStringList({"delete", "update", "update", "add"}));
    // The request reported the deletion: the next pass does not send it again.
    QCOMPARE(run.syncRequestBody().value("change_set").toList().size(), 3);
}

void TestSyncRun::cycleReportsItsStatesAndTexts()
{
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.folder->local().create("a.txt", "alpha"));
    QVERIFY(client.driver->settle("a.txt"));
    SyncEngine &engine = client.driver->engine();
    QCOMPARE(engine.currentState(), SyncEngine::Idle);
    QCOMPARE(engine.currentText(), QString());

    // A trigger in the middle of a cycle is ignored: one walk, one sync request.
    QObject::connect(&engine, &SyncEngine::syncProgressChanged, &engine, [&engine](SyncEngine::State state) {
        if (state == SyncEngine::Analysing || state == SyncEngine::Syncing)
            engine.triggerTimeout();
    });
    QSignalSpy walks(&engine, &SyncEngine::dirAnalyzed);
    QSignalSpy finished(&engine, &SyncEngine::syncFinished);
    QVERIFY(_server.resetRequestCounts());
    QVERIFY(client.driver->syncOnce());

    QStringList reports;
    for (const SyncRunDriver::Report &report : client.driver->reports())
        reports << QStringLiteral("%1 %2").arg(report.state).arg(report.text);
    QCOMPARE(reports, QStringList({"1 正在查找文件变化…", "2 正在查找文件变化…", "2 正在上传1个文件", "2 同步中…",
                                   "3 同步已完成"}));
    QCOMPARE(engine.currentState(), SyncEngine::Finished);
    QCOMPARE(engine.currentText(), QStringLiteral("同步已完成"));
    QCOMPARE(engine.uploadRemainCount(), 0);
    QCOMPARE(walks.count(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(_server.requestCount(kSyncRoute), 1);
    QCOMPARE(client.remote->remoteState(), client.folder->localState());
    QCOMPARE(client.folder->snapshotState(), client.folder->localState());
}

// A walk may find tens of thousands of new files: the upload step hands them to the syncer a
// batch at a time (each batch a transfer per file), yet reports every file that remains.
void TestSyncRun::uploadStepHandsFilesOverInBatches_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("slowOneAtATime");
    QTest::newRow("new files at the top") << QString() << false;
    // The content of a new folder reaches the upload step after the folder was created.
    QTest::newRow("new files in a new folder") << QString::fromUtf8("n\xc3\xa4/") << false;
    // Files that end apart from each other: the next files are handed over as earlier ones end,
    // while the rest of their batch still waits or runs.
    QTest::newRow("one slow upload at a time") << QString() << true;
}

void TestSyncRun::uploadStepHandsFilesOverInBatches()
{
    QFETCH(QString, folder);
    QFETCH(bool, slowOneAtATime);
    Client client;
    QVERIFY(newClient(client));
    const int maxTransfers = gAppMaxTransferCount();
    const auto restoreMax = qScopeGuard([maxTransfers] { gAppSetMaxTransferCount(maxTransfers); });
    if (slowOneAtATime) {
        gAppSetMaxTransferCount(1);
        fault({{"path", userPath(client, "/fcommon/upload/*")}, {"delay_ms", 40}});
    }
    const int files = 7;
    for (int i = 0; i < files; ++i) {
        const QString name = folder + QStringLiteral("f%1.txt").arg(i);
        QVERIFY(client.folder->local().create(name, name.toUtf8()));
        QVERIFY(client.driver->settle(name));
    }
    SyncEngine &engine = client.driver->engine();
    engine.setUploadBatchSize(3);
    // The files handed over and not yet ended, as the sync views see them.
    QSet<QString> handedOver;
    QStringList order;
    int mostAtOnce = 0;
    // A file of a later batch was handed over while one of the first batch had not ended.
    bool batchesOverlapped = false;
    QObject::connect(&client.driver->relay(), &FileSyncerQueue::queueStateChanged, &engine,
                     [&handedOver, &order, &mostAtOnce, &batchesOverlapped](const FSNode &node) {
                         if (node.is_dir)
                             return;
                         if (node.state == FileTransfer::Waiting || node.state == FileTransfer::Running) {
                             handedOver.insert(node.item_path);
                             if (!order.contains(node.item_path))
                                 order << node.item_path;
                             if (order.indexOf(node.item_path) >= 3) {
                                 for (const QString &held : qAsConst(handedOver))
                                     batchesOverlapped = batchesOverlapped || order.indexOf(held) < 3;
                             }
                         } else {
                             handedOver.remove(node.item_path);
                         }
                         mostAtOnce = qMax(mostAtOnce, int(handedOver.size()));
                     });
    QVERIFY(client.driver->syncOnce());

    QCOMPARE(mostAtOnce, 3);
    QVERIFY(handedOver.isEmpty());
    // No batch waits for the one before to drain.
    if (slowOneAtATime)
        QVERIFY(batchesOverlapped);
    // Batches follow the item paths.
    QStringList sorted = order;
    sorted.sort();
    QCOMPARE(order, sorted);
    QCOMPARE(order.size(), files);
    QStringList uploadTexts;
    for (const SyncRunDriver::Report &report : client.driver->reports()) {
        if (report.text.startsWith(QStringLiteral("正在上传")) && !uploadTexts.contains(report.text))
            uploadTexts << report.text;
    }
    QCOMPARE(uploadTexts.value(0), QStringLiteral("正在上传7个文件"));
    QCOMPARE(client.remote->remoteState().size(), files + (folder.isEmpty() ? 0 : 1));
    QCOMPARE(client.remote->remoteState(), client.folder->localState());
    QCOMPARE(client.folder->snapshotState(), client.folder->localState());
}

// Promise: the same change applied twice — an answer that arrives after its run was stopped
// changes nothing; the next run asks again and applies the change once.
void TestSyncRun::pauseWhileTheRequestIsOutAppliesNothing()
{
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.remote->create("late.txt", "from the server"));
    SyncEngine &engine = client.driver->engine();
    fault({{"path", userPath(client, "/sync")}, {"delay_ms", 1500}, {"times", 1}});

    LogCapture log;
    const int from = client.driver->reports().size();
    engine.triggerTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(lastText(*client.driver), QStringLiteral("同步中…"), 30000);
    engine.stopSyncing(true);
    QCOMPARE(engine.currentState(), SyncEngine::Paused);
    QTRY_VERIFY_WITH_TIMEOUT(!log.linesOf("SyncRestClient::requestDidFinishLoad", "after the run was stopped").isEmpty(),
                             30000);
    QCOMPARE(client.folder->localState(), QStringList());
    QCOMPARE(QSettings(client.folder->syncDir() + "/.vek/options.ini", QSettings::IniFormat).value("app/revision", 0).toInt(), 0);
    for (int i = from; i < client.driver->reports().size(); ++i)
        QVERIFY(client.driver->reports().at(i).state != SyncEngine::Finished);
    QCOMPARE(engine.currentText(), QStringLiteral("同步已暂停"));

    // Only a trigger resumes, and the next run brings the change.
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(client.folder->localState(), client.remote->remoteState());
}

void TestSyncRun::failedRequestEndsTheRunAndTheNextTriggerRecovers()
{
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.folder->local().create("a.txt", "alpha"));
    QVERIFY(client.driver->settle("a.txt"));
    fault({{"path", userPath(client, "/sync")}, {"result", 500}, {"message", "boom"}, {"times", 1}});
    QVERIFY(!client.driver->syncOnce());
    // Failed, not paused: the engine takes triggers and will try again by itself, and says so.
    QCOMPARE(client.driver->engine().currentState(), SyncEngine::Failed);
    QCOMPARE(client.driver->engine().currentText(), QStringLiteral("同步未完成，稍后自动重试"));
    QVERIFY(client.driver->engine().retryDelayMs() > 0);

    QVERIFY(client.driver->syncOnce());
    QCOMPARE(client.remote->remoteState(), client.folder->localState());
    QCOMPARE(client.driver->engine().retryDelayMs(), 0);
}

namespace {

// Every cycle ends before the next one begins: the reports never show a walk starting while
// a run is going.
bool cyclesNeverOverlap(const QList<SyncRunDriver::Report> &reports)
{
    bool running = false;
    for (const SyncRunDriver::Report &report : reports) {
        if (report.state == SyncEngine::Analysing && running)
            return false;
        running = report.state == SyncEngine::Analysing || report.state == SyncEngine::Syncing;
    }
    return true;
}

// The cycles that began from report number from up to the first finished one.
int cyclesUntilFinished(const QList<SyncRunDriver::Report> &reports, int from)
{
    int cycles = 0;
    for (int i = from; i < reports.size() && reports.at(i).state != SyncEngine::Finished; ++i)
        cycles += reports.at(i).state == SyncEngine::Analysing ? 1 : 0;
    return cycles;
}

} // namespace

void TestSyncRun::failedRunsAreRetriedWithBackOff_data()
{
    QTest::addColumn<int>("firstMs");
    QTest::addColumn<int>("longestMs");
    QTest::addColumn<int>("resyncMs");
    QTest::addColumn<QList<int>>("waits");
    QTest::newRow("doubled from the first step up to the longest")
        << 200 << 1000 << 600000 << QList<int>{200, 400, 800, 1000, 1000};
    QTest::newRow("never later than the resync") << 200 << 60000 << 700 << QList<int>{200, 400, 700, 700};
}

// A run that failed on the network is tried again by the engine itself, sooner at first and
// less often the longer the failure lasts; a good run starts the back-off again.
void TestSyncRun::failedRunsAreRetriedWithBackOff()
{
    QFETCH(int, firstMs);
    QFETCH(int, longestMs);
    QFETCH(int, resyncMs);
    QFETCH(QList<int>, waits);
    SessionTimers::setInterval(SessionTimers::SyncRetryFirst, firstMs);
    SessionTimers::setInterval(SessionTimers::SyncRetryLongest, longestMs);
    SessionTimers::setInterval(SessionTimers::SyncResync, resyncMs);
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.folder->local().create("a.txt", "alpha"));
    QVERIFY(client.driver->settle("a.txt"));
    SyncEngine &engine = client.driver->engine();
    QObject context;
    QList<int> armed;
    QObject::connect(&engine, &SyncEngine::syncProgressChanged, &context, [&engine, &armed](SyncEngine::State state) {
        if (state == SyncEngine::Failed)
            armed << engine.retryDelayMs();
    });
    fault({{"path", userPath(client, "/sync")}, {"result", 500}, {"message", "away"}, {"times", waits.size()}});
    const int from = client.driver->reports().size();

    // One trigger by hand; every later run is the engine's own.
    engine.triggerTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(armed.size(), waits.size(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(engine.currentState(), SyncEngine::Finished, 60000);
    QCOMPARE(armed, waits);
    // One cycle per failure, then the good one.
    QCOMPARE(cyclesUntilFinished(client.driver->reports(), from), waits.size() + 1);
    QCOMPARE(client.remote->remoteState(), client.folder->localState());
    QCOMPARE(engine.retryDelayMs(), 0);
    QVERIFY(cyclesNeverOverlap(client.driver->reports()));

    // The good run started the back-off again. (The short resync is paused away first, so no
    // cycle of its own meets the next fault; a pause leaves the back-off as it is.)
    SessionTimers::setInterval(SessionTimers::SyncResync, 600000);
    engine.stopSyncing(false);
    armed.clear();
    QVERIFY(client.folder->local().create("b.txt", "beta"));
    QVERIFY(client.driver->settle("b.txt"));
    fault({{"path", userPath(client, "/sync")}, {"result", 500}, {"message", "away"}, {"times", 1}});
    QVERIFY(!client.driver->syncOnce());
    QCOMPARE(armed, QList<int>{waits.first()});
    QTRY_COMPARE_WITH_TIMEOUT(engine.currentState(), SyncEngine::Finished, 60000);
    QCOMPARE(client.remote->remoteState(), client.folder->localState());
    QVERIFY(cyclesNeverOverlap(client.driver->reports()));
}

void TestSyncRun::networkChangeRestartsTheBackOff()
{
    SessionTimers::setInterval(SessionTimers::SyncRetryFirst, 200);
    SessionTimers::setInterval(SessionTimers::SyncRetryLongest, 60000);
    Client client;
    QVERIFY(newClient(client));
    SyncEngine &engine = client.driver->engine();
    QObject context;
    QList<int> armed;
    // At the third failure the network changes: the retry waiting 800 ms comes after 200.
    QObject::connect(&engine, &SyncEngine::syncProgressChanged, &context, [&engine, &armed](SyncEngine::State state) {
        if (state != SyncEngine::Failed)
            return;
        armed << engine.retryDelayMs();
        if (armed.size() == 3) {
            engine.networkStateChanged(true);
            armed << engine.retryDelayMs();
        }
    });
    fault({{"path", userPath(client, "/sync")}, {"result", 500}, {"message", "away"}, {"times", 5}});

    engine.triggerTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(engine.currentState(), SyncEngine::Finished, 60000);
    QCOMPARE(armed, QList<int>({200, 400, 800, 200, 400, 800}));
}

void TestSyncRun::retriesStop_data()
{
    QTest::addColumn<bool>("logout");
    QTest::newRow("paused") << false;
    QTest::newRow("logged out") << true;
}

// While the server stays away the engine keeps trying, until the user pauses it or signs out
// (the session then ends the login's engine).
void TestSyncRun::retriesStop()
{
    QFETCH(bool, logout);
    SessionTimers::setInterval(SessionTimers::SyncRetryFirst, 100);
    SessionTimers::setInterval(SessionTimers::SyncRetryLongest, 200);
    Client client;
    QVERIFY(newClient(client));
    SyncEngine &engine = client.driver->engine();
    fault({{"path", userPath(client, "/sync")}, {"result", 500}, {"message", "away"}});
    QVERIFY(_server.resetRequestCounts());
    engine.triggerTimeout();
    QTRY_VERIFY_WITH_TIMEOUT(_server.requestCount(kSyncRoute) >= 2, 30000);

    if (logout) {
        client.driver.reset();
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(engine.currentState(), SyncEngine::Failed, 30000);
        engine.stopSyncing(true);
        QCOMPARE(engine.currentState(), SyncEngine::Paused);
        QCOMPARE(engine.retryDelayMs(), 0);
    }
    QVERIFY(_server.resetRequestCounts());
    QTest::qWait(1500); // many retries' worth
    QCOMPARE(_server.requestCount(kSyncRoute), 0);
    QCOMPARE(_server.requestCount("GET /pda/{uid}/filter_ext/filter_exts"), 0);
    if (!logout)
        QCOMPARE(engine.currentState(), SyncEngine::Paused);
}

void TestSyncRun::interruptedTransferFinishesWithoutUserAction_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("a server away for five seconds in the middle of an upload") << true;
    QTest::newRow("a download whose connection dropped") << false;
}

// A transfer cut short by the network (the run fails, or finishes with the transfer's
// failure logged) is taken up again by the engine itself, with no trigger by hand.
void TestSyncRun::interruptedTransferFinishesWithoutUserAction()
{
    QFETCH(bool, upload);
    SessionTimers::setInterval(SessionTimers::SyncRetryFirst, 1000);
    Client client;
    QVERIFY(newClient(client));
    QByteArray big(3 * 1024 * 1024, 'x');
    for (int i = 0; i < big.size(); i += 4096)
        big[i] = char(i / 4096);
    SyncEngine &engine = client.driver->engine();

    if (upload) {
        QVERIFY(client.folder->local().create("big.bin", big));
        QVERIFY(client.driver->settle("big.bin"));
        // Blocks arrive slowly, so the server goes away while the file is going up.
        fault({{"path", userPath(client, "/fcommon/upload/*")}, {"delay_ms", 300}});
        engine.triggerTimeout();
        QTRY_VERIFY_WITH_TIMEOUT(lastText(*client.driver).startsWith(QStringLiteral("正在上传")), 30000);
        _server.stop();
        QTest::qWait(5000);
        QString error;
        QVERIFY2(_server.start(&error), qPrintable(error));
    } else {
        QVERIFY(client.remote->create("big.bin", big));
        const QString download = QStringLiteral("/fcommon/%1/download").arg(client.remote->remoteId("big.bin"));
        fault({{"path", userPath(client, download.toUtf8().constData())}, {"drop", true}, {"times", 1}});
        engine.triggerTimeout();
    }

    QTRY_COMPARE_WITH_TIMEOUT(client.remote->remoteState().size(), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(client.folder->localState(), client.remote->remoteState(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(engine.currentState(), SyncEngine::Finished, 60000);
    QCOMPARE(client.folder->snapshotState(), client.folder->localState());
    QVERIFY(cyclesNeverOverlap(client.driver->reports()));
}

void TestSyncRun::downloadThatFoundNoRoomIsRetriedOnceThereIsRoom_data()
{
    QTest::addColumn<qint64>("left");
    // Whether the last byte goes as the download fails: its failure row waits for room.
    QTest::addColumn<bool>("fullAtFailure");
    QTest::newRow("too little room for the file") << qint64(1024 * 1024) << false;
    QTest::newRow("full as the download fails: its log row refused") << qint64(1024 * 1024) << true;
    QTest::newRow("full before the run: the server's changes refused") << qint64(0) << false;
}

// A download that failed for lack of room (the sync folder's disk, the database on it too) is
// taken up again by the engine's retries of failed runs, as one cut short by the network: once
// there is room the file arrives with no trigger by hand.
void TestSyncRun::downloadThatFoundNoRoomIsRetriedOnceThereIsRoom()
{
    QFETCH(qint64, left);
    QFETCH(bool, fullAtFailure);
    // Short waits between the retries, and no resync within the test's time.
    SessionTimers::setInterval(SessionTimers::SyncRetryFirst, 500);
    SessionTimers::setInterval(SessionTimers::SyncRetryLongest, 1000);
    SessionTimers::setInterval(SessionTimers::SyncResync, 600000);
    QTemporaryDir scratch;
    const QString disk = scratch.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    TmpfsMount small(disk, 16 * 1024 * 1024);
    if (!small.isMounted())
        QSKIP(qPrintable(small.reason()));
    Client client;
    QVERIFY(client.open(_server, disk + QStringLiteral("/sync")));
    SyncEngine &engine = client.driver->engine();
    QVERIFY(client.driver->syncOnce());
    QByteArray big(3 * kDownloadBlock + 5, 'x');
    for (int i = 0; i < big.size(); i += 4096)
        big[i] = char(i / 4096);
    QVERIFY(client.remote->create("big.bin", big));

    const QString filler = disk + QStringLiteral("/filler");
    QVERIFY(small.fillLeaving(filler, left));
    // The tray's notice of the full disk comes as the download fails, before its rows are written.
    FileTransferTaskQueue notices(false);
    client.folder->session().setTransferTaskQueue(&notices);
    const auto noNotices = qScopeGuard([&] { client.folder->session().setTransferTaskQueue(nullptr); });
    int noticesSeen = 0;
    connect(&notices, &FileTransferTaskQueue::showTrayToolTip, this, [&] {
        if (++noticesSeen == 1 && fullAtFailure)
            small.fillLeaving(filler + QStringLiteral("-2"), 0);
    });
    const int from = client.driver->reports().size();
    engine.triggerTimeout();
    const auto cycleEnded = [&] {
        for (const SyncRunDriver::Report &report : client.driver->reports().mid(from)) {
            if (report.state == SyncEngine::Finished || report.state == SyncEngine::Failed)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(cycleEnded(), 60000);
    QVERIFY(!QFileInfo::exists(client.folder->localPath(QStringLiteral("big.bin"))));

    if (left > 0)
        QVERIFY(noticesSeen >= 1);

    // Room again: the engine's own retry fetches the file.
    QVERIFY(QFile::remove(filler));
    QFile::remove(filler + QStringLiteral("-2"));
    QTRY_COMPARE_WITH_TIMEOUT(client.folder->localState(), client.remote->remoteState(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(engine.currentState(), SyncEngine::Finished, 30000);
    QCOMPARE(client.folder->snapshotState(), client.folder->localState());
    QVERIFY(cyclesNeverOverlap(client.driver->reports()));
}

void TestSyncRun::lateFilterReplyDoesNotRestartTheWalk()
{
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.folder->local().create("a.txt", "alpha"));
    QVERIFY(client.driver->settle("a.txt"));
    SessionTimers::setInterval(SessionTimers::SyncFilterFallback, 100);
    // The walk starts at the fallback; the filter reply comes while the sync request is out.
    fault({{"path", userPath(client, "/filter_ext/filter_exts")}, {"delay_ms", 800}, {"times", 1}});
    fault({{"path", userPath(client, "/sync")}, {"delay_ms", 2500}, {"times", 1}});
    QSignalSpy walks(&client.driver->engine(), &SyncEngine::dirAnalyzed);
    QVERIFY(_server.resetRequestCounts());

    QVERIFY(client.driver->syncOnce());
    QCOMPARE(walks.count(), 1);
    QCOMPARE(_server.requestCount(kSyncRoute), 1);
    QCOMPARE(_server.requestCount("GET /pda/{uid}/filter_ext/filter_exts"), 1);
    QCOMPARE(client.remote->remoteState(), client.folder->localState());
}

// Promise: nothing is downloaded into a folder not made yet, and the run ends where the
// server is. The files of a large change set are fetched while the rest of it is still
// applied: the applier's last change (an empty file, which it makes on disk itself) is held
// until a download has arrived.
void TestSyncRun::downloadsBeginWhileTheChangeSetIsApplied()
{
    Client client;
    QVERIFY(newClient(client));
    for (int i = 0; i < 60; ++i)
        QVERIFY(client.remote->create(QStringLiteral("big/f%1.txt").arg(i, 2, 10, QLatin1Char('0')),
                                      "content " + QByteArray::number(i)));
    QVERIFY(client.remote->create("big/last.txt", QByteArray()));

    SyncEngine &engine = client.driver->engine();
    client.driver->activate();
    HoldingIgnoreList hold(QStringLiteral("\\big\\last.txt"), client.folder->localPath("big"));
    const int from = client.driver->reports().size();
    engine.triggerTimeout();
    QVERIFY(client.driver->waitForEnd(from, 60000));
    QCOMPARE(engine.currentState(), SyncEngine::Finished);
    QVERIFY(hold.arrivedWhileHeld());
    QCOMPARE(client.folder->localState(), client.remote->remoteState());
    QCOMPARE(client.folder->snapshotState(), client.remote->remoteState());
}

// The login's change handler forgets the run's own changes when the run ends: the folder
// watcher must have reported the files the run wrote by then, or they come back as the user's
// (a run of their own, which held back the recording of the user's next change). Here the
// watcher's thread lags: it reads its notifications only well after the run placed its files.
void TestSyncRun::runsOwnDownloadsAreReportedBeforeItEnds()
{
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.remote->create("got/a.txt", "from the server"));
    QVERIFY(client.remote->create("b.txt", "from the server too"));
    DirWatcher watcher(client.folder->syncDir());
    SyncEngine &engine = client.driver->engine();
    engine.watchFolder(&watcher);
    std::atomic<bool> ended{false};
    bool started = false;
    QStringList reportedAfterTheEnd;
    QObject::connect(&engine, &SyncEngine::syncFinished, &engine, [&ended] { ended.store(true); });
    QObject::connect(&watcher, &DirWatcher::watchStarted, &engine, [&started] { started = true; });
    QObject::connect(&watcher, &DirWatcher::fsFileAddedEvent, &engine, [&](const QString &name) {
        if (ended.load())
            reportedAfterTheEnd << name;
    });
    watcher.start();
    QTRY_VERIFY(started);
    const QString placedLast = client.folder->localPath("b.txt");
    const QString placedFirst = client.folder->localPath("got/a.txt");
    QMetaObject::invokeMethod(watcher.threadContext(), [&] {
        // On the watcher's thread: busy until both files are in place and then until the run
        // has ended, or a while longer where the run waits for the watcher.
        QElapsedTimer waited;
        waited.start();
        while (!(QFileInfo::exists(placedLast) && QFileInfo::exists(placedFirst)) && waited.elapsed() < 60000)
            QThread::msleep(10);
        waited.restart();
        while (!ended.load() && waited.elapsed() < 2000)
            QThread::msleep(10);
    });

    QVERIFY(client.driver->syncOnce());
    QCOMPARE(client.folder->localState(), client.remote->remoteState());
    // Nothing more is written now: whatever the watcher still had to say arrives meanwhile.
    QTest::qWait(500);
    QVERIFY2(reportedAfterTheEnd.isEmpty(), qPrintable(reportedAfterTheEnd.join(", ")));
    watcher.quit();
    QVERIFY(watcher.wait(10000));
}

void TestSyncRun::downloadsFollowTheirFolderRenamedMidRun_data()
{
    QTest::addColumn<bool>("watched");
    // New versions of files synced before: the snapshot keeps the old content's MD5 meanwhile.
    QTest::addColumn<bool>("newVersions");
    QTest::newRow("the watcher saw the rename") << true << false;
    QTest::newRow("no watcher saw it") << false << false;
    QTest::newRow("new versions, the watcher saw the rename") << true << true;
    QTest::newRow("new versions, no watcher saw it") << false << true;
}

// Promise: a download whose folder the user renames while it runs goes into the folder's new
// place: at once where the folder watcher saw where the folder went, else with the next run,
// which finds the rename; it is never fetched twice and logs no failure.
void TestSyncRun::downloadsFollowTheirFolderRenamedMidRun()
{
    QFETCH(bool, watched);
    QFETCH(bool, newVersions);
    Client client;
    QVERIFY(newClient(client));
    const int files = 24;
    const auto name = [](int i) { return QStringLiteral("dl/f%1.txt").arg(i, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < files; ++i)
        QVERIFY(client.remote->create(name(i), "content " + QByteArray::number(i)));
    if (newVersions) {
        QVERIFY(client.driver->syncOnce());
        for (int i = 0; i < files; ++i)
            QVERIFY(client.remote->write(name(i), "new version of " + QByteArray::number(i)));
    }
    // Slow transfers: the folder is renamed while most of its files are still to come.
    fault({{"path", userPath(client, "/fcommon/*")}, {"delay_ms", 150}});
    SyncEngine &engine = client.driver->engine();
    DirWatcher watcher(client.folder->syncDir());
    if (watched) {
        bool started = false;
        QObject::connect(&watcher, &DirWatcher::watchStarted, &engine, [&started] { started = true; });
        engine.watchFolder(&watcher);
        watcher.start();
        QTRY_VERIFY(started);
    }
    client.driver->activate();
    QVERIFY(_server.resetRequestCounts());
    const int from = client.driver->reports().size();
    engine.triggerTimeout();
    const QDir oldFolder(client.folder->localPath("dl"));
    const auto arrived = [&] {
        int count = 0;
        for (const QFileInfo &file : oldFolder.entryInfoList(QDir::Files)) {
            QFile placed(file.filePath());
            count += !newVersions || (placed.open(QIODevice::ReadOnly) && placed.readAll().startsWith("new version"));
        }
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(arrived() >= 3, 60000);
    QVERIFY(client.folder->local().rename("dl", "renamed"));
    QVERIFY(client.driver->waitForEnd(from, 120000));
    const QDir newFolder(client.folder->localPath("renamed"));
    if (watched)
        QCOMPARE(newFolder.entryList(QDir::Files).size(), files);
    QVERIFY(!oldFolder.exists());

    _server.admin("fault/clear");
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(newFolder.entryList(QDir::Files).size(), files);
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download")), files);
    UserDatabase database(client.folder->databasePath());
    QCOMPARE(database.newestFileSyncLogId(SyncLogFailures), 0);
    QVERIFY(database.getSyncingFiles(true).isEmpty());
    QCOMPARE(client.folder->localState(), client.remote->remoteState());
    QCOMPARE(client.folder->snapshotState(), client.remote->remoteState());
    QVERIFY(!oldFolder.exists());
    QCOMPARE(client.remote->remoteState().filter(QStringLiteral("f \\renamed\\")).size(), files);
    watcher.quit();
    QVERIFY(watcher.wait(10000));
}

void TestSyncRun::downloadsWhoseFolderLeftMidRunAreSettledByTheNextRun_data()
{
    QTest::addColumn<bool>("syncNow");
    // A colleague deletes one of the waiting files on the server and saves another anew.
    QTest::addColumn<bool>("colleagueChanges");
    QTest::newRow("the engine's own next run") << false << false;
    QTest::newRow("the engine's own next run, a colleague's changes meanwhile") << false << true;
    QTest::newRow("sync now, a colleague's changes meanwhile") << true << true;
}

// Promise: a folder moved out of the sync folder while its first sync downloads into it leaves
// verified downloads with no place to go; they wait in their staging files for the next run,
// which the engine starts by itself (or sync now starts at once). Those the server still holds
// come down into the folder where the server keeps them (the delete rule keeps there what this
// client never received) from their staging files, never fetched twice; one the server no
// longer holds is dropped, one saved anew is fetched anew. Until then the engine never reports
// the sync finished (what the sync page shows as "已同步完成").
void TestSyncRun::downloadsWhoseFolderLeftMidRunAreSettledByTheNextRun()
{
    QFETCH(bool, syncNow);
    QFETCH(bool, colleagueChanges);
    // The engine's own next run comes two seconds after the first, or not within the test.
    SessionTimers::setInterval(SessionTimers::SyncRetryFirst, syncNow ? 600000 : 2000);
    SessionTimers::setInterval(SessionTimers::SyncResync, 600000);
    Client client;
    QVERIFY(newClient(client));
    const int files = 30;
    const auto name = [](int i) { return QStringLiteral("dl/f%1.txt").arg(i, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < files; ++i)
        QVERIFY(client.remote->create(name(i), "content " + QByteArray::number(i)));
    // Slow transfers: the folder leaves while most of its files are still to come.
    fault({{"path", userPath(client, "/fcommon/*")}, {"delay_ms", 150}});
    SyncEngine &engine = client.driver->engine();
    DirWatcher watcher(client.folder->syncDir());
    bool started = false;
    QObject::connect(&watcher, &DirWatcher::watchStarted, &engine, [&started] { started = true; });
    engine.watchFolder(&watcher);
    watcher.start();
    QTRY_VERIFY(started);
    const QDir cache(gAppHiddenDirOf(client.folder->syncDir()) + QStringLiteral("/cache"));
    const auto staged = [&cache] { return cache.entryList({QStringLiteral("sync-down-*")}, QDir::Files).size(); };
    QObject context;
    QList<int> stagedWhenFinished;
    QObject::connect(&engine, &SyncEngine::syncProgressChanged, &context, [&](SyncEngine::State state) {
        if (state == SyncEngine::Finished)
            stagedWhenFinished << staged();
    });
    client.driver->activate();
    QVERIFY(_server.resetRequestCounts());
    const int from = client.driver->reports().size();
    engine.triggerTimeout();
    const QDir folder(client.folder->localPath("dl"));
    QTRY_VERIFY_WITH_TIMEOUT(folder.entryList(QDir::Files).size() >= 3, 60000);
    QTemporaryDir outside;
    const QDir movedOut(outside.filePath("dl"));
    QVERIFY(QDir().rename(folder.path(), movedOut.path()));
    QVERIFY(client.driver->waitForEnd(from, 120000));
    const QStringList placedBefore = movedOut.entryList(QDir::Files);
    const int waiting = files - placedBefore.size();
    QCOMPARE(staged(), waiting);
    // The run ends as one to be tried again, not as finished, and not as paused: nobody paused it.
    QCOMPARE(engine.currentState(), SyncEngine::Failed);
    QVERIFY(!engine.currentText().contains(QStringLiteral("暂停")));
    QVERIFY(stagedWhenFinished.isEmpty());

    _server.admin("fault/clear");
    if (colleagueChanges) {
        QVERIFY(client.remote->remove(name(files - 1)));
        QVERIFY(client.remote->write(name(files - 2), "saved anew by a colleague"));
    }
    if (syncNow)
        engine.triggerTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(engine.currentState(), SyncEngine::Finished, 60000);
    QCOMPARE(cyclesUntilFinished(client.driver->reports(), from), 2);
    QCOMPARE(stagedWhenFinished, QList<int>{0});
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download")),
             files + (colleagueChanges ? 1 : 0));
    QCOMPARE(folder.entryList(QDir::Files).size(), waiting - (colleagueChanges ? 1 : 0));
    QCOMPARE(client.folder->localState(), client.remote->remoteState());
    QCOMPARE(client.folder->snapshotState(), client.remote->remoteState());
    if (colleagueChanges)
        QVERIFY(client.remote->remoteState().contains(
            gTestTreeState({name(files - 2) + "=saved anew by a colleague"}).constLast()));
    // What left with the folder is the user's, there as it was; on the server it is in the
    // recycle bin.
    QCOMPARE(movedOut.entryList(QDir::Files), placedBefore);
    const QVariantMap bin = _server.signedJson("GET", userPath(client, "/recycle/") + client.account.syncDiskId, {},
                                               client.account.username, QString::fromLatin1(DemoAccounts::Password),
                                               client.account.companyId);
    QStringList recycled;
    for (const QVariant &entry : bin.value("recycle_bin_datas").toList())
        recycled << entry.toMap().value("name").toString() + '.' + entry.toMap().value("ext_type").toString();
    recycled.sort();
    QCOMPARE(recycled, placedBefore);
    QVERIFY(UserDatabase(client.folder->databasePath()).getSyncingFiles(true).isEmpty());
    watcher.quit();
    QVERIFY(watcher.wait(10000));
}

namespace {

const QString kDownloadInfoRoute = QStringLiteral("GET /pda/{uid}/fcommon/{rid}/get_download_info");
const QString kUploadQuestionRoute = QStringLiteral("GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks");

// The failure rows of the sync log, "<item path> <reason>" each.
QStringList loggedFailures(const QString &databasePath)
{
    QStringList failures;
    for (const FileSyncLog &log : UserDatabase(databasePath).findFileSyncLogList(SyncLogFailures))
        failures << log.item_path + QLatin1Char(' ') + log.error_desc;
    return failures;
}

// The lines of a tree state that show the item at path ("dl", "docs/a.txt") and what lies in it.
QStringList linesOf(const QStringList &state, const QString &path)
{
    const QString itemPath = QLatin1Char('\\') + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    QStringList lines;
    for (const QString &line : state) {
        const QString shown = line.section(QLatin1Char(' '), 1, 1);
        if (shown == itemPath || shown.startsWith(itemPath + QLatin1Char('\\')))
            lines << line;
    }
    return lines;
}

} // namespace

void TestSyncRun::downloadOfAFileTheServerDeletedIsNoFailure_data()
{
    // On the server and synced by the client first; then made or written anew on the server
    // for the run to fetch ("a.txt=content", "dl/" a folder).
    QTest::addColumn<QStringList>("synced");
    QTest::addColumn<QStringList>("toFetch");
    // Deleted on the server while the run's downloads wait for their answers: as soon as the
    // first one asks (arrivedFirst 0), or once that many of its files have arrived.
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<int>("arrivedFirst");
    // A log rotated here before the run (r.log, synced, renamed to r.log.1, and a new r.log):
    // the new file waits for the name the rename frees, so the run makes a second pass, which
    // applies the delete before the run ends.
    QTest::addColumn<bool>("rotated");
    QStringList folder{QStringLiteral("dl/")};
    for (int i = 0; i < 12; ++i)
        folder << QStringLiteral("dl/f%1.txt=content %1").arg(i, 2, 10, QLatin1Char('0'));
    QTest::newRow("a file deleted while its download runs")
        << QStringList{"keep.txt=kept"} << QStringList{"gone.txt=gone"} << "gone.txt" << 0 << false;
    QTest::newRow("a folder deleted while its files download")
        << QStringList{"keep.txt=kept"} << folder << "dl" << 3 << false;
    QTest::newRow("a new version of a synced file deleted while it downloads")
        << QStringList{"keep.txt=kept", "doc.txt=first"} << QStringList{"doc.txt=second version"} << "doc.txt" << 0
        << false;
    QTest::newRow("a file deleted while its download runs, the delete applied by a later pass")
        << QStringList{"keep.txt=kept"} << QStringList{"gone.txt=gone"} << "gone.txt" << 0 << true;
    QTest::newRow("a folder deleted while its files download, the delete applied by a later pass")
        << QStringList{"keep.txt=kept"} << folder << "dl" << 3 << true;
    QTest::newRow("a new version deleted while it downloads, the delete applied by a later pass")
        << QStringList{"keep.txt=kept", "doc.txt=first"} << QStringList{"doc.txt=second version"} << "doc.txt" << 0
        << true;
}

// Promise: a download whose file the server deletes (the file or its folder) while it runs is
// dropped as the server's delete, not a failure: the sync log holds no failure for it, the run
// is not one to be tried again (the sync page does not say 部分文件同步失败), and nothing here
// is removed on that answer alone. The next run applies the delete the usual way: what had
// come down goes to the desktop trash, and nothing goes back to the server.
void TestSyncRun::downloadOfAFileTheServerDeletedIsNoFailure()
{
    QFETCH(QStringList, synced);
    QFETCH(QStringList, toFetch);
    QFETCH(QString, deleted);
    QFETCH(int, arrivedFirst);
    QFETCH(bool, rotated);
    SessionTimers::setInterval(SessionTimers::SyncRetryFirst, 500);
    // What the server's delete takes goes to the trash of a data folder of this test's own.
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    const auto restoreDataHome = qScopeGuard([&] {
        if (hadDataHome)
            qputenv("XDG_DATA_HOME", previousDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    });
    Client client;
    QVERIFY(newClient(client));
    const auto putOnServer = [&client](const QStringList &entries) {
        for (const QString &entry : entries) {
            const QString path = entry.section(QLatin1Char('='), 0, 0);
            const QByteArray content = entry.section(QLatin1Char('='), 1).toUtf8();
            const bool made = path.endsWith(QLatin1Char('/')) ? client.remote->createFolder(path.chopped(1))
                : client.remote->remoteId(path).isEmpty()     ? client.remote->create(path, content)
                                                              : client.remote->write(path, content);
            if (!made)
                return false;
        }
        return true;
    };
    QVERIFY(putOnServer(rotated ? synced + QStringList{"r.log=old lines"} : synced));
    QVERIFY(client.driver->syncOnce());
    QVERIFY(putOnServer(toFetch));
    SyncEngine &engine = client.driver->engine();
    if (rotated) {
        QVERIFY(client.folder->local().rename("r.log", "r.log.1"));
        QVERIFY(client.folder->local().create("r.log", "new lines"));
        QVERIFY(client.driver->settle("r.log"));
        // No folder watcher here: the run walks the whole folder.
        engine.setFilterChanged(true);
    }
    const QStringList localBefore = client.folder->localState();
    const QStringList fetchedOfDeleted = linesOf(gTestTreeState(toFetch), deleted);
    // Slow answers: the delete lands while downloads wait for theirs.
    fault({{"path", userPath(client, "/fcommon/*")}, {"delay_ms", arrivedFirst > 0 ? 150 : 1500}});
    client.driver->activate();
    QVERIFY(_server.resetRequestCounts());
    const int from = client.driver->reports().size();
    engine.triggerTimeout();
    if (arrivedFirst > 0) {
        const QDir folder(client.folder->localPath(deleted));
        QTRY_VERIFY_WITH_TIMEOUT(folder.entryList(QDir::Files).size() >= arrivedFirst, 60000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(_server.requestCount(kDownloadInfoRoute) > 0, 60000);
    }
    QVERIFY(client.remote->remove(deleted));
    QVERIFY(client.driver->waitForEnd(from, 120000));
    // The rotation went up in the run's passes.
    const QStringList onServer = client.remote->remoteState();
    if (rotated) {
        for (const QString &line : gTestTreeState({"r.log.1=old lines", "r.log=new lines"}))
            QVERIFY2(onServer.contains(line), qPrintable(line + " is not on the server"));
    }
    QCOMPARE(engine.currentState(), SyncEngine::Finished);
    QVERIFY(!engine.failuresLeft());
    QCOMPARE(loggedFailures(client.folder->databasePath()), QStringList());
    const QStringList localAfter = client.folder->localState();
    const int uploadQuestions = _server.requestCount(kUploadQuestionRoute);
    QCOMPARE(uploadQuestions > 0, rotated);
    if (rotated) {
        // The later pass brought the delete and applied it the usual way.
        QCOMPARE(localAfter, onServer);
    } else {
        for (const QString &line : localBefore)
            QVERIFY2(localAfter.contains(line), qPrintable(line + " is gone before the server's delete was applied"));
    }
    const QStringList leftOfDeleted = linesOf(localAfter, deleted);
    const auto arrived = std::count_if(fetchedOfDeleted.cbegin(), fetchedOfDeleted.cend(),
                                       [&localAfter](const QString &line) { return localAfter.contains(line); });
    QVERIFY2(arrived < fetchedOfDeleted.size(), "the delete landed after every download had ended");
    // The server's tree came only in part: the run that brings the delete comes by itself.
    QVERIFY(engine.retryDelayMs() > 0);

    _server.admin("fault/clear");
    const int end = client.driver->reports().size();
    QVERIFY(client.driver->waitForEnd(end, 60000));
    QCOMPARE(engine.currentState(), SyncEngine::Finished);
    QVERIFY(!engine.failuresLeft());
    QCOMPARE(loggedFailures(client.folder->databasePath()), QStringList());
    QCOMPARE(client.remote->remoteState(), onServer);
    QCOMPARE(client.folder->localState(), onServer);
    QCOMPARE(client.folder->snapshotState(), onServer);
    QCOMPARE(_server.requestCount(kUploadQuestionRoute), uploadQuestions);
    if (!rotated)
        QCOMPARE(gTestLocalTreeState(dataHome.filePath("Trash/files")), leftOfDeleted);
}

// Promise: a download the server fails with an HTTP status is a failure with its row, however
// its number reads (Qt's code of "501 Not Implemented" is 402, the server's result for a file
// it does not hold); the next run fetches the file.
void TestSyncRun::downloadAnsweredWithAnHttpErrorIsAFailure()
{
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.remote->create("doc.txt", "content"));
    fault({{"path", userPath(client, "/fcommon/*")}, {"method", "GET"}, {"http_status", 501}, {"non_json", true}});
    QVERIFY(client.driver->syncOnce());
    QVERIFY(client.driver->engine().failuresLeft());
    QCOMPARE(loggedFailures(client.folder->databasePath()).size(), 1);
    QCOMPARE(client.folder->localState(), QStringList());

    _server.admin("fault/clear");
    QVERIFY(client.driver->syncOnce());
    QVERIFY(!client.driver->engine().failuresLeft());
    QCOMPARE(client.folder->localState(), client.remote->remoteState());
    QCOMPARE(client.folder->localState(), gTestTreeState({"doc.txt=content"}));
}

void TestSyncRun::failedUploadOfAFileDeletedSinceLeavesNoRow_data()
{
    QTest::addColumn<QString>("route"); // the requests of the upload that fail
    QTest::addColumn<QVariantMap>("failure"); // how they fail
    QTest::addColumn<bool>("edit"); // an edit of a synced file failed to go up (else a new file)
    QTest::addColumn<bool>("deleted"); // the file is deleted here after the failure
    QTest::addColumn<bool>("restart"); // the client starts anew before the next run

    // Answered without storing the blocks, so that every try fails alike.
    const QVariantMap http500{{"result", 500}, {"message", "away"}, {"http_status", 500}};
    const QVariantMap http403{{"result", 500}, {"message", "away"}, {"http_status", 403}};
    const QVariantMap dropped{{"result", 500}, {"message", "away"}, {"drop", true}};
    const QString blocks = QStringLiteral("/fcommon/upload/*");
    const QString question = QStringLiteral("/fcommon/*"); // no server entry is made for the file
    QTest::newRow("new file, HTTP 500, deleted") << blocks << http500 << false << true << false;
    QTest::newRow("new file, question HTTP 500, deleted") << question << http500 << false << true << false;
    QTest::newRow("new file, HTTP 403, deleted, restarted") << blocks << http403 << false << true << true;
    QTest::newRow("new file, dropped connection, deleted") << blocks << dropped << false << true << false;
    QTest::newRow("new file, question dropped, deleted, restarted") << question << dropped << false << true << true;
    QTest::newRow("edited file, HTTP 500, deleted") << blocks << http500 << true << true << false;
    QTest::newRow("edited file, dropped connection, deleted, restarted") << blocks << dropped << true << true << true;
    QTest::newRow("new file, HTTP 500, kept (control)") << blocks << http500 << false << false << false;
    QTest::newRow("new file, question HTTP 500, kept, restarted (control)")
        << question << http500 << false << false << true;
    QTest::newRow("edited file, HTTP 500, kept (control)") << blocks << http500 << true << false << false;
}

// Promise: a failed upload's row says what is left to do; once the user has deleted the file
// nothing is, and the next run (立即同步, after a restart too) drops the row and says 同步已完成,
// however the server still fails every upload. Kept, the file keeps its row, and the page 部分文件
// 同步失败. Before, the row of the deleted file stayed for good, and 部分文件同步失败 with it.
void TestSyncRun::failedUploadOfAFileDeletedSinceLeavesNoRow()
{
    QFETCH(QString, route);
    QFETCH(QVariantMap, failure);
    QFETCH(bool, edit);
    QFETCH(bool, deleted);
    QFETCH(bool, restart);
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.folder->local().create("keep.txt", "keep"));
    if (edit)
        QVERIFY(client.folder->local().create("报告.txt", "first"));
    QVERIFY(client.driver->syncOnce());
    // Content of its own: the server takes no blocks of content it holds.
    const QByteArray content = QTest::currentDataTag();
    QVERIFY(edit ? client.folder->local().write("报告.txt", content) : client.folder->local().create("报告.txt", content));
    QVERIFY(client.driver->settle("报告.txt"));
    failure.insert("path", userPath(client, route.toUtf8().constData()));
    fault(failure);
    const QString failed = QStringLiteral("部分文件同步失败，稍后重试");

    QVERIFY(client.driver->syncOnce());
    QCOMPARE(failureRows(client).size(), 1);
    QVERIFY2(failureRows(client).first().startsWith(QStringLiteral("\\报告.txt ")), qPrintable(failureRows(client).first()));
    QCOMPARE(client.driver->engine().currentText(), failed);

    if (deleted)
        QVERIFY(client.folder->local().remove("报告.txt"));
    if (restart)
        client.driver = std::make_unique<SyncRunDriver>(*client.folder);
    for (int run = 1; run <= 2; ++run) {
        QVERIFY2(client.driver->syncOnce(), qPrintable(QString::number(run)));
        const SyncEngine &engine = client.driver->engine();
        QCOMPARE(failureRows(client).size(), deleted ? 0 : 1);
        QCOMPARE(engine.failuresLeft(), !deleted);
        QCOMPARE(engine.currentText(), deleted ? QStringLiteral("同步已完成") : failed);
    }
    if (deleted) {
        QCOMPARE(client.remote->remoteState(), gTestTreeState({"keep.txt=keep"}));
        QCOMPARE(client.folder->localState(), client.remote->remoteState());
    }
}

void TestSyncRun::folderLookup_data()
{
    QTest::addColumn<bool>("lookupFails");
    QTest::newRow("answered: the content arrives in the same run") << false;
    QTest::newRow("failed: the run goes on and ends failed, the next one brings the content") << true;
}

void TestSyncRun::folderLookup()
{
    QFETCH(bool, lookupFails);
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.remote->create("srv/inner/x.txt", "deep"));
    QVERIFY(client.remote->create("top.txt", "top"));
    // The server names a folder whose content the client must look up, and a file beside it.
    const QVariantMap folder{{"remote_id", client.remote->remoteId("srv")}, {"parent_remote_id", client.account.syncDiskId},
                             {"name", "srv"}, {"created_timestamp", "2024-05-01T10:00:00"}};
    const QVariantMap file{{"remote_id", client.remote->remoteId("top.txt")},
                           {"parent_remote_id", client.account.syncDiskId},
                           {"name", "top"},
                           {"ext_type", "txt"},
                           {"file_version", 1},
                           {"size", 3},
                           {"upload_state", true},
                           {"created_timestamp", "2024-05-01T10:00:00"}};
    const QVariantList changeSet{
        QVariantMap{{"sync_action", "add"}, {"sync_type", "folder"}, {"sync_action_type", true}, {"folder", folder}},
        QVariantMap{{"sync_action", "add"}, {"sync_type", "file"}, {"sync_action_type", false}, {"file", file}}};
    const QVariantMap syncInfo{{"change_set", changeSet}, {"revision", client.remote->revision()}};
    fault({{"path", userPath(client, "/sync")}, {"result", 200}, {"fields", QVariantMap{{"sync_info", syncInfo}}},
           {"times", 1}});
    if (lookupFails)
        fault({{"path", userPath(client, "/folder/*")}, {"result", 500}, {"message", "no"}, {"times", 1}});

    QCOMPARE(client.driver->syncOnce(30000), !lookupFails);
    const auto storedRevision = [&client] { return UserDatabase(client.folder->databasePath()).syncRevision(); };
    if (lookupFails) {
        QCOMPARE(client.driver->engine().currentState(), SyncEngine::Failed);
        // The rest of the run went on: the file beside the folder came down.
        QCOMPARE(client.folder->localState().filter("top.txt"), gTestTreeState({"top.txt=top"}));
        // The reply's revision is not kept, so the folder's content comes with the next run.
        QCOMPARE(QSettings(client.folder->syncDir() + "/.vek/options.ini", QSettings::IniFormat).value("app/revision", 0).toInt(),
                 0);
        QCOMPARE(storedRevision(), 0);
        QVERIFY(client.driver->syncOnce());
    }
    QCOMPARE(storedRevision(), int(client.remote->revision()));
    QCOMPARE(client.folder->localState(), client.remote->remoteState());
    QCOMPARE(client.folder->snapshotState(), client.remote->remoteState());
}

void TestSyncRun::serverGoneMidRunThenBack()
{
    Client client;
    QVERIFY(newClient(client));
    QByteArray big(5 * 1024 * 1024, 'x');
    for (int i = 0; i < big.size(); i += 4096)
        big[i] = char(i / 4096);
    for (const QString name : {"one.bin", "two.bin", "three.bin"}) {
        QVERIFY(client.folder->local().create(name, big + name.toUtf8()));
        QVERIFY(client.driver->settle(name));
    }
    // Blocks arrive slowly, so the server goes away while files are going up.
    fault({{"path", userPath(client, "/fcommon/upload/*")}, {"delay_ms", 300}});
    SyncEngine &engine = client.driver->engine();
    const int from = client.driver->reports().size();
    engine.triggerTimeout();
    QTRY_VERIFY_WITH_TIMEOUT(lastText(*client.driver).startsWith(QStringLiteral("正在上传")), 30000);
    _server.stop();
    // Whatever step notices first, the cycle ends paused or, when only the transfers failed,
    // finished with the files left for the next run; it never hangs.
    QVERIFY(client.driver->waitForEnd(from, 60000));

    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    QVERIFY(client.driver->syncOnce());
    if (client.remote->remoteState() != client.folder->localState())
        QVERIFY(client.driver->syncOnce());
    QCOMPARE(client.remote->remoteState(), client.folder->localState());
    QCOMPARE(client.folder->snapshotState(), client.folder->localState());
}

void TestSyncRun::missingSyncFolderStopsAndSendsNothing_data()
{
    QTest::addColumn<QString>("inItsPlace");
    QTest::newRow("folder gone") << "nothing";
    QTest::newRow("disk unmounted: an empty folder in its place") << "an empty folder";
    QTest::newRow("folder moved away, a link to it in its place") << "a link";
}

// Promise: everything deleted because the folder is gone — a missing or empty-mounted sync
// folder, or one that became a link, stops the engine with a clear error and nothing is sent
// or downloaded: not at the next sync now either, whatever the windows opened meanwhile (the
// sync page reads the user's database, a download stages in the user's cache folder), and no
// retry comes by itself. Its hidden folder is never made anew; once the folder is back the
// sync goes on.
void TestSyncRun::missingSyncFolderStopsAndSendsNothing()
{
    QFETCH(QString, inItsPlace);
    const bool link = inItsPlace == QLatin1String("a link");
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.folder->local().create("a.txt", "alpha"));
    QVERIFY(client.folder->local().create("d/b.txt", "beta"));
    QVERIFY(client.driver->settle("a.txt"));
    QVERIFY(client.driver->settle("d/b.txt"));
    QVERIFY(client.driver->syncOnce());
    const QStringList synced = client.remote->remoteState();
    QCOMPARE(synced.size(), 3);

    const QString syncDir = client.folder->syncDir();
    const QString away = syncDir + ".away";
    QVERIFY(QDir().rename(syncDir, away));
    if (inItsPlace == QLatin1String("an empty folder"))
        QVERIFY(QDir().mkpath(syncDir));
    if (link)
        QVERIFY(QFile::link(away, syncDir));
    client.folder->activate();
    SyncEngine &engine = client.driver->engine();
    QSignalSpy unavailable(&engine, &SyncEngine::syncFolderUnavailable);
    QVERIFY(_server.resetRequestCounts());

    for (int syncNow = 1; syncNow <= 2; ++syncNow) {
        QVERIFY(!client.driver->syncOnce());
        QCOMPARE(engine.currentState(), SyncEngine::Paused);
        QCOMPARE(engine.currentText(), link ? QStringLiteral("同步盘目录变成了链接，同步已暂停")
                                            : QStringLiteral("找不到同步文件夹，同步已暂停"));
        QCOMPARE(unavailable.count(), syncNow);
        QVERIFY(unavailable.last().at(0).toString().contains(QDir::toNativeSeparators(syncDir)));
        QCOMPARE(engine.nextCycleDueMs(), 0);
        // What the windows do while the engine is paused.
        UserDatabase().checkIsClearable();
        gAppEnsureUserCacheDir();
    }
    const QVariantMap requests = _server.requestCounts();
    QVERIFY2(requests.isEmpty(), qPrintable(QStringList(requests.keys()).join(", ")));
    QCOMPARE(client.remote->remoteState(), synced);
    QCOMPARE(gTestLocalTreeState(away), synced);
    if (!link)
        QCOMPARE(QFileInfo::exists(syncDir + "/.vek"), false);

    // Back in place, nothing was lost on either side.
    if (link)
        QVERIFY(QFile::remove(syncDir));
    else
        QVERIFY(QDir(syncDir).removeRecursively());
    QVERIFY(QDir().rename(away, syncDir));
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(client.remote->remoteState(), synced);
    QCOMPARE(client.folder->localState(), synced);
}

// Promise: a file uploaded while it was being written — the walk that finds a file still
// being written sends nothing of it; the engine walks again once it may have settled, and the
// whole file goes up as one version.
void TestSyncRun::fileBeingWrittenIsUploadedWholeOnceSettled()
{
    Client client;
    QVERIFY(newClient(client));
    QFile file(client.folder->localPath("growing.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(256 * 1024, 'a')), qint64(256 * 1024));
    QVERIFY(file.flush());

    QVERIFY(client.driver->syncOnce());
    QCOMPARE(client.remote->remoteState(), QStringList());
    QTest::qWait(1000); // the writer pauses, then writes the second half
    QCOMPARE(file.write(QByteArray(256 * 1024, 'b')), qint64(256 * 1024));
    file.close();
    const QStringList whole = client.folder->localState();

    // No trigger by hand: the engine's own follow-up walk takes the file once it has settled.
    QTRY_COMPARE_WITH_TIMEOUT(client.remote->remoteState(), whole, 60000);
    QCOMPARE(serverVersion(*client.remote, "growing.bin"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(client.driver->engine().currentState(), SyncEngine::Finished, 30000);
    QCOMPARE(client.folder->snapshotState(), whole);
}

void TestSyncRun::changeTheWatcherMissedGoesWithSyncNow_data()
{
    QTest::addColumn<LocalChange>("change"); // of a.txt ("alpha"), synced, while no watcher looks
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("read"); // whether the walk of 立即同步 reads a.txt

    QTest::newRow("nothing changed: not read") << LocalChange([](LocalFolderModifier &) { return true; }) << false
                                               << false;
    QTest::newRow("rewritten in its second, same size")
        << LocalChange([](LocalFolderModifier &l) { return l.rewriteInItsSecond("a.txt", "omega"); }) << true << true;
    QTest::newRow("replaced by a copy of other content with its time")
        << LocalChange([](LocalFolderModifier &l) { return l.replaceByCopyWithItsTime("a.txt", "omega"); }) << true
        << true;
    QTest::newRow("replaced by a copy of the same content with its time")
        << LocalChange([](LocalFolderModifier &l) { return l.replaceByCopyWithItsTime("a.txt", "alpha"); }) << false
        << true;
}

// Promise: a change the watcher missed waits at most for the next click. No watcher reports
// here: the walk of the recorded folders does not meet the change, the walk of 立即同步 covers
// the whole folder and compares each file with its row's stamp, so the change goes up, and
// only a change: an unchanged file is not even read.
void TestSyncRun::changeTheWatcherMissedGoesWithSyncNow()
{
    QFETCH(LocalChange, change);
    QFETCH(bool, sent);
    QFETCH(bool, read);
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.folder->local().create("a.txt", "alpha"));
    QVERIFY(client.driver->settle("a.txt"));
    // The second run finds the file as the first one sent it.
    QVERIFY(client.driver->syncOnce());
    QVERIFY(client.driver->syncOnce());
    const QStringList synced = client.remote->remoteState();
    const int version = serverVersion(*client.remote, "a.txt");
    QVERIFY(change(client.folder->local()));

    QVERIFY(client.driver->syncOnceAsWatched());
    QCOMPARE(client.remote->remoteState(), synced);

    LogCapture log;
    const int from = client.driver->reports().size();
    client.driver->engine().syncNow();
    QVERIFY(client.driver->waitForEnd(from));
    QCOMPARE(client.driver->engine().currentState(), SyncEngine::Finished);
    QCOMPARE(client.remote->remoteState(), sent ? client.folder->localState() : synced);
    QCOMPARE(serverVersion(*client.remote, "a.txt"), sent ? version + 1 : version);
    QCOMPARE(!log.linesOf(QStringLiteral("gAppFileChecksum"), client.folder->localPath("a.txt")).isEmpty(), read);
}

// The resync walks the whole folder too: a change the watcher missed goes up by itself, one
// resync after the last whole walk at the latest (a short one here).
void TestSyncRun::resyncWalksTheWholeFolder()
{
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.folder->local().create("a.txt", "alpha"));
    QVERIFY(client.driver->settle("a.txt"));
    QVERIFY(client.driver->syncOnce());
    SessionTimers::setInterval(SessionTimers::SyncResync, 1000);
    QVERIFY(client.driver->syncOnce());
    QVERIFY(client.folder->local().rewriteInItsSecond("a.txt", "omega"));
    QTRY_COMPARE_WITH_TIMEOUT(client.remote->remoteState(), client.folder->localState(), 30000);
}

// Promise: a local edit overwritten by the server's version — nor the server's by the local
// one: an upload the server refused because it holds a newer version stays a conflict; no
// later run uploads over the version this client has not seen, and both contents survive.
void TestSyncRun::refusedUploadStaysInConflict()
{
    Client client;
    QVERIFY(newClient(client));
    QVERIFY(client.folder->local().create("a.txt", "first"));
    QVERIFY(client.driver->settle("a.txt"));
    QVERIFY(client.driver->syncOnce());
    QVERIFY(client.remote->write("a.txt", "edited on the server"));
    const QStringList server = client.remote->remoteState();
    const int version = serverVersion(*client.remote, "a.txt");
    QVERIFY(client.folder->local().write("a.txt", "edited here"));
    QVERIFY(client.driver->settle("a.txt"));

    for (int run = 1; run <= 2; ++run) {
        QVERIFY2(client.driver->syncOnce(), qPrintable(QString::number(run)));
        QCOMPARE(client.remote->remoteState(), server);
        QCOMPARE(serverVersion(*client.remote, "a.txt"), version);
        QCOMPARE(client.folder->localState(), gTestTreeState({"a.txt=edited here"}));
        QStringList conflicts;
        for (const FileSyncLog &log : UserDatabase(client.folder->databasePath()).findFileSyncLogList(SyncLogConflicts))
            conflicts << QStringLiteral("%1 %2").arg(log.item_path).arg(log.state);
        QCOMPARE(conflicts, QStringList{"\\a.txt 2"});
        QCOMPARE(client.driver->engine().currentText(), QStringLiteral("同步已完成(解决冲突)"));
        // A conflict waits for the user: it is no failure that a retry could get past.
        QVERIFY(!client.driver->engine().failuresLeft());
    }
}

void TestSyncRun::interruptedDownloadResumesFromItsBlocks_data()
{
    // The route whose request loses its connection after as many requests passed; an empty
    // route: the server stops in the middle of the file and starts again.
    QTest::addColumn<QString>("droppedRoute");
    QTest::addColumn<int>("passing");
    // A new version of a file synced before: the snapshot keeps the old content's MD5 until
    // the new one is in place.
    QTest::addColumn<bool>("newVersion");
    QTest::newRow("one dropped block request") << "download" << 3 << false;
    QTest::newRow("completion dropped after the last block") << "get_download_info" << 1 << false;
    QTest::newRow("server stopped and started again") << "" << 0 << false;
    QTest::newRow("one dropped block request of a new version") << "download" << 3 << true;
    QTest::newRow("completion dropped after the last block of a new version") << "get_download_info" << 1 << true;
}

// A download cut short keeps its staging file and the blocks verified in it: the next run
// fetches only the blocks it lacked, checks the file against the MD5 of the version it
// fetched, and no staging file is left once the file is in place.
void TestSyncRun::interruptedDownloadResumesFromItsBlocks()
{
    QFETCH(QString, droppedRoute);
    QFETCH(int, passing);
    QFETCH(bool, newVersion);
    const bool serverAway = droppedRoute.isEmpty();
    Client client;
    QVERIFY(newClient(client));
    const int blocks = 6;
    QByteArray content(5 * kDownloadBlock + 1000, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 7) ^ (i >> 12));
    const QByteArray older("the version synced before");
    if (newVersion) {
        QVERIFY(client.remote->create("big.bin", older));
        QVERIFY(client.driver->syncOnce());
        QVERIFY(client.remote->write("big.bin", content));
    } else {
        QVERIFY(client.remote->create("big.bin", content));
    }
    const QString fileRoutes = userPath(client, "/fcommon/") + client.remote->remoteId("big.bin") + QLatin1Char('/');
    if (serverAway) {
        // Slow blocks, so the server goes away in the middle of the file.
        fault({{"path", QString(fileRoutes + "download")}, {"delay_ms", 400}});
    } else {
        // The newest rule is used first: the requests after the passing ones lose their connection.
        fault({{"path", QString(fileRoutes + droppedRoute)}, {"drop", true}, {"times", 1}});
        fault({{"path", QString(fileRoutes + droppedRoute)}, {"delay_ms", 1}, {"times", passing}});
    }
    const auto progressRow = [&] {
        return UserDatabase(client.folder->databasePath()).getSyncingFiles(true).value(QStringLiteral("\\big.bin"));
    };
    const auto keptBlocks = [&] { return progressRow().block_list.split(',', Qt::SkipEmptyParts).size(); };

    const int from = client.driver->reports().size();
    QVERIFY(_server.resetRequestCounts());
    client.driver->engine().triggerTimeout();
    if (serverAway) {
        // Two blocks in flight at a time: the fourth block asked means the first two are in
        // (the resume state is written in batches, so the row may not show them yet).
        QTRY_VERIFY_WITH_TIMEOUT(_server.requestCount(QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download")) >= 4,
                                 60000);
        _server.stop();
    }
    QVERIFY(client.driver->waitForEnd(from, 60000));
    if (serverAway) {
        QString error;
        QVERIFY2(_server.start(&error), qPrintable(error));
    }
    QFile local(client.folder->localPath("big.bin"));
    QCOMPARE(local.exists(), newVersion);
    if (newVersion) {
        QVERIFY(local.open(QIODevice::ReadOnly));
        QCOMPARE(local.readAll(), older);
        local.close();
    }
    const FSNode kept = progressRow();
    const bool allIn = kept.file_transferred == content.size();
    QCOMPARE(allIn, droppedRoute == QLatin1String("get_download_info"));
    // A download that failed leaves its row naming the MD5 of the version it fetched, as the
    // server's download details did.
    if (!serverAway)
        QCOMPARE(kept.file_checksum,
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
    // (The last block is counted by the bytes: the file is checked as a whole at once.)
    const int lacking = allIn ? 0 : blocks - keptBlocks();
    QVERIFY2(keptBlocks() >= 2 && (allIn || lacking > 0), qPrintable(kept.block_list));
    const QString cacheDir = gAppHiddenDirOf(client.folder->syncDir()) + QStringLiteral("/cache");
    QCOMPARE(QDir(cacheDir).entryList(QDir::Files), QStringList{QFileInfo(kept.cache_path).fileName()});

    _server.admin("fault/clear");
    QVERIFY(_server.resetRequestCounts());
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download")), lacking);
    // A file with every block is checked against the MD5 its row kept: only its completion is told.
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/fcommon/{rid}/get_download_info")), allIn ? 1 : 2);
    QCOMPARE(client.folder->localState(), client.remote->remoteState());
    QCOMPARE(client.folder->snapshotState(), client.remote->remoteState());
    QVERIFY(UserDatabase(client.folder->databasePath()).getSyncingFiles(true).isEmpty());
    QCOMPARE(QDir(cacheDir).entryList(QDir::Files), QStringList());
}

void TestSyncRun::pathAndNameLimitsAreTheFileSystems_data()
{
    QTest::addColumn<bool>("lookedUp");
    QTest::newRow("named in the change set") << false;
    QTest::newRow("found by a folder lookup: refused by the download step") << true;
}

// The limits are the file system's, in UTF-8 bytes: a server file whose name is 300 bytes
// long (100 characters) is refused before any download, with one sync-log row, and no later
// run fetches it; a new version is judged again. A file 300 characters deep in short names
// comes down like any other.
void TestSyncRun::pathAndNameLimitsAreTheFileSystems()
{
    QFETCH(bool, lookedUp);
    Client client;
    QVERIFY(newClient(client));
    const QString longName = QString::fromUtf8("名").repeated(100);
    QCOMPARE(longName.toUtf8().size(), 300);
    QString deepPath = QStringLiteral("srv/");
    for (int level = 0; deepPath.size() < 300; ++level)
        deepPath += QStringLiteral("folder%1/").arg(level, 2, 10, QLatin1Char('0'));
    deepPath += QStringLiteral("deep.txt");
    QVERIFY(client.remote->create("srv/" + longName, "refused here"));
    QVERIFY(client.remote->create(deepPath, "deep"));
    QStringList fitting;
    for (const QString &line : client.remote->remoteState()) {
        if (!line.contains(longName))
            fitting << line;
    }
    QCOMPARE(fitting.size(), client.remote->remoteState().size() - 1);
    if (lookedUp) {
        // The server names only the folder; its content comes from the folder lookup.
        const QVariantMap folder{{"remote_id", client.remote->remoteId("srv")},
                                 {"parent_remote_id", client.account.syncDiskId},
                                 {"name", "srv"},
                                 {"created_timestamp", "2024-05-01T10:00:00"}};
        const QVariantMap syncInfo{{"change_set", QVariantList{QVariantMap{{"sync_action", "add"},
                                                                           {"sync_type", "folder"},
                                                                           {"sync_action_type", true},
                                                                           {"folder", folder}}}},
                                   {"revision", client.remote->revision()}};
        fault({{"path", userPath(client, "/sync")}, {"result", 200}, {"fields", QVariantMap{{"sync_info", syncInfo}}},
               {"times", 1}});
    }
    const auto failures = [&client] {
        QStringList lines;
        for (const FileSyncLog &log : UserDatabase(client.folder->databasePath()).findFileSyncLogList(SyncLogFailures))
            lines << log.item_path + QLatin1Char(' ') + log.error_desc;
        return lines;
    };
    const QString refusal = QStringLiteral("\\srv\\") + longName + QStringLiteral(" 文件路径过长");
    const char *const downloadRoute = "GET /pda/{uid}/fcommon/{rid}/download";
    QVERIFY(_server.resetRequestCounts());

    QVERIFY(client.driver->syncOnce());
    QCOMPARE(client.folder->localState(), fitting);
    QCOMPARE(failures(), QStringList{refusal});
    QCOMPARE(_server.requestCount(downloadRoute), 1); // the deep file's one block
    QCOMPARE(client.folder->snapshotState(), fitting);

    // Not again: neither the next run nor a new version on the server fetches it.
    QVERIFY(_server.resetRequestCounts());
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(failures(), QStringList{refusal});
    QVERIFY(client.remote->write("srv/" + longName, "a new version"));
    const int refusedBefore = UserDatabase(client.folder->databasePath()).newestFileSyncLogId(SyncLogFailures);
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(_server.requestCount(downloadRoute), 0);
    QCOMPARE(_server.requestCount("GET /pda/{uid}/fcommon/{rid}/get_download_info"), 0);
    QCOMPARE(client.folder->localState(), fitting);
    // The new version is judged again, and refused again: the file's row for that cause is the
    // newest one.
    QCOMPARE(failures(), QStringList{refusal});
    QVERIFY(UserDatabase(client.folder->databasePath()).newestFileSyncLogId(SyncLogFailures) > refusedBefore);
    QCOMPARE(client.driver->engine().currentState(), SyncEngine::Finished);
}

void TestSyncRun::nameTheServerCannotHoldIsLoggedOnce_data()
{
    QTest::addColumn<QStringList>("synced"); // made beside it: "path=content", "folder/"
    QTest::addColumn<QStringList>("refused"); // the item (first) and its content
    QTest::addColumn<QString>("row");

    // The note names the item: the log shows only the last name of its path.
    const auto reason = [](const char *name) { return FileSyncLog::refusedCharacterNote(name, QLatin1Char('\\')); };
    QTest::newRow("file at the top") << QStringList{"plan.txt=plan"} << QStringList{"a\\b.txt=text"}
                                     << "\\a\\b.txt " + reason("a\\b.txt");
    QTest::newRow("folder at the top") << QStringList{"plan.txt=plan"} << QStringList{"x\\y/", "x\\y/inner.txt=inner"}
                                       << "\\x\\y " + reason("x\\y");
    QTest::newRow("file in a folder") << QStringList{"docs/", "docs/plan.txt=plan"}
                                      << QStringList{"docs/c\\d.txt=text"} << "\\docs\\c\\d.txt " + reason("c\\d.txt");
    QTest::newRow("folder in a folder") << QStringList{"docs/", "docs/plan.txt=plan"}
                                        << QStringList{"docs/e\\f/", "docs/e\\f/inner.txt=inner"}
                                        << "\\docs\\e\\f " + reason("e\\f");
}

void TestSyncRun::nameTheServerCannotHoldIsLoggedOnce()
{
    QFETCH(QStringList, synced);
    QFETCH(QStringList, refused);
    QFETCH(QString, row);
    Client client;
    QVERIFY(newClient(client));
    for (const QString &entry : synced + refused) {
        const QString path = entry.section('=', 0, 0);
        QVERIFY(entry.endsWith('/') ? client.folder->local().createFolder(path.chopped(1))
                                    : client.folder->local().create(path, entry.section('=', 1).toUtf8()));
    }
    const QStringList local = client.folder->localState();
    SyncEngine &engine = client.driver->engine();
    const QString databasePath = client.folder->databasePath();

    QVERIFY(client.driver->syncOnce());
    QCOMPARE(failureRows(client), QStringList{row});
    QVERIFY(engine.failuresLeft());
    QCOMPARE(engine.currentText(), QStringLiteral("部分文件同步失败，稍后重试"));
    QVERIFY(engine.retryDelayMs() > 0);
    QCOMPARE(client.remote->remoteState(), gTestTreeState(synced));
    QCOMPARE(client.folder->localState(), local);
    const int logged = UserDatabase(databasePath).newestFileSyncLogId(SyncLogFailures);

    for (int run = 2; run <= 3; ++run) {
        QVERIFY2(client.driver->syncOnce(), qPrintable(QString::number(run)));
        QCOMPARE(failureRows(client), QStringList{row});
        QCOMPARE(UserDatabase(databasePath).newestFileSyncLogId(SyncLogFailures), logged);
        QVERIFY(engine.failuresLeft());
        QCOMPARE(engine.currentText(), QStringLiteral("部分文件同步失败，稍后重试"));
        QCOMPARE(engine.retryDelayMs(), 0);
        QCOMPARE(client.remote->remoteState(), gTestTreeState(synced));
        QCOMPARE(client.folder->localState(), local);
    }

    // Renamed to a name the server takes, the item goes up and the sync has finished.
    const QString refusedPath = refused.first().section('=', 0, 0).remove(QRegularExpression("/$"));
    const QString renamedPath = QString(refusedPath).replace('\\', '_');
    QVERIFY(QDir().rename(client.folder->localPath(refusedPath), client.folder->localPath(renamedPath)));
    QStringList renamed;
    for (const QString &entry : synced + refused) {
        renamed << QString(entry).replace(refusedPath, renamedPath);
        if (!entry.endsWith('/') && entry.startsWith(refusedPath))
            QVERIFY(client.driver->settle(renamed.last().section('=', 0, 0)));
    }
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(client.remote->remoteState(), gTestTreeState(renamed));
    QVERIFY(!engine.failuresLeft());
    QCOMPARE(engine.currentText(), QStringLiteral("同步已完成"));
}

void TestSyncRun::furtherNameOfAFileIsLoggedOnce_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("syncedFirst"); // the file is synced before its second name is made
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("link"); // the file's second name

    QTest::newRow("second name beside it, made after a sync") << QStringList() << true << "a.txt" << "b.txt";
    QTest::newRow("second name in a known folder") << QStringList{"docs/"} << true << "a.txt" << "docs/b.txt";
    QTest::newRow("second name in a new folder") << QStringList{"new/"} << true << "a.txt" << "new/b.txt";
    QTest::newRow("pair made before the first sync") << QStringList() << false << "a.txt" << "b.txt";
    QTest::newRow("pair in a new folder before the first sync") << QStringList{"new/"} << false << "new/a.txt"
                                                                 << "new/b.txt";
}

// Two names of one file (a hard link) carry one file id, which cannot tell two server files
// apart: the sync takes one name (the one it knows, or the first it meets) and logs the other in
// one row, a failure of the run that first met it only. Both stay on disk. An edit, which both
// names show, goes up under the name taken; once that name is gone, the other is its rename.
void TestSyncRun::furtherNameOfAFileIsLoggedOnce()
{
    QFETCH(QStringList, folders);
    QFETCH(bool, syncedFirst);
    QFETCH(QString, file);
    QFETCH(QString, link);
    Client client;
    QVERIFY(newClient(client));
    SyncEngine &engine = client.driver->engine();
    const QString databasePath = client.folder->databasePath();
    for (const QString &folder : folders)
        QVERIFY(client.folder->local().createFolder(folder.chopped(1)));
    QVERIFY(client.folder->local().create(file, "alpha"));
    if (syncedFirst) {
        QVERIFY(client.driver->syncOnce());
        QCOMPARE(client.remote->remoteState(), client.folder->localState());
    }
    QCOMPARE(::link(QFile::encodeName(client.folder->localPath(file)).constData(),
                    QFile::encodeName(client.folder->localPath(link)).constData()),
             0);
    // Which of the two names the server holds alone, with the content.
    const auto nameOnServer = [&](const QString &content) {
        for (const QString &name : {file, link}) {
            if (client.remote->remoteState() == gTestTreeState(folders + QStringList{name + '=' + content}))
                return name;
        }
        return QString();
    };
    const auto bothOnDisk = [&](const QString &content) {
        return gTestTreeState(folders + QStringList{file + '=' + content, link + '=' + content});
    };
    const auto rowOf = [](const QString &name) {
        const QString itemPath = QLatin1Char('\\') + QString(name).replace('/', '\\');
        return QStringLiteral("%1 %2").arg(itemPath, FileSyncLog::furtherNameOfFileNote());
    };

    QVERIFY(client.driver->syncOnce());
    const QString taken = nameOnServer("alpha");
    QVERIFY2(!taken.isEmpty(), qPrintable(client.remote->remoteState().join('\n')));
    if (syncedFirst)
        QCOMPARE(taken, file);
    const QString further = taken == file ? link : file;
    const QStringList rows{rowOf(further)};
    QCOMPARE(failureRows(client), rows);
    QVERIFY(engine.failuresLeft());
    QCOMPARE(client.folder->localState(), bothOnDisk("alpha"));
    const int logged = UserDatabase(databasePath).newestFileSyncLogId(SyncLogFailures);
    for (int run = 2; run <= 3; ++run) {
        QVERIFY2(client.driver->syncOnce(), qPrintable(QString::number(run)));
        QCOMPARE(nameOnServer("alpha"), taken);
        QCOMPARE(failureRows(client), rows);
        QCOMPARE(UserDatabase(databasePath).newestFileSyncLogId(SyncLogFailures), logged);
        // Not synced while it is there, and no retry would change that.
        QVERIFY(engine.failuresLeft());
        QCOMPARE(engine.retryDelayMs(), 0);
        QCOMPARE(client.folder->localState(), bothOnDisk("alpha"));
    }

    // Written through one name, the content is new under both: it goes up under the name taken.
    QVERIFY(client.folder->local().write(further, "edited"));
    QVERIFY(client.driver->settle(further));
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(nameOnServer("edited"), taken);
    QCOMPARE(serverVersion(*client.remote, taken), 2);
    QCOMPARE(failureRows(client), rows);
    QVERIFY(engine.failuresLeft());
    QCOMPARE(client.folder->localState(), bothOnDisk("edited"));

    // The name taken removed: the other one is the file, renamed, not a new one.
    const QString remoteId = client.remote->remoteId(taken);
    QVERIFY(client.folder->local().remove(taken));
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(nameOnServer("edited"), further);
    QCOMPARE(client.remote->remoteId(further), remoteId);
    QCOMPARE(client.folder->snapshotState(), client.folder->localState());
    QVERIFY(!engine.failuresLeft());
}

void TestSyncRun::chatUploadAndSyncUploadOfOneNameNeverJoin_data()
{
    // Whose upload is under way (its file at the top has no version yet) when the other one
    // asks: the sync's, else the chat's.
    QTest::addColumn<bool>("syncFirst");
    QTest::addColumn<QString>("chatName");
    QTest::addColumn<bool>("sameContent");
    // Where the chat's file ends; whether the user's file ends in conflict with it.
    QTest::addColumn<QString>("chatStoredAs");
    QTest::addColumn<bool>("conflict");

    QTest::newRow("other names") << false << "b.txt" << false << "b.txt" << false;
    QTest::newRow("the chat's upload under way") << false << "a.txt" << false << "a.txt" << true;
    QTest::newRow("the chat's upload under way, same content") << false << "a.txt" << true << "a.txt" << false;
    QTest::newRow("the sync's upload under way") << true << "a.txt" << false << "a (1).txt" << false;
    QTest::newRow("the sync's upload under way, same content") << true << "a.txt" << true << "a (1).txt" << false;
}

// A file sent into a chat goes to the top of the user's disk, where the sync sends his own
// file of that name. Neither upload sends into the file the other one made: where the sync's
// is under way, the chat's file goes under the next free name; where the chat's is, the name
// is the chat's, and the user's file stays his, in conflict beside it (with the same content
// it is that file once the chat's upload has finished). Before, the second upload joined the
// first one's file: one of them ended refused (服务器上的文件已有更新的版本) and its content
// never reached the server.
void TestSyncRun::chatUploadAndSyncUploadOfOneNameNeverJoin()
{
    QFETCH(bool, syncFirst);
    QFETCH(QString, chatName);
    QFETCH(bool, sameContent);
    QFETCH(QString, chatStoredAs);
    QFETCH(bool, conflict);
    Client client;
    QVERIFY(newClient(client));
    // Contents of their own: one the server holds already is stored at once.
    const QString own = QStringLiteral("the user's own, ") + QTest::currentDataTag();
    const QString sent = sameContent ? own : QStringLiteral("sent into the chat, ") + QTest::currentDataTag();
    QTemporaryDir outside;
    QVERIFY(LocalFolderModifier(outside.path()).create(chatName, sent.toUtf8()));
    QVERIFY(client.folder->local().create("a.txt", own.toUtf8()));
    QVERIFY(client.driver->settle("a.txt"));

    FileTransferTaskQueue queue(true);
    client.folder->session().setTransferTaskQueue(&queue);
    const auto dropQueue = qScopeGuard([&] { client.folder->session().setTransferTaskQueue(nullptr); });
    QList<FileTransferTask> chatEnds;
    connect(&queue, &FileTransferTaskQueue::uploadFinish, this,
            [&chatEnds](const FileTransferTask &task) { chatEnds.append(task); });
    const auto chatEnded = [&] {
        const int before = chatEnds.size();
        return QTest::qWaitFor([&] { return chatEnds.size() > before; }, 30000);
    };
    // The first upload's blocks are refused: its file stays without a version while the
    // other one asks.
    const QString blocks = userPath(client, "/fcommon/upload/*");
    fault({{"path", blocks}, {"result", 500}, {"message", "blocks refused"}});
    if (syncFirst) {
        QVERIFY(client.driver->syncOnce());
        QCOMPARE(client.remote->remoteState(), QStringList());
        QCOMPARE(_server.admin("fault/clear").value("result").toInt(), 200);
        QVERIFY(queue.uploadFileToChat(QStringLiteral("-1"), outside.filePath(chatName), "102|1", "102"));
        QVERIFY(chatEnded());
    } else {
        QVERIFY(queue.uploadFileToChat(QStringLiteral("-1"), outside.filePath(chatName), "102|1", "102"));
        QVERIFY(chatEnded());
        QCOMPARE(chatEnds.last().state, int(FileTransferTask::Failed));
        QCOMPARE(_server.admin("fault/clear").value("result").toInt(), 200);
        QVERIFY(client.driver->syncOnce());
        QVERIFY(queue.resumeTask(UserDatabase().getTaskById(chatEnds.last().id)));
        QVERIFY(chatEnded());
    }
    QVERIFY(client.driver->syncOnce());

    const FileTransferTask chat = chatEnds.last();
    QVERIFY2(chat.state == FileTransferTask::Done, qPrintable(chat.error_desc));
    QCOMPARE(chat.final_path, chatStoredAs);
    QCOMPARE(serverVersion(*client.remote, chatStoredAs), 1);
    QCOMPARE(client.remote->remoteId(chatStoredAs), chat.rid);
    QStringList expected{chatStoredAs + QLatin1Char('=') + sent};
    if (chatStoredAs != QLatin1String("a.txt"))
        expected << QStringLiteral("a.txt=") + own;
    QCOMPARE(client.remote->remoteState(), gTestTreeState(expected));
    // The user's file is his, whatever the server holds.
    QCOMPARE(client.folder->localState().filter(QStringLiteral("\\a.txt ")), gTestTreeState({"a.txt=" + own}));
    QStringList conflicts;
    for (const FileSyncLog &log : UserDatabase(client.folder->databasePath()).findFileSyncLogList(SyncLogConflicts))
        conflicts << QStringLiteral("%1 %2 %3").arg(log.item_path).arg(log.state).arg(log.error_desc);
    QCOMPARE(conflicts, conflict ? QStringList{QStringLiteral("\\a.txt 4 服务器上已有同名文件")} : QStringList());
    QCOMPARE(failureRows(client), QStringList());
    if (!conflict) {
        QCOMPARE(client.folder->localState(), client.remote->remoteState());
        QCOMPARE(client.folder->snapshotState(), client.remote->remoteState());
    }
}

QTEST_GUILESS_MAIN(TestSyncRun)
#include "tst_syncrun.moc"

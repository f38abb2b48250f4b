#include "AppPaths.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "ExpectedLocalChanges.h"
#include "FileSyncLog.h"
#include "FileSyncer.h"
#include "FileSyncerQueue.h"
#include "FileSystemHelpers.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "SessionObjectFactories.h"
#include "SettledChecksum.h"
#include "SyncFolderFixture.h"
#include "TransferSessionObjects.h"
#include "TransferSyncHooks.h"
#include "TransferTestKit.h"
#include "UserDatabase.h"

#include <QCryptographicHash>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// The sync side as the transfers see it: a pause switch, the changes the program expects to
// make itself, and whether conflicts were reported.
class FakeSyncHooks : public TransferSyncHooks
{
public:
    FakeSyncHooks()
    {
        install(this);
        ExpectedLocalChanges::install(&expected);
    }
    ~FakeSyncHooks() override
    {
        ExpectedLocalChanges::uninstall(&expected);
        uninstall(this);
    }
    bool isSyncPaused() const override { return paused; }
    void addIgnoredPath(const QString &itemPath) override { ignored.append(itemPath); }
    void syncItemChanged(const FSNode &) override { ++itemChanges; }
    void setConflictsFound(bool found) override { conflictsFound = found; }
    void transferFailed() override {}
    void verifiedDownloadKept() override {}
    void downloadGoneOnServer(const QString &, const QString &, const QString &) override {}
    QString movedFolderOf(const QString &) const override { return QString(); }

    bool paused = false;
    bool conflictsFound = false;
    QStringList ignored;
    ExpectedLocalChanges expected;
    int itemChanges = 0;
};

// A syncer whose transfers a test can reach, as the queue holds them (keyed by server id).
class InspectedSyncer : public FileSyncer
{
public:
    FileTransferSP transferOf(const QString &rid) const { return _loaders.value(rid); }
    // The transfer objects made so far (the others wait as records).
    int madeCount() const { return _loaders.size(); }
};

const qint64 kBlock = 2097152;

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// The sync transfers of one run step against the devserver: new files up and back down,
// what each server answer leaves in the snapshot, the pending-sync table and the sync log,
// local files a download must not overwrite, and a paused engine.
class TestFileSyncer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void upAndDownRestoreTheFiles();
    void outcomeTable_data();
    void outcomeTable();
    void downloadNeverOverwritesLocalContent_data();
    void downloadNeverOverwritesLocalContent();
    void pausedEngineQueuesNothing();
    void fileInUseIsCopiedUpToItsLimit_data();
    void fileInUseIsCopiedUpToItsLimit();
    void fileStillBeingWrittenWaitsUntilItSettles();
    void pendingRowsResume();
    void pendingDownloadOnTheNextAttempt_data();
    void pendingDownloadOnTheNextAttempt();
    void resumedDownloadWithEveryBlockChecksItsVersion_data();
    void resumedDownloadWithEveryBlockChecksItsVersion();
    void cancelledDownloadLeavesNothing();
    void queuedListIsRecordedThenStartsAtOnce_data();
    void queuedListIsRecordedThenStartsAtOnce();
    void waitingDownloadsAreMadeAsSlotsFree_data();
    void waitingDownloadsAreMadeAsSlotsFree();
    void downloadsHandedInPages();
    void loginRemovesOnlyAbandonedDownloadStagingFiles();
    void relayPassesSignalsOn();
    void viewsAreToldOnceTheLogRowsAreCommitted();
    void verifiedDownloadGivesItsSlotToTheNext_data();
    void verifiedDownloadGivesItsSlotToTheNext();
    void sentUploadGivesItsSlotToTheNext();

private:
    FSNode localItem(const QString &name, const QByteArray &content);
    // The item of a local file as the walker hands it in, taken as it is now.
    FSNode walkedItem(const QString &name);
    // Runs the syncer over the items until it reports finished().
    bool run(FileSyncer &syncer, const FSNodeMap &items, bool up);
    FSNode snapshotOf(const QString &rid);
    QList<FileSyncLog> logRows(const QString &itemPath);
    void fault(const QVariantMap &rule) { QCOMPARE(_server.admin(QStringLiteral("fault"), rule).value("result").toInt(), 200); }

    CryptoInitializer _crypto;
    std::unique_ptr<SyncFolderFixture> _sync;
    DevServerProcess _server;
    std::unique_ptr<FakeSyncHooks> _hooks;
};

void TestFileSyncer::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestFileSyncer::init()
{
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    QVERIFY(_sync->signInAsDemoAccount(_server.host()));
    _hooks = std::make_unique<FakeSyncHooks>();
}

void TestFileSyncer::cleanup()
{
    _hooks.reset();
    _sync.reset();
    if (_server.isRunning())
        _server.admin(QStringLiteral("fault/clear"));
}

void TestFileSyncer::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

FSNode TestFileSyncer::localItem(const QString &name, const QByteArray &content)
{
    const QString path = _sync->localPath(name);
    _sync->local().create(name, content);
    // Older than the settling time: not taken for a file still being written.
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    file.close();
    FSNode item(QStringLiteral("\\") + name, false);
    item.file_size = content.size();
    item.file_checksum = QString::fromLatin1(gAppFileChecksum(path));
    item.last_modified = quint32(QFileInfo(path).lastModified().toSecsSinceEpoch());
    gAppGetFileId(path, item.fileid);
    return item;
}

FSNode TestFileSyncer::walkedItem(const QString &name)
{
    const QString path = _sync->localPath(name);
    FSNode item(QStringLiteral("\\") + name, false);
    item.file_size = QFileInfo(path).size();
    item.file_checksum = QString::fromLatin1(gAppFileChecksum(path));
    item.last_modified = quint32(QFileInfo(path).lastModified().toSecsSinceEpoch());
    gAppGetFileId(path, item.fileid);
    return item;
}

bool TestFileSyncer::run(FileSyncer &syncer, const FSNodeMap &items, bool up)
{
    QSignalSpy finished(&syncer, &FileTransferQueue::finished);
    if (up)
        syncer.syncUp(items);
    else
        syncer.syncDown(items);
    return finished.wait(60000);
}

FSNode TestFileSyncer::snapshotOf(const QString &rid)
{
    UserDatabase database;
    std::unique_ptr<FSNode> node;
    database.getMetadataByrid(rid, node);
    return node ? *node : FSNode();
}

QList<FileSyncLog> TestFileSyncer::logRows(const QString &itemPath)
{
    UserDatabase database;
    QList<FileSyncLog> rows;
    for (int mask : {17, 14}) {
        for (const FileSyncLog &row : database.findFileSyncLogList(mask)) {
            if (row.item_path == itemPath)
                rows.append(row);
        }
    }
    return rows;
}

void TestFileSyncer::upAndDownRestoreTheFiles()
{
    FSNodeMap items;
    for (int i = 0; i < 4; ++i) {
        const FSNode item = localItem(QStringLiteral("f%1.bin").arg(i), QByteArray(100000 * (i + 1), char('a' + i)));
        items.insert(item.item_path, item);
    }
    {
        FileSyncer syncer;
        QSignalSpy remain(&syncer, &FileSyncer::remain);
        QVERIFY(run(syncer, items, true));
        QCOMPARE(remain.first().first().toInt(), 4);
    }
    UserDatabase database;
    QVERIFY(database.getSyncingFiles(false).isEmpty());
    QMap<QString, QString> md5ByPath;
    FSNodeMap wanted;
    for (const FSNode &item : items) {
        const QString rid = database.getRidByItemPath(item.item_path);
        QVERIFY2(!rid.isEmpty(), qPrintable(item.item_path));
        const FSNode row = snapshotOf(rid);
        QCOMPARE(row.file_checksum, item.file_checksum);
        QCOMPARE(row.file_revision, 1);
        QCOMPARE(row.file_conflict, 0);
        // What the server confirmed: the whole file.
        QCOMPARE(row.file_transferred, item.file_size);
        QCOMPARE(logRows(item.item_path).size(), 1);
        QCOMPARE(logRows(item.item_path).first().state, int(FileSyncLog::Synced));
        md5ByPath.insert(item.item_path, item.file_checksum);
        // Gone locally, still on the server: the download brings it back.
        QVERIFY(QFile::remove(_sync->localPath(item.item_path.mid(1))));
        FSNode down = row;
        down.file_downloaded = false;
        wanted.insert(item.item_path, down);
    }
    FileSyncer syncer;
    QVERIFY(run(syncer, wanted, false));
    for (auto it = md5ByPath.cbegin(); it != md5ByPath.cend(); ++it) {
        QCOMPARE(TransferFiles::md5Of(_sync->localPath(it.key().mid(1))), it.value());
        const FSNode row = snapshotOf(database.getRidByItemPath(it.key()));
        QVERIFY(row.file_downloaded);
        QVERIFY(!row.fileid.isEmpty());
        // Expected as placed, and recorded with the stamp of the file it wrote.
        QVERIFY(_hooks->expected.pendingPaths().contains(it.key()));
        QVERIFY(row.stamp.sameItemUnwritten(LocalItemStamp::ofPath(_sync->localPath(it.key().mid(1)))));
    }
    QVERIFY(database.getSyncingFiles(true).isEmpty());
    QVERIFY(QDir(gAppUserCacheDir()).isEmpty());
    QCOMPARE(_sync->snapshotState(), _sync->localState());
}

void TestFileSyncer::outcomeTable_data()
{
    QTest::addColumn<bool>("up");
    QTest::addColumn<QVariantMap>("forced");
    QTest::addColumn<int>("logState");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<bool>("conflicts");
    QTest::addColumn<int>("snapshotConflict"); // -1: the snapshot row is gone
    // Every file route of the demo user: the first request of the transfer is refused.
    const QString question = QStringLiteral("/pda/101/fcommon/*");
    const QString download = question;
    QTest::newRow("501 upload of an old version")
        << true << QVariantMap{{"path", question}, {"result", 501}, {"fields", QVariantMap{{"version", 4}, {"size", 9}}}}
        << int(FileSyncLog::ConflictA) << true << true << 1;
    QTest::newRow("508 the server holds the name")
        << true
        << QVariantMap{{"path", question}, {"result", 508}, {"fields", QVariantMap{{"file_id", "77"}, {"version", 2}, {"size", 5}}}}
        << int(FileSyncLog::ConflictB) << true << true << 2;
    QTest::newRow("601 folder gone (upload)")
        << true << QVariantMap{{"path", question}, {"result", 601}} << int(FileSyncLog::SyncFailed) << true << false << -1;
    QTest::newRow("509 restarts by itself") << true << QVariantMap{{"path", question}, {"result", 509}, {"times", 1}}
                                            << int(FileSyncLog::Synced) << true << false << 0;
    // The server's delete, no failure: the row waits for the delete the server's changes bring.
    QTest::newRow("402 file gone (download)")
        << false << QVariantMap{{"path", download}, {"result", 402}} << 0 << false << false << 0;
    QTest::newRow("601 (download)") << false << QVariantMap{{"path", download}, {"result", 601}} << 0 << false
                                    << false << 0;
}

void TestFileSyncer::outcomeTable()
{
    QFETCH(bool, up);
    QFETCH(QVariantMap, forced);
    QFETCH(int, logState);
    QFETCH(bool, logged);
    QFETCH(bool, conflicts);
    QFETCH(int, snapshotConflict);
    FSNode item = localItem(QStringLiteral("outcome.bin"), QByteArray(3000, 'o'));
    UserDatabase database;
    QString rid;
    if (up) {
        // A changed file with a snapshot row: the row must survive what the answer says.
        item.rid = QStringLiteral("r-outcome");
        FSNode synced = item;
        synced.file_revision = 1;
        synced.file_checksum = QStringLiteral("00000000000000000000000000000000");
        QVERIFY(database.updateMetadata(synced));
        item.file_revision = 1;
    } else {
        // A file of the server that the folder lacks.
        FileSyncer uploader;
        QVERIFY(run(uploader, {{item.item_path, item}}, true));
        rid = database.getRidByItemPath(item.item_path);
        QVERIFY(!rid.isEmpty());
        item = snapshotOf(rid);
        QVERIFY(QFile::remove(_sync->localPath(QStringLiteral("outcome.bin"))));
        database.removeFileSyncLogByItemPath(item.item_path);
    }
    rid = item.rid;
    fault(forced);
    FileSyncer syncer;
    QVERIFY(run(syncer, {{item.item_path, item}}, up));
    const QList<FileSyncLog> rows = logRows(item.item_path);
    QCOMPARE(rows.isEmpty(), !logged);
    if (logged) {
        QCOMPARE(rows.first().state, logState);
        if (logState != int(FileSyncLog::Synced))
            QVERIFY(!rows.first().error_desc.isEmpty());
    }
    QCOMPARE(_hooks->conflictsFound, conflicts);
    QVERIFY(database.getSyncingFiles(!up).isEmpty());
    if (snapshotConflict < 0) {
        QVERIFY(!database.isRidExists(rid));
    } else {
        const QString key = snapshotConflict == 2 ? QStringLiteral("77") : database.getRidByItemPath(item.item_path);
        QCOMPARE(snapshotOf(key).file_conflict, snapshotConflict);
    }
    // An upload's local file is never touched by the answer.
    if (up)
        QVERIFY(QFile::exists(_sync->localPath(QStringLiteral("outcome.bin"))));
    // Nothing to resume after these answers: no staging file stays.
    QCOMPARE(QDir(gAppUserCacheDir()).entryList(QDir::Files), QStringList());
}

void TestFileSyncer::downloadNeverOverwritesLocalContent_data()
{
    QTest::addColumn<bool>("everDownloaded");
    QTest::newRow("never downloaded before") << false;
    QTest::newRow("changed since the snapshot") << true;
}

void TestFileSyncer::downloadNeverOverwritesLocalContent()
{
    QFETCH(bool, everDownloaded);
    // The server's version.
    FSNode item = localItem(QStringLiteral("both.txt"), QByteArray("server version"));
    {
        FileSyncer uploader;
        QVERIFY(run(uploader, {{item.item_path, item}}, true));
    }
    UserDatabase database;
    FSNode row = snapshotOf(database.getRidByItemPath(item.item_path));
    QVERIFY(!row.rid.isEmpty());
    if (!everDownloaded) {
        row.fileid.clear();
        row.file_downloaded = false;
        QVERIFY(database.updateMetadata(row));
    }
    // The user's own content at the same place.
    QVERIFY(_sync->local().write(QStringLiteral("both.txt"), "my own words, longer"));
    database.removeFileSyncLogByItemPath(item.item_path);
    FileSyncer syncer;
    FSNode wanted = row;
    wanted.file_downloaded = false;
    QVERIFY(run(syncer, {{item.item_path, wanted}}, false));
    QFile local(_sync->localPath(QStringLiteral("both.txt")));
    QVERIFY(local.open(QIODevice::ReadOnly));
    QCOMPARE(local.readAll(), QByteArray("my own words, longer"));
    QCOMPARE(snapshotOf(row.rid).file_conflict, 3);
    const QList<FileSyncLog> rows = logRows(item.item_path);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().state, int(FileSyncLog::ConflictC));
    QCOMPARE(rows.first().error_desc, QStringLiteral("客户端文件冲突"));
    QVERIFY(_hooks->conflictsFound);
}

void TestFileSyncer::pausedEngineQueuesNothing()
{
    const FSNode item = localItem(QStringLiteral("paused.bin"), QByteArray(10, 'p'));
    _hooks->paused = true;
    FileSyncer syncer;
    QSignalSpy remain(&syncer, &FileSyncer::remain);
    QSignalSpy data(&syncer, &FileSyncer::updateData);
    QVERIFY(syncer.syncUp({{item.item_path, item}}));
    QCOMPARE(syncer.loaderCount(), 0);
    QCOMPARE(remain.count(), 0);
    QCOMPARE(data.count(), 0);
    UserDatabase database;
    QVERIFY(database.getSyncingFiles(false).isEmpty());
}

void TestFileSyncer::fileInUseIsCopiedUpToItsLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<bool>("queued");
    QTest::newRow("held open, exactly 50 MiB") << qint64(52428800) << true << true;
    QTest::newRow("held open, one byte more") << qint64(52428801) << true << false;
    // Promise: a file uploaded while it was being written — neither sent nor copied.
    QTest::newRow("held open, written a moment ago") << qint64(1000) << false << false;
}

void TestFileSyncer::fileInUseIsCopiedUpToItsLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, settled);
    QFETCH(bool, queued);
    // A program holds the file open: a settled one is sent from a private copy, so the
    // program may write it again meanwhile.
    const QString path = _sync->localPath(QStringLiteral("busy.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(size));
    if (settled)
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    QVERIFY(gAppIsFileInUse(path));
    const FSNode item = walkedItem(QStringLiteral("busy.bin"));
    {
        FileSyncer syncer;
        QSignalSpy remain(&syncer, &FileSyncer::remain);
        QVERIFY(syncer.syncUp({{item.item_path, item}}));
        QCOMPARE(remain.first().first().toInt(), queued ? 1 : 0);
        QCOMPARE(syncer.loaderCount(), queued ? 1 : 0);
        const QStringList copies = QDir(gAppUserCacheDir()).entryList(QDir::Files);
        QCOMPARE(copies.size(), queued ? 1 : 0);
        if (queued)
            QCOMPARE(QFileInfo(gAppUserCacheDir() + QLatin1Char('/') + copies.first()).size(), size);
    }
    // The private copy goes with its transfer.
    QVERIFY(QDir(gAppUserCacheDir()).entryList(QDir::Files).isEmpty());
}

void TestFileSyncer::fileStillBeingWrittenWaitsUntilItSettles()
{
    // Promise: a file uploaded while it was being written — a program writes a file in two
    // halves and holds it open: nothing is sent until it has settled, then the whole file.
    const QString name = QStringLiteral("growing.bin");
    const QString path = _sync->localPath(name);
    const QByteArray firstHalf(300000, 'g');
    const QByteArray secondHalf(200000, 'h');
    QFile writer(path);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QCOMPARE(writer.write(firstHalf), qint64(firstHalf.size()));
    QVERIFY(writer.flush());
    QVERIFY(_server.resetRequestCounts());
    const QString question = QStringLiteral("GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks");
    UserDatabase database;
    const auto sendsNothing = [&] {
        FileSyncer syncer;
        QSignalSpy remain(&syncer, &FileSyncer::remain);
        const FSNode item = walkedItem(name);
        if (!run(syncer, {{item.item_path, item}}, true) || remain.first().first().toInt() != 0)
            return false;
        // Not sent, not recorded, not failed: it waits.
        return _server.requestCount(question) == 0 && database.getRidByItemPath(item.item_path).isEmpty()
            && logRows(item.item_path).isEmpty() && database.getSyncingFiles(false).isEmpty();
    };
    QVERIFY(sendsNothing());
    QTest::qWait(500);
    QCOMPARE(writer.write(secondHalf), qint64(secondHalf.size()));
    QVERIFY(writer.flush());
    QVERIFY(sendsNothing());

    QTRY_VERIFY_WITH_TIMEOUT(SettledChecksum::take(path).isValid(), 30000);
    const FSNode item = walkedItem(name);
    FileSyncer syncer;
    QVERIFY(run(syncer, {{item.item_path, item}}, true));
    const FSNode row = snapshotOf(database.getRidByItemPath(item.item_path));
    QCOMPARE(row.file_size, qint64(firstHalf.size() + secondHalf.size()));
    QCOMPARE(row.file_checksum, QString::fromLatin1(QCryptographicHash::hash(firstHalf + secondHalf, QCryptographicHash::Md5).toHex()));
    QCOMPARE(row.last_modified, quint32(QFileInfo(path).lastModified().toSecsSinceEpoch()));
    QCOMPARE(row.file_revision, 1);
    QCOMPARE(logRows(item.item_path).size(), 1);
    QCOMPARE(logRows(item.item_path).first().state, int(FileSyncLog::Synced));
    // Still held open: it was sent from a private copy, which went with its transfer.
    QVERIFY(QDir(gAppUserCacheDir()).entryList(QDir::Files).isEmpty());
}

void TestFileSyncer::pendingRowsResume()
{
    UserDatabase database;
    // An upload row of an item the new run does not hand in stays as it is.
    FSNode other = localItem(QStringLiteral("other.bin"), QByteArray(10, 'x'));
    other.id = QStringLiteral("row-other");
    other.upordown = 0;
    other.file_transferred = 5;
    QVERIFY(database.insertFileSyncer(other));
    // A half-done download whose item now has a newer version starts over in a new staging file.
    FSNode half(QStringLiteral("\\half.bin"), false);
    half.id = QStringLiteral("row-half");
    half.rid = QStringLiteral("r-half");
    half.upordown = 1;
    half.file_revision = 1;
    half.file_size = 100;
    half.file_transferred = 40;
    half.block_list = QStringLiteral("0");
    half.cache_path = gAppUserCacheDir() + QStringLiteral("/old-staging");
    QVERIFY(database.insertFileSyncer(half));
    FSNode newer = half;
    newer.file_revision = 2;
    newer.file_checksum = QStringLiteral("11111111111111111111111111111111");
    {
        FileSyncer syncer;
        QVERIFY(syncer.syncDown({{newer.item_path, newer}}));
        QCOMPARE(syncer.loaderCount(), 1);
        const FSNode row = database.getSyncingFiles(true).value(half.item_path);
        QCOMPARE(row.file_revision, 2);
        QCOMPARE(row.file_transferred, qint64(0));
        QVERIFY(row.block_list.isEmpty());
        QVERIFY(row.cache_path != half.cache_path);
        QVERIFY(!row.cache_path.isEmpty());
    }
    const FSNode untouched = database.getSyncingFiles(false).value(other.item_path);
    QCOMPARE(untouched.id, other.id);
    QCOMPARE(untouched.file_transferred, qint64(5));
}

void TestFileSyncer::pendingDownloadOnTheNextAttempt_data()
{
    QTest::addColumn<int>("serverVersion"); // 0: the item is no longer to be fetched
    QTest::addColumn<bool>("stagingKept");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("same version: continues from its blocks") << 1 << true << "resumed";
    QTest::newRow("newer version: starts over, old staging file removed") << 2 << true << "restarted";
    QTest::newRow("staging file gone: starts over") << 1 << false << "restarted";
    QTest::newRow("no longer to fetch: row and staging file removed") << 0 << true << "removed";
}

// The row a download cut short left behind, met by the next attempt.
void TestFileSyncer::pendingDownloadOnTheNextAttempt()
{
    QFETCH(int, serverVersion);
    QFETCH(bool, stagingKept);
    QFETCH(QString, outcome);
    UserDatabase database;
    FSNode half(QStringLiteral("\\half.bin"), false);
    half.id = QStringLiteral("row-half");
    half.rid = QStringLiteral("r-half");
    half.upordown = 1;
    half.file_revision = 1;
    half.file_size = 3 * kBlock;
    half.file_transferred = kBlock;
    half.block_list = QStringLiteral("1");
    half.file_checksum = QStringLiteral("11111111111111111111111111111111");
    half.cache_path = gAppUserCacheDir() + QStringLiteral("/sync-down-half");
    QVERIFY(database.insertFileSyncer(half));
    if (stagingKept)
        QVERIFY(writeFile(half.cache_path, QByteArray(2 * kBlock, 'h')));
    FSNodeMap items;
    if (serverVersion > 0) {
        FSNode item = half;
        item.file_revision = serverVersion;
        if (serverVersion != half.file_revision) {
            item.file_checksum = QStringLiteral("22222222222222222222222222222222");
            item.file_size = kBlock + 5;
        }
        items.insert(item.item_path, item);
    }
    InspectedSyncer syncer;
    QVERIFY(syncer.syncDown(items));
    const FSNodeMap rows = database.getSyncingFiles(true);
    const FileTransferSP transfer = syncer.transferOf(half.rid);
    if (outcome == QLatin1String("removed")) {
        QVERIFY(rows.isEmpty());
        QVERIFY(!transfer);
        QVERIFY(!QFile::exists(half.cache_path));
        return;
    }
    QVERIFY(transfer);
    const FSNode row = rows.value(half.item_path);
    QCOMPARE(transfer->_localPath, row.cache_path);
    QCOMPARE(transfer->_version, serverVersion);
    QCOMPARE(row.file_revision, serverVersion);
    if (outcome == QLatin1String("resumed")) {
        QCOMPARE(row.cache_path, half.cache_path);
        QCOMPARE(transfer->_confirmedBytes, kBlock);
        QCOMPARE(transfer->blockList(), QStringList{"1"});
        QVERIFY(QFile::exists(half.cache_path));
    } else {
        QVERIFY(!row.cache_path.isEmpty());
        QVERIFY(row.cache_path != half.cache_path);
        QCOMPARE(row.file_transferred, qint64(0));
        QVERIFY(row.block_list.isEmpty());
        QCOMPARE(transfer->_confirmedBytes, qint64(0));
        QVERIFY(transfer->blockList().isEmpty());
        QCOMPARE(transfer->_fileSize, items.first().file_size);
        QVERIFY(!QFile::exists(half.cache_path));
    }
}

void TestFileSyncer::resumedDownloadWithEveryBlockChecksItsVersion_data()
{
    QTest::addColumn<bool>("spoilt");
    QTest::newRow("every block intact") << false;
    QTest::newRow("a recorded block spoilt on disk") << true;
}

// A download resumed with every block recorded, whose progress row names the MD5 of an older
// version, is checked against the MD5 of the version it fetches: an intact file ends in place
// as it is, a spoilt one is fetched again; neither ends failed or with other bytes.
void TestFileSyncer::resumedDownloadWithEveryBlockChecksItsVersion()
{
    QFETCH(bool, spoilt);
    const QString name = QStringLiteral("every block %1.bin").arg(spoilt ? "spoilt" : "intact");
    const QByteArray older(kBlock / 2, 'o');
    QByteArray newer;
    for (int i = 0; newer.size() < 2 * kBlock + 700; ++i)
        newer += QByteArray::number(i) + ' ';
    const auto md5Of = [](const QByteArray &bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    };
    const QString disk = _server.syncDiskOf(QString::fromLatin1(DemoAccounts::DemoUser),
                                            QString::fromLatin1(DemoAccounts::Password));
    QVERIFY(!disk.isEmpty());
    const QString rid = _server.addFileWithVersions(disk, name, {older, newer});
    QVERIFY(!rid.isEmpty());

    UserDatabase database;
    FSNode row(QStringLiteral("\\") + name, false);
    row.id = QStringLiteral("row-every-block");
    row.rid = rid;
    row.upordown = 1;
    row.file_revision = 2;
    row.file_size = newer.size();
    row.file_transferred = newer.size();
    row.block_list = QStringLiteral("0,1,2");
    row.file_checksum = md5Of(older);
    row.cache_path = gAppEnsureUserCacheDir() + QStringLiteral("/sync-down-every-block");
    QByteArray staged = newer;
    if (spoilt)
        staged[int(kBlock) + 10] = char(staged.at(int(kBlock) + 10) ^ 0x5a);
    QVERIFY(writeFile(row.cache_path, staged));
    QVERIFY(database.insertFileSyncer(row));
    // The version as the run hands it in, its listing without an MD5.
    FSNode item = row;
    item.file_checksum.clear();
    item.block_list.clear();

    QVERIFY(_server.resetRequestCounts());
    InspectedSyncer syncer;
    QVERIFY(run(syncer, {{item.item_path, item}}, false));
    QFile local(_sync->localPath(name));
    QVERIFY(local.open(QIODevice::ReadOnly));
    QCOMPARE(md5Of(local.readAll()), md5Of(newer));
    QCOMPARE(snapshotOf(rid).file_checksum, md5Of(newer));
    QVERIFY(database.getSyncingFiles(true).isEmpty());
    QVERIFY(!QFile::exists(row.cache_path));
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download")), spoilt ? 3 : 0);
    const QList<FileSyncLog> logged = logRows(item.item_path);
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged.first().state, int(FileSyncLog::Synced));
}

void TestFileSyncer::cancelledDownloadLeavesNothing()
{
    // A file of the server that the folder lacks, long enough to be cancelled half-way.
    FSNode item = localItem(QStringLiteral("cancelled.bin"), QByteArray(4 * kBlock, 'c'));
    {
        FileSyncer uploader;
        QVERIFY(run(uploader, {{item.item_path, item}}, true));
    }
    UserDatabase database;
    item = snapshotOf(database.getRidByItemPath(item.item_path));
    QVERIFY(!item.rid.isEmpty());
    QVERIFY(QFile::remove(_sync->localPath(QStringLiteral("cancelled.bin"))));
    fault({{"path", QStringLiteral("/pda/101/fcommon/%1/download").arg(item.rid)}, {"delay_ms", 300}});
    InspectedSyncer syncer;
    QVERIFY(syncer.syncDown({{item.item_path, item}}));
    const FileTransferSP transfer = syncer.transferOf(item.rid);
    QVERIFY(transfer);
    QTRY_VERIFY_WITH_TIMEOUT(transfer->_confirmedBytes > 0, 30000);
    QVERIFY(transfer->_confirmedBytes < transfer->_fileSize);
    QVERIFY(transfer->cancel());
    QTRY_VERIFY_WITH_TIMEOUT(database.getSyncingFiles(true).isEmpty(), 30000);
    QCOMPARE(QDir(gAppUserCacheDir()).entryList(QDir::Files), QStringList());
    QVERIFY(!QFile::exists(_sync->localPath(QStringLiteral("cancelled.bin"))));
}

void TestFileSyncer::queuedListIsRecordedThenStartsAtOnce_data()
{
    QTest::addColumn<bool>("up");
    QTest::newRow("uploads") << true;
    QTest::newRow("downloads") << false;
}

// Posted events only (no timer can fire): the whole list's progress rows are written when
// syncUp/syncDown return, and the transfers start as soon as control is back in the event
// loop, up to the limit.
void TestFileSyncer::queuedListIsRecordedThenStartsAtOnce()
{
    QFETCH(bool, up);
    FSNodeMap items;
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("queued%1.bin").arg(i);
        FSNode item = up ? localItem(name, QByteArray(1000 + i, 'q')) : FSNode(QStringLiteral("\\") + name, false);
        if (!up) {
            item.rid = QStringLiteral("r-%1").arg(name);
            item.file_revision = 1;
            item.file_size = 1000;
        }
        items.insert(item.item_path, item);
    }
    UserDatabase database;
    FileSyncer syncer;
    QVERIFY(up ? syncer.syncUp(items) : syncer.syncDown(items));
    QCOMPARE(database.getSyncingFiles(!up).size(), items.size());
    QCOMPARE(syncer.runningCount(), 0);
    QCoreApplication::sendPostedEvents(&syncer, QEvent::MetaCall);
    QCOMPARE(syncer.runningCount(), qMin(syncer.maxCount(), int(items.size())));
    QCOMPARE(syncer.pendingCount(), int(items.size()) - syncer.runningCount());
}

void TestFileSyncer::waitingDownloadsAreMadeAsSlotsFree_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing: every file arrives") << "";
    // As a pause does: the syncer goes before any transfer started.
    QTest::newRow("syncer stopped: the next one resumes the rows") << "stopped";
    // As the server's deletion of the item does while its download waits.
    QTest::newRow("row ended: that file is not fetched") << "ended";
}

// More downloads than slots: those the slots cannot take yet wait as their progress rows
// (written, so the views list them) and become transfers one by one as slots free.
void TestFileSyncer::waitingDownloadsAreMadeAsSlotsFree()
{
    QFETCH(QString, meanwhile);
    const int count = gAppMaxTransferCount() + 3;
    FSNodeMap items;
    for (int i = 0; i < count; ++i) {
        const FSNode item = localItem(QStringLiteral("w%1.bin").arg(i), QByteArray(1000 + i, char('a' + i)));
        items.insert(item.item_path, item);
    }
    {
        FileSyncer uploader;
        QVERIFY(run(uploader, items, true));
    }
    UserDatabase database;
    FSNodeMap wanted;
    for (const FSNode &item : qAsConst(items)) {
        FSNode down = snapshotOf(database.getRidByItemPath(item.item_path));
        QVERIFY(!down.rid.isEmpty());
        down.file_downloaded = false;
        wanted.insert(item.item_path, down);
        QVERIFY(QFile::remove(_sync->localPath(item.item_path.mid(1))));
    }
    const QString last = wanted.lastKey();

    auto syncer = std::make_unique<InspectedSyncer>();
    QSignalSpy finished(syncer.get(), &FileTransferQueue::finished);
    QVERIFY(syncer->syncDown(wanted));
    QCOMPARE(syncer->madeCount(), syncer->maxCount());
    QCOMPARE(syncer->loaderCount(), count);
    QCOMPARE(syncer->heldCount(), count);
    QCOMPARE(syncer->pendingCount(), count);
    const FSNodeMap rows = database.getSyncingFiles(true);
    QCOMPARE(rows.keys(), wanted.keys());
    if (meanwhile == QLatin1String("stopped")) {
        syncer.reset();
        QCOMPARE(database.getSyncingFiles(true).size(), count);
        syncer = std::make_unique<InspectedSyncer>();
        QSignalSpy resumedEnd(syncer.get(), &FileTransferQueue::finished);
        QVERIFY(syncer->syncDown(wanted));
        // The same rows go on (none had a staging file yet, so each names a new one).
        const FSNodeMap resumed = database.getSyncingFiles(true);
        QCOMPARE(resumed.size(), count);
        for (const FSNode &row : rows)
            QCOMPARE(resumed.value(row.item_path).id, row.id);
        QVERIFY(resumedEnd.wait(60000));
    } else {
        if (meanwhile == QLatin1String("ended"))
            QVERIFY(database.removeFileSyncer2(last));
        QVERIFY(finished.wait(60000));
    }
    QCOMPARE(syncer->loaderCount(), 0);
    for (const FSNode &item : qAsConst(items)) {
        const bool fetched = !(meanwhile == QLatin1String("ended") && item.item_path == last);
        const QString local = _sync->localPath(item.item_path.mid(1));
        QCOMPARE(QFile::exists(local), fetched);
        if (fetched)
            QCOMPARE(TransferFiles::md5Of(local), item.file_checksum);
        // One row for the upload; one more for a download.
        QCOMPARE(logRows(item.item_path).size(), fetched ? 2 : 1);
    }
    QVERIFY(database.getSyncingFiles(true).isEmpty());
    QVERIFY(QDir(gAppUserCacheDir()).isEmpty());
}

// The download step's list a page at a time: every file is queued with its row, a row an
// earlier attempt left goes on first wherever its page comes, and one no page names ends.
void TestFileSyncer::downloadsHandedInPages()
{
    UserDatabase database;
    const auto fileToFetch = [](int i) {
        FSNode item(QStringLiteral("\\p%1.bin").arg(i), false);
        item.rid = QStringLiteral("r-p%1").arg(i);
        item.file_revision = 1;
        item.file_size = 1000;
        return item;
    };
    FSNode resumed = fileToFetch(7);
    resumed.id = QStringLiteral("row-resumed");
    resumed.upordown = 1;
    resumed.cache_path = gAppUserCacheDir() + QStringLiteral("/sync-down-resumed");
    QVERIFY(database.insertFileSyncer(resumed));
    FSNode gone = fileToFetch(99);
    gone.id = QStringLiteral("row-gone");
    gone.upordown = 1;
    gone.cache_path = gAppUserCacheDir() + QStringLiteral("/sync-down-gone");
    QVERIFY(database.insertFileSyncer(gone));
    QVERIFY(writeFile(gone.cache_path, QByteArray(10, 'g')));

    QList<FSNodeMap> pages{{}, {}, {}};
    for (int i = 0; i < 9; ++i)
        pages[i / 3].insert(fileToFetch(i).item_path, fileToFetch(i));
    int pagesRead = 0;
    InspectedSyncer syncer;
    QSignalSpy remain(&syncer, &FileSyncer::remain);
    QCOMPARE(syncer.syncDown([&] { return pagesRead < pages.size() ? pages.at(pagesRead++) : FSNodeMap(); }), 9);
    QCOMPARE(pagesRead, pages.size());
    QCOMPARE(remain.count(), 1);
    QCOMPARE(remain.first().first().toInt(), 9);
    QCOMPARE(syncer.loaderCount(), 9);
    QCOMPARE(syncer.madeCount(), syncer.maxCount());
    // Resumed first, then the others in order.
    QVERIFY(syncer.transferOf(resumed.rid));
    QVERIFY(syncer.transferOf(fileToFetch(0).rid));
    QVERIFY(!syncer.transferOf(fileToFetch(8).rid));
    const FSNodeMap rows = database.getSyncingFiles(true);
    QCOMPARE(rows.size(), 9);
    QCOMPARE(rows.value(resumed.item_path).id, resumed.id);
    QVERIFY(!rows.contains(gone.item_path));
    QVERIFY(!QFile::exists(gone.cache_path));
}

void TestFileSyncer::loginRemovesOnlyAbandonedDownloadStagingFiles()
{
    UserDatabase database;
    // Two downloads queued by a run that stopped: their rows name their staging files.
    FSNodeMap items;
    for (const char *name : {"kept.bin", "abandoned.bin"}) {
        FSNode item(QStringLiteral("\\") + QLatin1String(name), false);
        item.rid = QStringLiteral("r-") + QLatin1String(name);
        item.file_revision = 1;
        item.file_size = 3 * kBlock;
        items.insert(item.item_path, item);
    }
    {
        FileSyncer syncer;
        QVERIFY(syncer.syncDown(items));
    }
    const FSNodeMap rows = database.getSyncingFiles(true);
    const QString kept = rows.value(QStringLiteral("\\kept.bin")).cache_path;
    const QString abandoned = rows.value(QStringLiteral("\\abandoned.bin")).cache_path;
    // The transfer queue's staging file (named by its task id) and a private copy of an upload.
    const QString cache = gAppUserCacheDir() + QLatin1Char('/');
    const QString taskStaging = cache + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString privateCopy = cache + QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (const QString &path : {kept, abandoned, taskStaging, privateCopy})
        QVERIFY2(writeFile(path, QByteArray(kBlock, 's')), qPrintable(path));
    // The item went away (and its progress row with it) while the client was not running.
    QVERIFY(database.removeFileSyncer2(QStringLiteral("\\abandoned.bin")));

    gAppRegisterTransferSessionObjects();
    QVERIFY(SessionObjectFactories::createFileSyncerQueue(_sync->syncDir()));
    SessionObjectFactories::setFileSyncerQueueFactory(nullptr);
    SessionObjectFactories::setTransferTaskQueueFactory(nullptr);
    QVERIFY(!QFile::exists(abandoned));
    for (const QString &path : {kept, taskStaging, privateCopy})
        QVERIFY2(QFile::exists(path), qPrintable(path));
}

void TestFileSyncer::relayPassesSignalsOn()
{
    FileSyncerQueue relay;
    QCOMPARE(relay.totalCount(), 0);
    QVERIFY(!relay.isPanelVisible());
    QVERIFY(relay.isAnimationFinished());
    QSignalSpy state(&relay, &FileSyncerQueue::queueStateChanged);
    QSignalSpy data(&relay, &FileSyncerQueue::updateQueueData);
    QSignalSpy log(&relay, &FileSyncerQueue::updateSyncSignal);
    FileSyncer syncer;
    connect(&syncer, &FileSyncer::stateChanged, &relay, &FileSyncerQueue::syncStateChanged);
    connect(&syncer, &FileSyncer::updateData, &relay, &FileSyncerQueue::updateSyncData);
    connect(&syncer, &FileSyncer::updateSyncLog, &relay, &FileSyncerQueue::updateSyncLogSlot);
    const FSNode item = localItem(QStringLiteral("relay.bin"), QByteArray(10, 'r'));
    QVERIFY(run(syncer, {{item.item_path, item}}, true));
    QVERIFY(state.count() >= 2);
    QVERIFY(data.count() >= 2);
    QCOMPARE(log.count(), 1);
}

// The views read the log again when told; a view's own connection (another thread's, here)
// sees committed rows only: when the last word comes, every file's row is committed.
void TestFileSyncer::viewsAreToldOnceTheLogRowsAreCommitted()
{
    FSNodeMap items;
    for (int i = 0; i < 3; ++i) {
        const FSNode item = localItem(QStringLiteral("told %1.bin").arg(i), QByteArray(100 + i, 't'));
        items.insert(item.item_path, item);
    }
    const QString path = UserDatabase().databasePath();
    QSet<QString> seen;
    FileSyncer syncer;
    connect(&syncer, &FileSyncer::updateSyncLog, this, [&] {
        std::unique_ptr<QThread> reader(QThread::create([&] {
            UserDatabase view(path);
            for (int mask : {17, 14}) {
                for (const FileSyncLog &row : view.findFileSyncLogList(mask))
                    seen.insert(row.item_path);
            }
        }));
        reader->start();
        reader->wait();
    });
    QVERIFY(run(syncer, items, true));
    for (const QString &itemPath : items.keys())
        QVERIFY2(seen.contains(itemPath), qPrintable(itemPath));
}

void TestFileSyncer::verifiedDownloadGivesItsSlotToTheNext_data()
{
    QTest::addColumn<bool>("acknowledged");
    QTest::newRow("acknowledged late") << true;
    QTest::newRow("acknowledgement refused") << false;
}

// With one transfer slot, the next file starts once the first one is verified, while the
// server's acknowledgement of the first is still out; the first file is moved into place
// only with that acknowledgement, and a refused one leaves it resumable, not in place.
void TestFileSyncer::verifiedDownloadGivesItsSlotToTheNext()
{
    QFETCH(bool, acknowledged);
    gAppSetMaxTransferCount(1);
    const auto restore = qScopeGuard([] { gAppSetMaxTransferCount(3); });
    const QStringList names{QStringLiteral("first.bin"), QStringLiteral("second.bin")};
    FSNodeMap uploads;
    for (const QString &name : names) {
        const FSNode item = localItem(name, QByteArray(5000, name.at(0).toLatin1()));
        uploads.insert(item.item_path, item);
    }
    {
        FileSyncer uploader;
        QVERIFY(run(uploader, uploads, true));
    }
    UserDatabase database;
    FSNodeMap items;
    for (const QString &name : names) {
        const FSNode item = snapshotOf(database.getRidByItemPath(QStringLiteral("\\") + name));
        QVERIFY(!item.rid.isEmpty());
        QVERIFY(QFile::remove(_sync->localPath(name)));
        items.insert(item.item_path, item);
    }
    const FSNode first = items.first();
    QCOMPARE(first.item_path, QStringLiteral("\\first.bin"));
    // The first file's questions (the newest rule is taken first): the download details
    // pass, the acknowledgement waits.
    const QString info = QStringLiteral("/pda/101/fcommon/%1/get_download_info").arg(first.rid);
    if (acknowledged)
        fault({{"path", info}, {"delay_ms", 3000}, {"times", 1}});
    else
        fault({{"path", info}, {"delay_ms", 3000}, {"result", 500}, {"message", "refused"}, {"times", 1}});
    fault({{"path", info}, {"delay_ms", 1}, {"times", 1}});

    InspectedSyncer syncer;
    QSignalSpy finished(&syncer, &FileTransferQueue::finished);
    QVERIFY(syncer.syncDown(items));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(_sync->localPath(QStringLiteral("second.bin"))), 30000);
    QVERIFY(!QFile::exists(_sync->localPath(QStringLiteral("first.bin"))));
    QVERIFY(syncer.transferOf(first.rid));
    QVERIFY(finished.isEmpty());

    QVERIFY(finished.wait(30000));
    QCOMPARE(QFile::exists(_sync->localPath(QStringLiteral("first.bin"))), acknowledged);
    const FSNodeMap rows = database.getSyncingFiles(true);
    if (acknowledged) {
        QVERIFY(rows.isEmpty());
    } else {
        // Every block stays in the staging file for the next attempt.
        QCOMPARE(rows.keys(), QStringList{first.item_path});
        QCOMPARE(rows.first().file_transferred, first.file_size);
        QVERIFY(QFile::exists(rows.first().cache_path));
    }
}

// With one transfer slot, the next file is sent once the first one's blocks are all in,
// while the server's completing answer for the first is still out; the snapshot takes the
// first file as synced only with that answer.
void TestFileSyncer::sentUploadGivesItsSlotToTheNext()
{
    gAppSetMaxTransferCount(1);
    const auto restore = qScopeGuard([] { gAppSetMaxTransferCount(3); });
    // Names and contents of this test's own: the server keeps what earlier tests sent.
    const QString first = QStringLiteral("first sent.bin");
    const QString second = QStringLiteral("second sent.bin");
    FSNodeMap items;
    for (const QString &name : {first, second}) {
        const FSNode item = localItem(name, name.toLatin1().repeated(500));
        items.insert(item.item_path, item);
    }
    // The newest rule is taken first: both files' first questions (under rid -1) pass; the
    // first completing question (under the first file's new rid) waits. The second file's
    // question may reach the server before or after that one.
    fault({{"path", QStringLiteral("/pda/101/fcommon/*")}, {"method", "GET"}, {"delay_ms", 3000}, {"times", 1}});
    fault({{"path", QStringLiteral("/pda/101/fcommon/-1/get_super_file_blocks")}, {"method", "GET"}, {"delay_ms", 1},
           {"times", 2}});

    UserDatabase database;
    const auto synced = [&database, this](const QString &name) {
        const QString rid = database.getRidByItemPath(QStringLiteral("\\") + name);
        return !rid.isEmpty() && snapshotOf(rid).last_modified != 0;
    };
    FileSyncer syncer;
    QSignalSpy finished(&syncer, &FileTransferQueue::finished);
    QVERIFY(syncer.syncUp(items));
    QTRY_VERIFY_WITH_TIMEOUT(synced(second), 30000);
    QVERIFY(!synced(first));
    QVERIFY(finished.isEmpty());

    QVERIFY(finished.wait(30000));
    QVERIFY(synced(first));
}

QTEST_GUILESS_MAIN(TestFileSyncer)
#include "tst_filesyncer.moc"

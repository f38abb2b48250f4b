// A first sync of a disk whose change set is many times the bound of a reply
// ("Network/MaxReplyBytes"): the sync reply is read an entry at a time, so only the text its
// reader keeps counts against the bound. The same reply read whole is still refused, as every
// reply read whole is.

#include "APPJSONResponseHandler.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "HTTPMethods.h"
#include "HTTPRequestQueue.h"
#include "JsonAdapter.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "RequestRecorder.h"
#include "ServerFolderModifier.h"
#include "SessionTimers.h"
#include "SyncAccount.h"
#include "SyncFolderFixture.h"
#include "SyncReplyHandler.h"
#include "SyncRunDriver.h"

#include <QtTest>

#include <memory>

namespace {

// A few KiB: a change set of thousands of entries is many times larger.
const qint64 kMaxReplyBytes = 16 * 1024;
// Folders need no downloads: thousands of entries sync in seconds.
const int kTopFolders = 40;
const int kFoldersInEach = 75;

} // namespace

class TestLargeChangeSet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void firstSyncOfAChangeSetBeyondTheBound();
    void syncReplyIsBoundedByWhatItsReaderKeeps_data();
    void syncReplyIsBoundedByWhatItsReaderKeeps();

private:
    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
    SyncAccount _account;
    // The entries of the account's change set from revision 0.
    int _entries = 0;
};

void TestLargeChangeSet::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    // The queue reads the bound when it is made.
    gAppSetMaxReplyBytes(kMaxReplyBytes);
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    QCOMPARE(HTTPRequestQueue::sharedInstance()->maxReplyBytes(), kMaxReplyBytes);

    _account = SyncAccount::create(_server);
    QVERIFY(!_account.syncDiskId.isEmpty());
    ServerFolderModifier remote(_server, _account.userId);
    for (int top = 0; top < kTopFolders; ++top) {
        const QString folder = QStringLiteral("top%1").arg(top);
        QVERIFY(remote.createFolder(folder));
        ++_entries;
        for (int inner = 0; inner < kFoldersInEach; ++inner) {
            QVERIFY(remote.createFolder(folder + QStringLiteral("/folder with a longer name %1").arg(inner)));
            ++_entries;
        }
    }
    for (int file = 0; file < 3; ++file) {
        QVERIFY(remote.create(QStringLiteral("top%1/file%1.txt").arg(file), QByteArray("content ").repeated(file + 1)));
        ++_entries;
    }
}

void TestLargeChangeSet::cleanup()
{
    SessionTimers::reset();
    _server.printLogTailIfTestFailed();
}

void TestLargeChangeSet::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    AppSettings().remove(QStringLiteral("Network/MaxReplyBytes"));
    _server.stop();
}

void TestLargeChangeSet::firstSyncOfAChangeSetBeyondTheBound()
{
    SyncFolderFixture folder;
    _account.signIn(folder);
    SyncRunDriver client(folder);
    ServerFolderModifier remote(_server, _account.userId);
    QVERIFY(client.syncOnce(240000));
    const QStringList local = folder.localState();
    QCOMPARE(local.size(), _entries);
    QCOMPARE(local, remote.remoteState());
    QCOMPARE(folder.snapshotState(), local);
}

void TestLargeChangeSet::syncReplyIsBoundedByWhatItsReaderKeeps_data()
{
    QTest::addColumn<bool>("inParts");
    QTest::newRow("read an entry at a time") << true;
    QTest::newRow("read whole: refused") << false;
}

// The sync request of a client that knows nothing yet, answered with every entry of the disk.
void TestLargeChangeSet::syncReplyIsBoundedByWhatItsReaderKeeps()
{
    QFETCH(bool, inParts);
    SyncFolderFixture folder;
    _account.signIn(folder);
    folder.activate();
    RequestRecorder owner;
    const HTTPRequestSP request =
        owner.request(QStringLiteral("/pda/%1/sync?get_sync_type=3").arg(_account.userId), gHTTPMethodPut);
    request->setBody(gAppJsonSerialize(QVariantMap{{"revision", 0}, {"change_set", QVariantList()}}));
    if (inParts)
        request->responseHandler = HTTPResponseHandlerSP(new SyncReplyHandler);
    else
        request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->start();
    QTRY_COMPARE_WITH_TIMEOUT(owner.outcomes().size(), 2, 60000);
    if (!inParts) {
        QCOMPARE(owner.outcomes(), QStringList({"start", "fail"}));
        QCOMPARE(owner.lastError()->code(), int(HTTPErrorReplyTooLarge));
        return;
    }
    QCOMPARE(owner.outcomes(), QStringList({"start", "finish"}));
    auto *handler = qobject_cast<SyncReplyHandler *>(request->responseHandler.data());
    QVERIFY(handler->readInParts());
    QCOMPARE(handler->takeChanges().size(), _entries);
    // Many times the bound, yet never held.
    QVERIFY2(request->bytesReceived() > 10 * kMaxReplyBytes, qPrintable(QString::number(request->bytesReceived())));
}

QTEST_GUILESS_MAIN(TestLargeChangeSet)
#include "tst_largechangeset.moc"

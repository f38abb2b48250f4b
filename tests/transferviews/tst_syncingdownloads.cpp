// The sync page's pending list open while the login's sync engine fetches a file whose
// connection drops: the list shows the download's end, and the engine keeps what the download
// needs for its next attempt (its progress row, its blocks, its one staging file).

#include "AppPaths.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "ServerFolderModifier.h"
#include "SessionTimers.h"
#include "SyncClient.h"
#include "SyncFolderFixture.h"
#include "SyncRunDriver.h"
#include "SyncingModel.h"
#include "UserDatabase.h"

#include <QDir>
#include <QtTest>

namespace {

const int kBlock = 2 * 1024 * 1024;
const char *const kBlockRoute = "GET /pda/{uid}/fcommon/{rid}/download";

QByteArray contentOf(int blocks, int seed)
{
    QByteArray content((blocks - 1) * kBlock + 1000, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * seed) ^ (i >> 11));
    return content;
}

} // namespace

class TestSyncingDownloads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void droppedDownloadWithTheListOpen_data();
    void droppedDownloadWithTheListOpen();

private:
    void fault(const QVariantMap &rule) { QCOMPARE(_server.admin("fault", rule).value("result").toInt(), 200); }

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
};

void TestSyncingDownloads::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    // Only the test starts runs: no retry of the engine's own comes between its steps.
    SessionTimers::setInterval(SessionTimers::SyncRetryFirst, 600000);
}

void TestSyncingDownloads::cleanup()
{
    if (_server.isRunning())
        _server.admin("fault/clear");
    _server.printLogTailIfTestFailed();
}

void TestSyncingDownloads::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    SessionTimers::reset();
    _server.stop();
}

void TestSyncingDownloads::droppedDownloadWithTheListOpen_data()
{
    // How many times a block request loses its connection (two pass before each), and what
    // the server does once the first attempt has failed.
    QTest::addColumn<int>("drops");
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("dropped three times: each attempt goes on from its blocks") << 3 << "";
    QTest::newRow("a new version between attempts: starts over, never mixes them") << 1 << "new version";
    QTest::newRow("deleted on the server between attempts: its staging file goes") << 1 << "deleted";
}

// Each attempt is a run of the same engine: the blocks fetched are the file's, plus at most
// the two in flight at each drop; one staging file at a time, none once the download ends.
void TestSyncingDownloads::droppedDownloadWithTheListOpen()
{
    QFETCH(int, drops);
    QFETCH(QString, meanwhile);
    SyncClient client;
    QVERIFY(client.open(_server));
    const int blocks = 7;
    QVERIFY(client.remote->create("big.bin", contentOf(blocks, 13)));
    const QString route = QStringLiteral("/pda/%1/fcommon/%2/download")
                              .arg(client.account.userId, client.remote->remoteId("big.bin"));
    // The newest rule is used first: two blocks pass, the next loses its connection, and so on.
    for (int drop = 0; drop < drops; ++drop) {
        fault({{"path", route}, {"drop", true}, {"times", 1}});
        fault({{"path", route}, {"delay_ms", 1}, {"times", 2}});
    }
    SyncEngine &engine = client.driver->engine();
    SyncingModel list;
    const QString cacheDir = gAppHiddenDirOf(client.folder->syncDir()) + QStringLiteral("/cache");
    const auto stagingFiles = [&cacheDir] { return QDir(cacheDir).entryList(QDir::Files); };
    int mostStagingFiles = 0;
    QObject::connect(&engine, &SyncEngine::syncProgressChanged, &list,
                     [&] { mostStagingFiles = qMax(mostStagingFiles, stagingFiles().size()); });
    QVERIFY(_server.resetRequestCounts());

    QVERIFY(client.driver->syncOnce());
    QVERIFY(!QFileInfo::exists(client.folder->localPath("big.bin")));
    QCOMPARE(stagingFiles().size(), 1);
    const int newBlocks = blocks - 2;
    if (meanwhile == QLatin1String("new version"))
        QVERIFY(client.remote->write("big.bin", contentOf(newBlocks, 29)));
    else if (meanwhile == QLatin1String("deleted"))
        QVERIFY(client.remote->remove("big.bin"));
    if (!meanwhile.isEmpty())
        QVERIFY(_server.resetRequestCounts());
    for (int attempt = 1; attempt <= drops; ++attempt)
        QVERIFY2(client.driver->syncOnce(), qPrintable(QString::number(attempt)));

    QCOMPARE(client.folder->localState(), client.remote->remoteState());
    QCOMPARE(client.folder->snapshotState(), client.remote->remoteState());
    // A new version is fetched whole, once: none of the old version's blocks count for it.
    const QStringList asked = _server.requestQueries(QString::fromLatin1(kBlockRoute));
    const int most = meanwhile.isEmpty() ? blocks + 2 * drops : meanwhile == QLatin1String("deleted") ? 0 : newBlocks;
    QVERIFY2(asked.size() <= most, qPrintable(asked.join(QLatin1Char('\n'))));
    QCOMPARE(mostStagingFiles, 1);
    QCOMPARE(stagingFiles(), QStringList());
    QVERIFY(UserDatabase(client.folder->databasePath()).getSyncingFiles(true).isEmpty());
    QCOMPARE(list.pendingCount(), 0);
}

QTEST_MAIN(TestSyncingDownloads)
#include "tst_syncingdownloads.moc"

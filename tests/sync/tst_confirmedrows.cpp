// What a sync upload leaves in the snapshot: a row says "synced" only for the content the
// server confirmed, read from the file the row's stamp describes. An upload that was paused,
// refused or overtaken by a write leaves the row as it was and the file marked, and the next
// run sends what the file holds then.

#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "FileSyncLog.h"
#include "HTTPRequestQueue.h"
#include "LocalFolderModifier.h"
#include "LocalItemStamp.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "RawDatabase.h"
#include "ServerFolderModifier.h"
#include "SessionTimers.h"
#include "SyncClient.h"
#include "SyncFolderFixture.h"
#include "SyncRunDriver.h"
#include "TestFiles.h"
#include "UserDatabase.h"

#include <QCryptographicHash>
#include <QtTest>

namespace {

const char *const kBlockPosts = "POST /pda/{uid}/fcommon/upload/{upload}/{n}";
const char *const kQuestions = "GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks";
const QString kItem = QStringLiteral("\\a.txt");
const int kBlockSize = 2 * 1024 * 1024;

QString md5Of(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

// The server's version number and MD5 of the item at path: "<version> <md5>", empty when none.
QString serverVersionOf(ServerFolderModifier &remote, const QString &path)
{
    for (const QVariant &value : remote.items()) {
        const QVariantMap item = value.toMap();
        if (item.value("path").toString() == path)
            return QStringLiteral("%1 %2").arg(item.value("version").toInt()).arg(item.value("md5").toString());
    }
    return QString();
}

// The line serverVersionOf gives for content as version.
QString versionLine(int version, const QByteArray &content)
{
    return QStringLiteral("%1 %2").arg(version).arg(md5Of(content));
}

// The snapshot row of the item, every column that says what content the file holds:
// "<revision> <size> <md5> <time> <stamp inode> <stamp size> <stamp write ns>"; empty when none.
QString snapshotRow(const SyncClient &client, const QString &itemPath = kItem)
{
    RawDatabase database(client.folder->databasePath());
    const QStringList rows = database.rows(
        QStringLiteral("SELECT file_revision, file_size, file_checksum, last_modified, stamp_inode, stamp_size, "
                       "stamp_write_ns FROM last_sync_snapshort WHERE item_path='%1'")
            .arg(itemPath));
    return rows.isEmpty() ? QString() : QString(rows.first()).replace(QLatin1Char('|'), QLatin1Char(' '));
}

// The row a confirmed upload of content leaves for the file as it is on disk now.
QString confirmedRow(const SyncClient &client, int revision, const QByteArray &content, const QString &path = "a.txt")
{
    const LocalItemStamp stamp = LocalItemStamp::ofPath(client.folder->localPath(path));
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(revision)
        .arg(content.size())
        .arg(md5Of(content))
        .arg(stamp.writeNs / 1000000000)
        .arg(stamp.inode)
        .arg(stamp.size)
        .arg(stamp.writeNs);
}

bool isMarked(const SyncClient &client, const QString &itemPath = kItem)
{
    RawDatabase database(client.folder->databasePath());
    return database
               .scalar(QStringLiteral("SELECT COUNT(*) FROM temp_unsynced_item WHERE item_path='%1' AND mark>0")
                           .arg(itemPath))
               .toInt()
        > 0;
}

// Serials of content of the test row's own: the server completes at once an upload of content
// it holds already, for any account.
int rowSerial()
{
    return 10 * int(qHash(QByteArray(QTest::currentTestFunction()) + QTest::currentDataTag()) % 100000);
}

QStringList syncedLogRows(const SyncClient &client)
{
    QStringList rows;
    for (const FileSyncLog &log : UserDatabase(client.folder->databasePath()).findFileSyncLogList(SyncLogSuccesses))
        rows << log.item_path;
    return rows;
}

} // namespace

class TestConfirmedRows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void editMadeBeforeAPauseGoesUpWithSyncNow_data();
    void editMadeBeforeAPauseGoesUpWithSyncNow();
    void uploadTheServerDidNotConfirmLeavesTheRowAndTheMark_data();
    void uploadTheServerDidNotConfirmLeavesTheRowAndTheMark();

private:
    QString userPath(const SyncClient &client, const char *rest) const
    {
        return QStringLiteral("/pda/") + client.account.userId + QString::fromLatin1(rest);
    }
    void fault(const QVariantMap &rule) { QCOMPARE(_server.admin("fault", rule).value("result").toInt(), 200); }

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
};

void TestConfirmedRows::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestConfirmedRows::cleanup()
{
    SessionTimers::reset();
    if (_server.isRunning())
        _server.admin("fault/clear");
    _server.printLogTailIfTestFailed();
}

void TestConfirmedRows::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

void TestConfirmedRows::editMadeBeforeAPauseGoesUpWithSyncNow_data()
{
    QTest::addColumn<bool>("pause"); // 暂停同步 while the first edit is held, then 立即同步
    QTest::addColumn<bool>("completionHeld"); // the completing question is held (else the block)

    QTest::newRow("block held, 暂停同步") << true << false;
    QTest::newRow("completion held and done meanwhile, 暂停同步") << true << true;
    QTest::newRow("block held, no pause (control)") << false << false;
    QTest::newRow("completion held, no pause (control)") << false << true;
}

// Promise: a row that says synced for content the server never got — never. A synced file is
// edited; a run sends the edit, held by the server (its block, or its completing question);
// meanwhile the user writes another edit of the same size in the same second, pauses and
// clicks 立即同步. The server ends with the user's last content, the row holds that content's
// checksum with the stamp of the file that was read, and until then the row keeps the content
// the server has. Before, the resumed upload took the walk's word that the file was the
// version under way: it asked with the old checksum, the server answered that it held it, and
// the row recorded the old checksum at the new time, with 成功 in the log, while the server
// kept version 1.
void TestConfirmedRows::editMadeBeforeAPauseGoesUpWithSyncNow()
{
    QFETCH(bool, pause);
    QFETCH(bool, completionHeld);
    SyncClient client;
    QVERIFY(client.open(_server));
    const int serial = rowSerial();
    const QByteArray first = gTestUniqueContent(serial + 1, 4096);
    const QByteArray edit = gTestUniqueContent(serial + 2, 4096);
    const QByteArray last = gTestUniqueContent(serial + 3, 4096);
    QVERIFY(client.folder->local().create("a.txt", first));
    QVERIFY(client.driver->settle("a.txt"));
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(serverVersionOf(*client.remote, "a.txt"), versionLine(1, first));
    const QString syncedRow = snapshotRow(client);
    QCOMPARE(syncedRow, confirmedRow(client, 1, first));
    const int loggedSynced = syncedLogRows(client).count(kItem);

    // An edit written a few seconds ago: far from the synced time, settled at once.
    QVERIFY(client.folder->local().write("a.txt", edit));
    // A held completion is put in place while the block is under way.
    const int blockDelayMs = completionHeld ? 1000 : 4000;
    fault({{"path", userPath(client, "/fcommon/upload/*")}, {"delay_ms", blockDelayMs}, {"times", 1}});
    SyncEngine &engine = client.driver->engine();
    const int from = client.driver->reports().size();
    QVERIFY(_server.resetRequestCounts());
    // A whole walk, as the first run after a change the watcher did not see.
    engine.setFilterChanged(true);
    engine.triggerTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(_server.requestCount(kBlockPosts), 1, 30000);
    if (completionHeld) {
        const int asked = _server.requestCount(kQuestions);
        const QString question = QStringLiteral("/pda/%1/fcommon/%2/get_super_file_blocks")
                                     .arg(client.account.userId, client.remote->remoteId("a.txt"));
        fault({{"path", question}, {"delay_ms", 2000}, {"times", 1}});
        QTRY_COMPARE_WITH_TIMEOUT(_server.requestCount(kQuestions), asked + 1, 30000);
    }
    QVERIFY(gTestRewriteInTheSameSecond(client.folder->localPath("a.txt"), last));

    if (pause) {
        engine.stopSyncing(true);
        QCOMPARE(engine.currentState(), SyncEngine::Paused);
        // Nothing says synced: the row is the one of the content the server holds.
        QCOMPARE(snapshotRow(client), syncedRow);
        QCOMPARE(syncedLogRows(client).count(kItem), loggedSynced);
        // The server completes the edit while the client is paused: an answer it never hears.
        if (completionHeld)
            QTRY_COMPARE_WITH_TIMEOUT(serverVersionOf(*client.remote, "a.txt"), versionLine(2, edit), 30000);
    } else {
        // The edit goes up, or stops at the rewrite; either way the row names no content
        // but one the server confirmed.
        QVERIFY(client.driver->waitForEnd(from));
        const QString held = serverVersionOf(*client.remote, "a.txt");
        QVERIFY2(held == versionLine(1, first) || held == versionLine(2, edit), qPrintable(held));
        QCOMPARE(snapshotRow(client).section(QLatin1Char(' '), 2, 2), held.section(QLatin1Char(' '), 1, 1));
    }

    const int now = client.driver->reports().size();
    engine.syncNow();
    QVERIFY(client.driver->waitForEnd(now));
    QCOMPARE(engine.currentState(), SyncEngine::Finished);
    const QString held = serverVersionOf(*client.remote, "a.txt");
    QCOMPARE(held.section(QLatin1Char(' '), 1, 1), md5Of(last));
    QCOMPARE(client.remote->remoteState(), client.folder->localState());
    QCOMPARE(snapshotRow(client), confirmedRow(client, held.section(QLatin1Char(' '), 0, 0).toInt(), last));
    QCOMPARE(client.folder->snapshotState(), client.folder->localState());
    // Both edits are the user's: no conflict between them.
    QCOMPARE(UserDatabase(client.folder->databasePath()).findFileSyncLogList(SyncLogConflicts).size(), 0);
    QCOMPARE(engine.currentText(), QStringLiteral("同步已完成"));
}

void TestConfirmedRows::uploadTheServerDidNotConfirmLeavesTheRowAndTheMark_data()
{
    QTest::addColumn<bool>("edit"); // an edit of a synced file (else a new file)
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("refused"); // every block post refused with a result code
    QTest::addColumn<bool>("rewritten"); // rewritten in its second while its blocks go up

    const int threeBlocks = 2 * kBlockSize + 4096;
    QTest::newRow("edit, blocks refused") << true << 4096 << true << false;
    QTest::newRow("new file, blocks refused") << false << 4096 << true << false;
    QTest::newRow("edit rewritten while its blocks go up") << true << threeBlocks << false << true;
    QTest::newRow("new file rewritten while its blocks go up") << false << threeBlocks << false << true;
}

// Promise: a failed upload writes nothing that says synced. Blocks refused by the server, or a
// file rewritten in its second while its blocks are read: the run leaves the row as it was (a
// new file has none with its content), the file stays marked, and once the server takes blocks
// again the next run sends what the file holds then, and the row records that.
void TestConfirmedRows::uploadTheServerDidNotConfirmLeavesTheRowAndTheMark()
{
    QFETCH(bool, edit);
    QFETCH(int, size);
    QFETCH(bool, refused);
    QFETCH(bool, rewritten);
    SyncClient client;
    QVERIFY(client.open(_server));
    const int serial = rowSerial();
    const QByteArray first = gTestUniqueContent(serial + 1, size);
    const QByteArray sent = gTestUniqueContent(serial + 2, size);
    const QByteArray last = gTestUniqueContent(serial + 3, size);
    QVERIFY(client.folder->local().create("keep.txt", "keep"));
    if (edit) {
        QVERIFY(client.folder->local().create("a.txt", first));
        QVERIFY(client.driver->settle("a.txt"));
    }
    QVERIFY(client.driver->syncOnce());
    const QString before = snapshotRow(client);
    const int loggedSynced = syncedLogRows(client).count(kItem);
    QVERIFY(edit ? client.folder->local().write("a.txt", sent) : client.folder->local().create("a.txt", sent));

    if (refused)
        fault({{"path", userPath(client, "/fcommon/upload/*")}, {"result", 500}, {"message", "refused"}});
    else
        fault({{"path", userPath(client, "/fcommon/upload/*")}, {"delay_ms", 1500}, {"times", 2}});
    SyncEngine &engine = client.driver->engine();
    const int from = client.driver->reports().size();
    QVERIFY(_server.resetRequestCounts());
    engine.setFilterChanged(true);
    engine.triggerTimeout();
    if (rewritten) {
        QTRY_VERIFY_WITH_TIMEOUT(_server.requestCount(kBlockPosts) >= 1, 30000);
        QVERIFY(gTestRewriteInTheSameSecond(client.folder->localPath("a.txt"), last));
    }
    QVERIFY(client.driver->waitForEnd(from));

    const QString held = serverVersionOf(*client.remote, "a.txt");
    const QString row = snapshotRow(client);
    if (edit) {
        QCOMPARE(held, versionLine(1, first));
        QCOMPARE(row, before);
    } else {
        QVERIFY2(held.isEmpty() || held.startsWith("0 "), qPrintable(held));
        // At most the row of the server id the question was given: no time, no stamp.
        const QStringList columns = row.split(QLatin1Char(' '));
        QVERIFY2(row.isEmpty() || (columns.value(3) == "0" && columns.value(4) == "0"), qPrintable(row));
    }
    QVERIFY(isMarked(client));
    QCOMPARE(syncedLogRows(client).count(kItem), loggedSynced);

    _server.admin("fault/clear");
    QVERIFY(client.driver->syncOnce());
    const QByteArray content = rewritten ? last : sent;
    const int version = edit ? 2 : 1;
    QCOMPARE(serverVersionOf(*client.remote, "a.txt"), versionLine(version, content));
    QCOMPARE(client.remote->remoteState(), client.folder->localState());
    QCOMPARE(snapshotRow(client), confirmedRow(client, version, content));
    QCOMPARE(client.folder->snapshotState(), client.folder->localState());
}

QTEST_GUILESS_MAIN(TestConfirmedRows)
#include "tst_confirmedrows.moc"

// What the engine tells the sync page of the items it cannot take and of failed transfers,
// against the devserver: names holding "\" made or removed while the folder watcher runs, such
// an item whose folder moves, items that go, files without a suffix, and the row of an upload
// the server failed.

#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "DirWatcher.h"
#include "FileAccessOverrideDropped.h"
#include "FileSyncLog.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "ServerFolderModifier.h"
#include "SessionTimers.h"
#include "SyncAccount.h"
#include "SyncClient.h"
#include "SyncFolderFixture.h"
#include "SyncRunDriver.h"
#include "UserDatabase.h"
#include "AppSettings.h"

#include <QDateTime>
#include <QDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QString kFinished = QStringLiteral("同步已完成");
const QString kFailuresLeft = QStringLiteral("部分文件同步失败，稍后重试");
const QString kUploadQuestionRoute = QStringLiteral("GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks");
constexpr int kCycleMs = 30000;

QString itemPathOf(const QString &path)
{
    return QLatin1Char('\\') + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString refusedRow(const QString &path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    return itemPathOf(path) + QLatin1Char(' ') + FileSyncLog::refusedCharacterNote(name, QLatin1Char('\\'));
}

QString noSuffixRow(const QString &path)
{
    return itemPathOf(path) + QLatin1Char(' ') + FileSyncLog::noSuffixNote();
}

// "path=content" makes a file, "folder/" a folder.
bool make(SyncFolderFixture &folder, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const QString path = entry.section(QLatin1Char('='), 0, 0);
        const bool made = entry.endsWith(QLatin1Char('/')) ? folder.local().createFolder(path.chopped(1))
                                                           : folder.local().create(path, entry.section('=', 1).toUtf8());
        if (!made)
            return false;
    }
    return true;
}

bool removeLocal(SyncFolderFixture &folder, const QString &path)
{
    const QString local = folder.localPath(path);
    return QFileInfo(local).isDir() ? QDir(local).removeRecursively() : QFile::remove(local);
}

// Records a local change as the folder watcher's change handler does: during a run (keep) it
// stays for the run after.
bool recordChange(SyncFolderFixture &folder, const QString &path, bool removed, bool duringRun)
{
    const quint32 time = removed ? 1 : quint32(QFileInfo(folder.localPath(path)).lastModified().toSecsSinceEpoch());
    return UserDatabase(folder.databasePath()).updateUnsyncedItems({QVariantList{itemPathOf(path), time, duringRun ? 0 : 1}});
}

} // namespace

class TestSyncPageState : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void unsyncableNamesSeenByTheWatcherAreLogged_data();
    void unsyncableNamesSeenByTheWatcherAreLogged();
    void unsyncableItemFollowsItsFolder_data();
    void unsyncableItemFollowsItsFolder();
    void itemsThatGoLeaveTheCountAndTheLog_data();
    void itemsThatGoLeaveTheCountAndTheLog();
    void filesWithoutSuffixAreItemsTheSyncCannotTake();
    void failedUploadRowSaysWhyAndGoesOnceSynced_data();
    void failedUploadRowSaysWhyAndGoesOnceSynced();
    void fileGoneWhileItsUploadWaitsLeavesNoRow_data();
    void fileGoneWhileItsUploadWaitsLeavesNoRow();
    void pageNeverSaysFinishedBesideAFailureRow_data();
    void pageNeverSaysFinishedBesideAFailureRow();
    void unreadableFileHasARowAndGoesUpOnceReadable_data();
    void unreadableFileHasARowAndGoesUpOnceReadable();

private:
    using Client = SyncClient;
    // The failure rows of the client's sync log: "<item path> <reason>", sorted.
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

void TestSyncPageState::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestSyncPageState::cleanup()
{
    SessionTimers::reset();
    if (_server.isRunning())
        _server.admin("fault/clear");
    _server.printLogTailIfTestFailed();
}

void TestSyncPageState::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

QStringList TestSyncPageState::failureRows(const Client &client)
{
    QStringList rows;
    for (const FileSyncLog &log : UserDatabase(client.folder->databasePath()).findFileSyncLogList(SyncLogFailures))
        rows << QStringLiteral("%1 %2").arg(log.item_path, log.error_desc);
    rows.sort();
    return rows;
}

void TestSyncPageState::unsyncableNamesSeenByTheWatcherAreLogged_data()
{
    QTest::addColumn<QStringList>("synced"); // there before: "path=content", "folder/"
    QTest::addColumn<QStringList>("made"); // made while the watcher runs
    QTest::addColumn<QStringList>("rows"); // the items logged (paths as made)

    QTest::newRow("file at the top") << QStringList{"plan.txt=plan"} << QStringList{"a\\b.txt=text"}
                                     << QStringList{"a\\b.txt"};
    QTest::newRow("file in a synced folder") << QStringList{"docs/", "docs/plan.txt=plan"}
                                             << QStringList{"docs/c\\d.txt=text"} << QStringList{"docs/c\\d.txt"};
    QStringList folderOfFifty{"x\\y/"};
    for (int i = 0; i < 50; ++i)
        folderOfFifty << QStringLiteral("x\\y/f%1.txt=%1").arg(i);
    QTest::newRow("folder of fifty files") << QStringList{"plan.txt=plan"} << folderOfFifty << QStringList{"x\\y"};
    QStringList fiftyInAFolder;
    QStringList fiftyRows;
    for (int i = 0; i < 50; ++i) {
        fiftyInAFolder << QStringLiteral("docs/n\\%1.txt=%1").arg(i);
        fiftyRows << QStringLiteral("docs/n\\%1.txt").arg(i);
    }
    QTest::newRow("fifty files in a synced folder") << QStringList{"docs/", "docs/plan.txt=plan"} << fiftyInAFolder
                                                    << fiftyRows;
}

// Promise: an item whose name holds "\" made while the client runs is logged by the walk its
// change starts (the folder watcher sees it; no other event names it), and the page says
// 部分文件同步失败 for as long as it is there; removed, the next walk finds it gone, drops its
// row and says 同步已完成. Before, the watcher dropped both changes: no walk started, and a walk
// of the unsynced folders (立即同步, the resync) never listed its folder.
void TestSyncPageState::unsyncableNamesSeenByTheWatcherAreLogged()
{
    QFETCH(QStringList, synced);
    QFETCH(QStringList, made);
    QFETCH(QStringList, rows);
    Client client;
    QVERIFY(client.open(_server));
    QVERIFY(make(*client.folder, synced));
    QVERIFY(client.driver->syncOnce());
    SyncEngine &engine = client.driver->engine();
    DirWatcher watcher(client.folder->syncDir());
    engine.watchFolder(&watcher);
    bool started = false;
    QObject::connect(&watcher, &DirWatcher::watchStarted, &engine, [&started] { started = true; });
    watcher.start();
    QTRY_VERIFY(started);
    QStringList expected;
    for (const QString &row : rows)
        expected << refusedRow(row);
    expected.sort();

    QVERIFY(make(*client.folder, made));
    QTRY_VERIFY_WITH_TIMEOUT(engine.currentState() == SyncEngine::Finished && failureRows(client) == expected,
                             kCycleMs);
    QVERIFY(engine.failuresLeft());
    QCOMPARE(engine.currentText(), kFailuresLeft);
    QCOMPARE(client.remote->remoteState(), gTestTreeState(synced));

    QVERIFY(removeLocal(*client.folder, made.first().section('=', 0, 0).remove(QRegularExpression("/$"))));
    if (made.size() > 1 && !made.first().endsWith('/')) {
        for (const QString &entry : made.mid(1))
            QVERIFY(removeLocal(*client.folder, entry.section('=', 0, 0)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(engine.currentState() == SyncEngine::Finished && !engine.failuresLeft(), kCycleMs);
    QCOMPARE(engine.currentText(), kFinished);
    QCOMPARE(failureRows(client), QStringList());
    QCOMPARE(client.remote->remoteState(), gTestTreeState(synced));
    watcher.quit();
    QVERIFY(watcher.wait(10000));
}

void TestSyncPageState::unsyncableItemFollowsItsFolder_data()
{
    QTest::addColumn<QString>("to"); // where the folder 父 goes
    QTest::addColumn<bool>("watched"); // the walk lists only the folders of the changes recorded

    QTest::newRow("renamed, walk of the change") << "母" << true;
    QTest::newRow("renamed, whole walk") << "母" << false;
    QTest::newRow("moved, walk of the change") << "docs/父" << true;
    QTest::newRow("moved, whole walk") << "docs/父" << false;
}

// Promise: an item the sync cannot take inside a folder that the user renames or moves is
// counted at its new place, and its row follows it. Before, it dropped out of the count with its
// old folder (the page said 同步已完成) and its row kept the old path, or a whole walk logged it
// again beside the old row.
void TestSyncPageState::unsyncableItemFollowsItsFolder()
{
    QFETCH(QString, to);
    QFETCH(bool, watched);
    Client client;
    QVERIFY(client.open(_server));
    QVERIFY(make(*client.folder, {"父/", "父/plan.txt=plan", "docs/", "docs/keep.txt=keep"}));
    QVERIFY(client.driver->syncOnce());
    QVERIFY(make(*client.folder, {"父/a\\b.txt=text"}));
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(failureRows(client), QStringList{refusedRow("父/a\\b.txt")});

    QVERIFY(QDir().rename(client.folder->localPath("父"), client.folder->localPath(to)));
    if (watched) {
        QVERIFY(recordChange(*client.folder, to, false, false));
        QVERIFY(client.driver->syncOnceAsWatched());
    } else {
        QVERIFY(client.driver->syncOnce());
    }
    QCOMPARE(failureRows(client), QStringList{refusedRow(to + "/a\\b.txt")});
    SyncEngine &engine = client.driver->engine();
    QVERIFY(engine.failuresLeft());
    QCOMPARE(engine.currentText(), kFailuresLeft);
    QCOMPARE(client.remote->remoteState(), gTestTreeState({"docs/", "docs/keep.txt=keep", to + "/", to + "/plan.txt=plan"}));
}

void TestSyncPageState::itemsThatGoLeaveTheCountAndTheLog_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the only \\ item removed") << "removed";
    QTest::newRow("the only \\ item renamed to a valid name") << "renamed";
    QTest::newRow("the further name of a file removed while a run is under way") << "link removed mid-run";
}

// Promise: once nothing the sync cannot take is left, the next walk of the changes (立即同步, the
// run the change handler asks for after a run) says 同步已完成, and the rows of the items that
// went, or that synced since, are cleared. Before, the page stayed 部分文件同步失败: the walk
// listed no folder of theirs (the removal recorded during a run was dropped at its end), and
// the rows stayed.
void TestSyncPageState::itemsThatGoLeaveTheCountAndTheLog()
{
    QFETCH(QString, how);
    Client client;
    QVERIFY(client.open(_server));
    SyncEngine &engine = client.driver->engine();
    const bool link = how.startsWith("link");
    QVERIFY(make(*client.folder, {"a.txt=alpha"}));
    if (link) {
        QVERIFY(client.driver->syncOnce());
        QCOMPARE(::link(QFile::encodeName(client.folder->localPath("a.txt")).constData(),
                        QFile::encodeName(client.folder->localPath("b.txt")).constData()),
                 0);
    } else {
        QVERIFY(make(*client.folder, {"x\\y.txt=text"}));
    }
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(failureRows(client).size(), 1);
    QVERIFY(engine.failuresLeft());

    QStringList left{"a.txt=alpha"};
    if (how == "removed") {
        QVERIFY(removeLocal(*client.folder, "x\\y.txt"));
    } else if (how == "renamed") {
        QVERIFY(QDir().rename(client.folder->localPath("x\\y.txt"), client.folder->localPath("x_y.txt")));
        QVERIFY(recordChange(*client.folder, "x_y.txt", false, false));
        left << "x_y.txt=text";
    } else {
        // The request held while the name goes: the change handler records it as made during
        // the run, and asks for a run once this one has ended.
        fault({{"path", userPath(client, "/sync")}, {"delay_ms", 1500}, {"times", 1}});
        const int from = client.driver->reports().size();
        engine.triggerTimeout();
        QTRY_COMPARE_WITH_TIMEOUT(engine.currentState(), SyncEngine::Syncing, kCycleMs);
        QVERIFY(removeLocal(*client.folder, "b.txt"));
        QVERIFY(recordChange(*client.folder, "b.txt", true, true));
        QVERIFY(client.driver->waitForEnd(from));
    }
    QVERIFY(client.driver->syncOnceAsWatched());
    QCOMPARE(failureRows(client), QStringList());
    QVERIFY(!engine.failuresLeft());
    QCOMPARE(engine.currentText(), kFinished);
    QCOMPARE(client.remote->remoteState(), gTestTreeState(left));
    QCOMPARE(client.folder->localState(), gTestTreeState(left));
}

// Promise: the server takes no file without a suffix; such a file (new, in a new folder, or an
// edit of one that came from the server) is an item the sync cannot take: one row saying why, no
// upload and no retry armed for it, and the page says 部分文件同步失败 while it waits. Before,
// each was handed to an upload that refused it, and every run was retried for it for ever.
void TestSyncPageState::filesWithoutSuffixAreItemsTheSyncCannotTake()
{
    Client client;
    QVERIFY(client.open(_server));
    SyncEngine &engine = client.driver->engine();
    QVERIFY(client.remote->create("工作资料/README", "from the server"));
    QVERIFY(client.driver->syncOnce());
    const QStringList fromServer{"工作资料/", "工作资料/README=from the server"};
    QCOMPARE(client.folder->localState(), gTestTreeState(fromServer));

    QVERIFY(client.folder->local().write("工作资料/README", "edited here"));
    QVERIFY(client.driver->settle("工作资料/README"));
    QVERIFY(make(*client.folder, {"Makefile=all:", "无后缀文件=text", "新目录/", "新目录/LICENSE=free", "ok.txt=ok"}));
    const QStringList rows{noSuffixRow("Makefile"), noSuffixRow("工作资料/README"), noSuffixRow("新目录/LICENSE"),
                           noSuffixRow("无后缀文件")};
    const QStringList sent = fromServer + QStringList{"新目录/", "ok.txt=ok"};
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(failureRows(client), rows);
    QCOMPARE(client.remote->remoteState(), gTestTreeState(sent));
    QVERIFY(engine.failuresLeft());
    QCOMPARE(engine.currentText(), kFailuresLeft);
    const int logged = UserDatabase(client.folder->databasePath()).newestFileSyncLogId(SyncLogFailures);

    QVERIFY(client.driver->syncOnce());
    QCOMPARE(failureRows(client), rows);
    QCOMPARE(UserDatabase(client.folder->databasePath()).newestFileSyncLogId(SyncLogFailures), logged);
    QCOMPARE(engine.retryDelayMs(), 0);
    QCOMPARE(client.remote->remoteState(), gTestTreeState(sent));

    // Given a suffix the file goes up; removed, it is no longer left: their rows go.
    QVERIFY(QDir().rename(client.folder->localPath("Makefile"), client.folder->localPath("Makefile.txt")));
    QVERIFY(removeLocal(*client.folder, "无后缀文件"));
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(failureRows(client), (QStringList{noSuffixRow("工作资料/README"), noSuffixRow("新目录/LICENSE")}));
    QCOMPARE(client.remote->remoteState(), gTestTreeState(sent + QStringList{"Makefile.txt=all:"}));
}

void TestSyncPageState::failedUploadRowSaysWhyAndGoesOnceSynced_data()
{
    QTest::addColumn<int>("status"); // what the server answers the upload's blocks with
    QTest::addColumn<QString>("why"); // how the row begins after the item path
    QTest::newRow("HTTP 500") << 500 << QStringLiteral("服务器出错（HTTP 500）");
    QTest::newRow("HTTP 503") << 503 << QStringLiteral("服务器出错（HTTP 503）");
    QTest::newRow("HTTP 400") << 400 << QStringLiteral("服务器拒绝了请求（HTTP 400）");
    QTest::newRow("HTTP 403") << 403 << QStringLiteral("服务器拒绝了请求（HTTP 403）");
    QTest::newRow("HTTP 404") << 404 << QStringLiteral("服务器拒绝了请求（HTTP 404）");
    QTest::newRow("HTTP 409") << 409 << QStringLiteral("服务器拒绝了请求（HTTP 409）");
}

// Promise: every failure text of the log names its cause in Chinese (服务器出错, …), never a URL
// or the network library's English, and a status the server answered is named as the server's;
// and the row of a file that synced since is cleared. Before, the row read "Error transferring
// http://… - server replied: Internal Server Error" and stayed after the retry sent the file; and
// an upload refused with 400, 403 or 404 said 连接服务器失败，请检查网络设置！.
void TestSyncPageState::failedUploadRowSaysWhyAndGoesOnceSynced()
{
    QFETCH(int, status);
    QFETCH(QString, why);
    Client client;
    QVERIFY(client.open(_server));
    SyncEngine &engine = client.driver->engine();
    QVERIFY(client.driver->syncOnce());
    // Content of its own: the server takes no blocks of content it holds.
    QVERIFY(make(*client.folder, {QStringLiteral("报告.txt=content %1").arg(status)}));
    fault({{"path", userPath(client, "/fcommon/upload/*")}, {"http_status", status}});
    QVERIFY(client.driver->syncOnce());
    QVERIFY(engine.failuresLeft());
    QCOMPARE(engine.currentText(), kFailuresLeft);
    const QStringList rows = failureRows(client);
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows.first().startsWith(QStringLiteral("\\报告.txt ") + why), qPrintable(rows.first()));
    QVERIFY2(!rows.first().contains("://") && !rows.first().contains("Error"), qPrintable(rows.first()));

    _server.admin("fault/clear");
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(client.remote->remoteState(), client.folder->localState());
    QCOMPARE(failureRows(client), QStringList());
    QVERIFY(!engine.failuresLeft());
    QCOMPARE(engine.currentText(), kFinished);
}

void TestSyncPageState::fileGoneWhileItsUploadWaitsLeavesNoRow_data()
{
    QTest::addColumn<QString>("then"); // what becomes of the new file while its upload waits
    QTest::addColumn<QStringList>("left"); // on both sides at the end
    QTest::newRow("deleted") << "deleted" << QStringList{"keep.txt=keep"};
    QTest::newRow("moved out of the sync folder") << "moved out" << QStringList{"keep.txt=keep"};
    QTest::newRow("kept (control)") << "kept" << QStringList{"keep.txt=keep", "新文件.txt=kept"};
}

// Promise: the upload of a new file that goes from its place while the upload waits for the
// server leaves no failure row (the item is gone), and the page says 同步已完成 with nothing
// left to send. Before, the row said 文件在上传过程中被修改 and
// stayed for good, beside 同步已完成.
void TestSyncPageState::fileGoneWhileItsUploadWaitsLeavesNoRow()
{
    QFETCH(QString, then);
    QFETCH(QStringList, left);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    Client client;
    QVERIFY(client.open(_server));
    SyncEngine &engine = client.driver->engine();
    QVERIFY(make(*client.folder, {"keep.txt=keep"}));
    QVERIFY(client.driver->syncOnce());
    // Content of its own: the server takes no blocks of content it holds.
    QVERIFY(make(*client.folder, {"新文件.txt=" + then}));
    QVERIFY(client.driver->settle("新文件.txt"));
    // No folder watcher here: the run walks the whole folder.
    engine.setFilterChanged(true);
    // The upload's question is held while the file goes.
    fault({{"path", userPath(client, "/fcommon/*")}, {"delay_ms", 1500}, {"times", 1}});
    QVERIFY(_server.resetRequestCounts());
    const int from = client.driver->reports().size();
    engine.triggerTimeout();
    QTRY_VERIFY_WITH_TIMEOUT(_server.requestCount(kUploadQuestionRoute) > 0, kCycleMs);
    if (then == "deleted")
        QVERIFY(removeLocal(*client.folder, "新文件.txt"));
    else if (then == "moved out")
        QVERIFY(QDir().rename(client.folder->localPath("新文件.txt"), outside.filePath("新文件.txt")));
    QVERIFY(client.driver->waitForEnd(from));
    QCOMPARE(failureRows(client), QStringList());

    // The next run has nothing left to do.
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(failureRows(client), QStringList());
    QVERIFY(!engine.failuresLeft());
    QCOMPARE(engine.currentText(), kFinished);
    QCOMPARE(client.remote->remoteState(), gTestTreeState(left));
    QCOMPARE(client.folder->localState(), gTestTreeState(left));
}

void TestSyncPageState::pageNeverSaysFinishedBesideAFailureRow_data()
{
    QTest::addColumn<bool>("rowLeft"); // an earlier run left a failure row the next run does not meet
    QTest::newRow("a failure row left") << true;
    QTest::newRow("no row (control)") << false;
}

// Promise: while a failure row stays in the sync log, the page never says 同步已完成, whether or
// not the run that ends met its item. Before, a run without failures of its own said 同步已完成
// beside the row an earlier run had left.
void TestSyncPageState::pageNeverSaysFinishedBesideAFailureRow()
{
    QFETCH(bool, rowLeft);
    Client client;
    QVERIFY(client.open(_server));
    SyncEngine &engine = client.driver->engine();
    QVERIFY(make(*client.folder, {"keep.txt=keep"}));
    QVERIFY(client.driver->syncOnce());
    if (rowLeft) {
        // As the process that logged it left it (it ended before its retry).
        FileSyncLog log;
        log.item_path = QStringLiteral("\\keep.txt");
        log.state = FileSyncLog::SyncFailed;
        log.flag = FileSyncLog::ChangedFileTransferred;
        log.error_desc = QStringLiteral("服务器出错（HTTP 500），请稍后再试！");
        log.sync_timestamp = quint32(QDateTime::currentSecsSinceEpoch());
        QVERIFY(UserDatabase(client.folder->databasePath()).insertFileSyncLog(log));
    }
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(failureRows(client).size(), rowLeft ? 1 : 0);
    QCOMPARE(engine.failuresLeft(), rowLeft);
    QCOMPARE(engine.currentText(), rowLeft ? kFailuresLeft : kFinished);
}

void TestSyncPageState::unreadableFileHasARowAndGoesUpOnceReadable_data()
{
    QTest::addColumn<bool>("readable"); // the new file's rights let the client read it
    QTest::addColumn<QString>("then"); // "readable": its rights are given back; "deleted"
    QTest::addColumn<QStringList>("left"); // on both sides at the end
    QTest::newRow("made readable") << false << "readable" << QStringList{"keep.txt=keep", "秘密.txt=secret"};
    QTest::newRow("deleted") << false << "deleted" << QStringList{"keep.txt=keep"};
    QTest::newRow("readable from the start (control)") << true << "readable"
                                                       << QStringList{"keep.txt=keep", "秘密.txt=secret"};
}

// Promise: a new file the client may not read (mode 000, a user without the right to override
// it) has one row naming the cause, the page says 部分文件同步失败, and the run is tried again on
// the back-off: once the file can be read it goes up by itself, with no other event, and its row
// goes; deleted, its row goes too. Before, the walk left it for the next run with a debug line
// only: no row, 同步已完成, and nothing sent after chmod 644 until 立即同步.
void TestSyncPageState::unreadableFileHasARowAndGoesUpOnceReadable()
{
    QFETCH(bool, readable);
    QFETCH(QString, then);
    QFETCH(QStringList, left);
    SessionTimers::setInterval(SessionTimers::SyncRetryFirst, 1000);
    // As a user without privileges reads files: by their permission bits alone. The walks'
    // threads start from this one and keep it.
    const FileAccessOverrideDropped unprivileged;
    Client client;
    QVERIFY(client.open(_server));
    SyncEngine &engine = client.driver->engine();
    QVERIFY(make(*client.folder, {"keep.txt=keep"}));
    QVERIFY(client.driver->syncOnce());
    QVERIFY(make(*client.folder, {"秘密.txt=secret"}));
    QVERIFY(client.driver->settle("秘密.txt"));
    const QString path = client.folder->localPath("秘密.txt");
    if (!readable) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        QFile probe(path);
        QVERIFY2(!probe.open(QIODevice::ReadOnly), "the test's process still reads a file of mode 000");
    }
    QVERIFY(client.driver->syncOnce());
    if (readable) {
        QCOMPARE(failureRows(client), QStringList());
        QCOMPARE(engine.currentText(), kFinished);
        QCOMPARE(client.remote->remoteState(), gTestTreeState(left));
        return;
    }
    const QStringList row{QStringLiteral("\\秘密.txt 没有权限读取该文件")};
    QCOMPARE(failureRows(client), row);
    QVERIFY(engine.failuresLeft());
    QCOMPARE(engine.currentText(), kFailuresLeft);
    QVERIFY(engine.retryDelayMs() > 0);
    QCOMPARE(client.remote->remoteState(), gTestTreeState({"keep.txt=keep"}));
    // Met again by the retry: still one row.
    const int from = client.driver->reports().size();
    QVERIFY(client.driver->waitForEnd(from));
    QCOMPARE(failureRows(client), row);
    QCOMPARE(engine.currentText(), kFailuresLeft);

    if (then == "readable")
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
    else
        QVERIFY(removeLocal(*client.folder, "秘密.txt"));
    // No click: the retry on the back-off sends it.
    QTRY_VERIFY_WITH_TIMEOUT(engine.currentState() == SyncEngine::Finished && failureRows(client).isEmpty()
                                 && engine.currentText() == kFinished,
                             kCycleMs);
    QCOMPARE(client.remote->remoteState(), gTestTreeState(left));
    QCOMPARE(client.folder->localState(), gTestTreeState(left));
}

QTEST_GUILESS_MAIN(TestSyncPageState)
#include "tst_syncpagestate.moc"

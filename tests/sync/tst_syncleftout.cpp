// A synced folder that comes to hold an entry named ".vek", against the devserver: a ".vek" that
// is a file, or a folder without a database, or one that comes from the server, is only a name
// the sync does not take; a ".vek" folder with its database (another sync folder's hidden
// folder) leaves its folder out of the sync, however the walk reaches it. Either way one row
// says so, nothing of the hidden folder goes up, and nothing is deleted on either side.

#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "DirWatcher.h"
#include "FileSyncLog.h"
#include "GetDirStruct.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "ServerFolderModifier.h"
#include "SyncAccount.h"
#include "SyncClient.h"
#include "SyncFolderFixture.h"
#include "SyncRunDriver.h"
#include "UserDatabase.h"

#include <QtTest>

#include <functional>

namespace {

const QStringList kBase{"top.txt=top", "proj/", "proj/plan.txt=plan", "proj/sub/", "proj/sub/deep.txt=deep"};
const QString kFinishedWithFailures = QStringLiteral("部分文件同步失败，稍后重试");

// What another device or the user does to the synced folder "proj".
using Change = std::function<bool(SyncClient &)>;

// A copy of a sync folder's hidden folder as it is in use: the database with its -wal and -shm,
// the options and the log; the client's own, copied with cp -a as a user would.
bool copyOwnHiddenFolderInto(SyncClient &client, const QString &folder)
{
    const QString hidden = client.folder->localPath(".vek");
    if (!QFileInfo::exists(hidden + "/vek.db"))
        return false;
    QFile log(hidden + "/log.txt");
    if (!log.open(QIODevice::Append) || log.write("a line of the log\n") < 0)
        return false;
    log.close();
    return QProcess::execute("cp", {"-a", hidden, client.folder->localPath(folder + "/.vek")}) == 0
        && QFileInfo::exists(client.folder->localPath(folder + "/.vek/options.ini"));
}

// The failure rows of the sync log, "<item path>|<note>".
QStringList failureRows(const SyncClient &client)
{
    QStringList rows;
    for (const FileSyncLog &log : UserDatabase(client.folder->databasePath()).findFileSyncLogList(SyncLogFailures))
        rows << log.item_path + QLatin1Char('|') + log.error_desc;
    rows.sort();
    return rows;
}

// The client's folder made of kBase and the entries beside it, and synced.
bool syncBase(SyncClient &client, const QStringList &beside = {})
{
    for (const QString &entry : kBase + beside) {
        const bool made = entry.endsWith('/') ? client.folder->local().createFolder(entry.chopped(1))
                                              : client.folder->local().create(entry.section('=', 0, 0),
                                                                              entry.section('=', 1).toUtf8());
        if (!made)
            return false;
    }
    return client.driver->syncOnce() && client.remote->remoteState() == gTestTreeState(kBase + beside);
}

// One cycle: a walk of the whole folder, or (watched: the item paths the folder watcher's change
// handler records for the changes made) of the folders of those items only.
bool syncOnce(SyncClient &client, const QStringList &watched)
{
    if (watched.isEmpty())
        return client.driver->syncOnce();
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    QList<QVariantList> items;
    for (const QString &itemPath : watched)
        items << QVariantList{itemPath, now, 1};
    return UserDatabase(client.folder->databasePath()).updateUnsyncedItems(items) && client.driver->syncOnceAsWatched();
}

QStringList missingFrom(const QStringList &state, const QStringList &expected)
{
    QStringList missing;
    for (const QString &line : expected) {
        if (!state.contains(line))
            missing << line;
    }
    return missing;
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestSyncLeftOut : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void hiddenFolderNameDeletesNothing_data();
    void hiddenFolderNameDeletesNothing();
    void serverChangesStayOutOfLeftOutFolder_data();
    void serverChangesStayOutOfLeftOutFolder();
    void folderAboveDeletedOnServerKeepsLeftOutFolder();
    void folderSyncedAgainTakesServerChangesMissed();
    void folderLookupPlacesNothingInLeftOutFolder();
    void watcherDoesNotReportInsideAnotherHiddenFolder();
    void folderSyncedAgainConverges_data();
    void folderSyncedAgainConverges();
    void leftOutFolderRenamedOrMovedIsKept_data();
    void leftOutFolderRenamedOrMovedIsKept();
    void leftOutFolderGoneFromHereHasARow_data();
    void leftOutFolderGoneFromHereHasARow();

private:
    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
};

void TestSyncLeftOut::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestSyncLeftOut::cleanup()
{
    _server.printLogTailIfTestFailed();
}

void TestSyncLeftOut::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

void TestSyncLeftOut::hiddenFolderNameDeletesNothing_data()
{
    QTest::addColumn<Change>("change");
    // The item paths the folder watcher records for the change (the walk then lists only their
    // folders); none: the whole folder is walked.
    QTest::addColumn<QStringList>("watched");
    QTest::addColumn<QString>("row"); // "<item path>|<note>"
    QTest::addColumn<QStringList>("server"); // entries the server holds beside kBase

    const QString name = FileSyncLog::hiddenFolderNameNote();
    const QString leftOut = FileSyncLog::syncedFolderBecameOtherSyncFolderNote();
    const Change file = [](SyncClient &c) { return c.folder->local().create("proj/.vek", "not a folder"); };
    const Change emptyFolder = [](SyncClient &c) { return c.folder->local().create("proj/.vek/notes.txt", "n"); };
    const Change withDatabase = [](SyncClient &c) { return c.folder->local().create("proj/.vek/vek.db", "db"); };
    const Change copied = [](SyncClient &c) { return copyOwnHiddenFolderInto(c, "proj"); };
    const Change copiedAndNewFile = [](SyncClient &c) {
        return copyOwnHiddenFolderInto(c, "proj") && c.folder->local().create("proj/sub/new.txt", "new");
    };
    const QStringList copiedNames{"\\proj\\.vek",         "\\proj\\.vek\\vek.db",      "\\proj\\.vek\\vek.db-wal",
                                  "\\proj\\.vek\\vek.db-shm", "\\proj\\.vek\\options.ini", "\\proj\\.vek\\log.txt"};

    QTest::newRow("a file .vek made here") << file << QStringList() << "\\proj\\.vek|" + name << QStringList();
    QTest::newRow("a file .vek made here, as watched")
        << file << QStringList{"\\proj\\.vek"} << "\\proj\\.vek|" + name << QStringList();
    QTest::newRow("a folder .vek without a database") << emptyFolder << QStringList() << "\\proj\\.vek|" + name
                                                      << QStringList();
    QTest::newRow("a folder .vek with a database made here")
        << withDatabase << QStringList() << "\\proj|" + leftOut << QStringList();
    QTest::newRow("a copied hidden folder, whole folder walked")
        << copied << QStringList() << "\\proj|" + leftOut << QStringList();
    QTest::newRow("a copied hidden folder, as watched")
        << copied << copiedNames << "\\proj|" + leftOut << QStringList();
    QTest::newRow("a copied hidden folder and a new file deeper in, as watched")
        << copiedAndNewFile << QStringList{"\\proj\\sub\\new.txt"} << "\\proj|" + leftOut << QStringList();
    QTest::newRow("a file .vek uploaded by another device")
        << Change([](SyncClient &c) { return c.remote->create("proj/.vek", "from another device"); })
        << QStringList() << "\\proj\\.vek|" + name << QStringList{"proj/.vek=from another device"};
}

// Promise: a folder deleted because a rule leaves it out — an entry named ".vek" in a synced
// folder, made here (a file, a folder, a copy of a sync folder's hidden folder in use) or
// uploaded by another device, deletes nothing on either side and sends nothing of itself, by
// a walk of the whole folder or by the walk of the folders a change was seen in; one row says
// why. Before, the folder went to the server's recycle bin and then to the desktop trash here,
// and a walk started by the watcher uploaded the copied database, its -wal and its log.
void TestSyncLeftOut::hiddenFolderNameDeletesNothing()
{
    QFETCH(Change, change);
    QFETCH(QStringList, watched);
    QFETCH(QString, row);
    QFETCH(QStringList, server);
    SyncClient client;
    QVERIFY(client.open(_server));
    for (const QString &entry : kBase) {
        QVERIFY(entry.endsWith('/') ? client.folder->local().createFolder(entry.chopped(1))
                                    : client.folder->local().create(entry.section('=', 0, 0),
                                                                    entry.section('=', 1).toUtf8()));
    }
    QVERIFY(client.driver->syncOnce());
    const QStringList base = gTestTreeState(kBase);
    QCOMPARE(client.remote->remoteState(), base);

    QVERIFY(change(client));
    const QStringList madeHere = client.folder->localState();
    const QStringList onServer = gTestTreeState(kBase + server);
    for (int run = 1; run <= 2; ++run) {
        QVERIFY(syncOnce(client, watched));
        QCOMPARE(client.remote->remoteState(), onServer);
        QCOMPARE(client.account.recycleBin(_server), QStringList());
        QCOMPARE(client.folder->localState(), madeHere);
        QCOMPARE(failureRows(client), QStringList{row});
        QCOMPARE(missingFrom(client.folder->snapshotState(), base), QStringList());
        if (run == 1)
            QCOMPARE(client.driver->reports().constLast().text, kFinishedWithFailures);
    }
}

void TestSyncLeftOut::serverChangesStayOutOfLeftOutFolder_data()
{
    // What a colleague does on the server inside "proj".
    QTest::addColumn<Change>("colleague");

    QTest::newRow("a new file") << Change([](SyncClient &c) { return c.remote->create("proj/new.txt", "new"); });
    QTest::newRow("a new file deeper in")
        << Change([](SyncClient &c) { return c.remote->create("proj/sub/new.txt", "new"); });
    QTest::newRow("an edited file") << Change([](SyncClient &c) { return c.remote->write("proj/plan.txt", "plan v2"); });
    QTest::newRow("a new file and an edited one") << Change([](SyncClient &c) {
        return c.remote->create("proj/new.txt", "new") && c.remote->write("proj/sub/deep.txt", "deep v2");
    });
    QTest::newRow("a new folder with a file") << Change([](SyncClient &c) {
        return c.remote->createFolder("proj/more") && c.remote->create("proj/more/m.txt", "m");
    });
    QTest::newRow("a renamed file") << Change([](SyncClient &c) { return c.remote->rename("proj/plan.txt", "p.txt"); });
    QTest::newRow("a file moved out") << Change([](SyncClient &c) { return c.remote->move("proj/plan.txt", ""); });
    QTest::newRow("a file moved in") << Change([](SyncClient &c) { return c.remote->move("top.txt", "proj"); });
    QTest::newRow("a deleted file") << Change([](SyncClient &c) { return c.remote->remove("proj/sub/deep.txt"); });
    QTest::newRow("the folder itself deleted") << Change([](SyncClient &c) { return c.remote->remove("proj"); });
}

// Promise: a folder the walk leaves out (it came to hold another sync folder's hidden folder:
// another account's sync folder now) takes no change from the server either. What a colleague
// adds, edits, moves or deletes in it on the server stays there; nothing inside the local
// folder changes, nothing is deleted on the server, and its one row stays. Before, the server's
// changes were placed in it, and its files came down into the other sync folder.
void TestSyncLeftOut::serverChangesStayOutOfLeftOutFolder()
{
    QFETCH(Change, colleague);
    SyncClient client;
    QVERIFY(client.open(_server));
    for (const QString &entry : kBase) {
        QVERIFY(entry.endsWith('/') ? client.folder->local().createFolder(entry.chopped(1))
                                    : client.folder->local().create(entry.section('=', 0, 0),
                                                                    entry.section('=', 1).toUtf8()));
    }
    QVERIFY(client.driver->syncOnce());
    const QStringList base = gTestTreeState(kBase);
    QCOMPARE(client.remote->remoteState(), base);
    QVERIFY(copyOwnHiddenFolderInto(client, "proj"));
    QVERIFY(client.driver->syncOnce());
    const QStringList rows{"\\proj|" + FileSyncLog::syncedFolderBecameOtherSyncFolderNote()};
    QCOMPARE(failureRows(client), rows);
    const QStringList leftOut = client.folder->localState();

    QVERIFY(colleague(client));
    const QStringList onServer = client.remote->remoteState();
    const QStringList binned = client.account.recycleBin(_server);
    QVERIFY(onServer != base);
    for (int run = 1; run <= 2; ++run) {
        QVERIFY(client.driver->syncOnce());
        QCOMPARE(client.folder->localState(), leftOut);
        QCOMPARE(client.remote->remoteState(), onServer);
        QCOMPARE(client.account.recycleBin(_server), binned);
        QCOMPARE(failureRows(client), rows);
        QCOMPARE(missingFrom(client.folder->snapshotState(), base), QStringList());
    }
}

// The folder that holds a left-out folder deleted on the server: what was synced in it goes
// (to the trash), the left-out folder stays whole, and none of it goes up. Before, it went to
// the trash with its synced files, leaving the other sync folder its hidden folder only.
void TestSyncLeftOut::folderAboveDeletedOnServerKeepsLeftOutFolder()
{
    SyncClient client;
    QVERIFY(client.open(_server));
    for (const QString &entry : kBase) {
        QVERIFY(entry.endsWith('/') ? client.folder->local().createFolder(entry.chopped(1))
                                    : client.folder->local().create(entry.section('=', 0, 0),
                                                                    entry.section('=', 1).toUtf8()));
    }
    QVERIFY(client.driver->syncOnce());
    QVERIFY(copyOwnHiddenFolderInto(client, "proj/sub"));
    QVERIFY(client.driver->syncOnce());
    // The local entries of proj\sub and below.
    const auto leftOutPart = [&client] {
        return client.folder->localState().filter(QRegularExpression("^. \\\\proj\\\\sub(\\\\| |$)"));
    };
    const QStringList leftOut = leftOutPart();
    QVERIFY(leftOut.size() > 2);

    QVERIFY(client.remote->remove("proj"));
    for (int run = 1; run <= 2; ++run) {
        QVERIFY(client.driver->syncOnce());
        QCOMPARE(leftOutPart(), leftOut);
        QVERIFY(!QFileInfo::exists(client.folder->localPath("proj/plan.txt")));
        QCOMPARE(client.remote->remoteState().filter(".vek"), QStringList());
        QCOMPARE(client.remote->remoteState().filter("deep.txt"), QStringList());
    }
}

// Synced again once the other sync folder's hidden folder is gone, the folder takes what the
// server changed in it meanwhile, and its row goes. Before, those changes never came (the
// revision had gone past them) and the row stayed.
void TestSyncLeftOut::folderSyncedAgainTakesServerChangesMissed()
{
    SyncClient client;
    QVERIFY(client.open(_server));
    for (const QString &entry : kBase) {
        QVERIFY(entry.endsWith('/') ? client.folder->local().createFolder(entry.chopped(1))
                                    : client.folder->local().create(entry.section('=', 0, 0),
                                                                    entry.section('=', 1).toUtf8()));
    }
    QVERIFY(client.driver->syncOnce());
    QVERIFY(copyOwnHiddenFolderInto(client, "proj"));
    QVERIFY(client.driver->syncOnce());
    QVERIFY(client.remote->create("proj/new.txt", "new"));
    QVERIFY(client.remote->write("proj/plan.txt", "plan v2"));
    const QStringList leftOut = client.folder->localState();
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(client.folder->localState(), leftOut);

    QVERIFY(QDir(client.folder->localPath("proj/.vek")).removeRecursively());
    QVERIFY(client.driver->syncOnce());
    const QStringList local = client.folder->localState();
    QCOMPARE(missingFrom(local, gTestTreeState({"proj/new.txt=new", "proj/plan.txt=plan v2"})), QStringList());
    QCOMPARE(client.remote->remoteState(), local);
    QCOMPARE(failureRows(client), QStringList());
    QCOMPARE(client.account.recycleBin(_server), QStringList());
}

// The folder lookup places nothing in a left-out folder either: what the server holds there
// that the snapshot does not know stays on the server, unrecorded and not made here.
void TestSyncLeftOut::folderLookupPlacesNothingInLeftOutFolder()
{
    SyncClient client;
    QVERIFY(client.open(_server));
    for (const QString &entry : kBase) {
        QVERIFY(entry.endsWith('/') ? client.folder->local().createFolder(entry.chopped(1))
                                    : client.folder->local().create(entry.section('=', 0, 0),
                                                                    entry.section('=', 1).toUtf8()));
    }
    QVERIFY(client.driver->syncOnce());
    QVERIFY(copyOwnHiddenFolderInto(client, "proj"));
    QVERIFY(client.driver->syncOnce());
    QVERIFY(client.remote->create("proj/new.txt", "new"));
    QVERIFY(client.remote->create("proj/more/m.txt", "m"));
    const QStringList local = client.folder->localState();
    const QStringList snapshot = client.folder->snapshotState();

    QPointer<GetDirStruct> lookup = new GetDirStruct(client.remote->remoteId("proj"));
    QSignalSpy finished(lookup, &GetDirStruct::finished);
    QSignalSpy failed(lookup, &GetDirStruct::failed);
    lookup->start();
    QVERIFY(QTest::qWaitFor([&] { return finished.count() + failed.count() > 0; }, 15000));
    QCOMPARE(failed.count(), 0);
    delete lookup;
    QCOMPARE(client.folder->localState(), local);
    QCOMPARE(client.folder->snapshotState(), snapshot);
}

// Another sync folder's hidden folder inside the tree: its client writes its database and log
// all the time, which are no changes of this sync. The watcher reports the ".vek" entry (the walk
// logs it) and nothing inside it; renamed to another name, it is a folder like any other.
void TestSyncLeftOut::watcherDoesNotReportInsideAnotherHiddenFolder()
{
    SyncFolderFixture sync;
    QVERIFY(sync.isValid());
    QVERIFY(sync.local().createFolder("proj"));
    DirWatcher watcher(sync.syncDir());
    QStringList lines;
    bool started = false;
    QObject receiver;
    connect(&watcher, &DirWatcher::fsFileAddedEvent, &receiver, [&](const QString &n) { lines << "added " + n; });
    connect(&watcher, &DirWatcher::fsFileModifiedEvent, &receiver, [&](const QString &n) { lines << "modified " + n; });
    connect(&watcher, &DirWatcher::fsFileRenamedEvent, &receiver,
            [&](const QString &n, const QString &o) { lines << "renamed " + n + "<-" + o; });
    connect(&watcher, &DirWatcher::watchStarted, &receiver, [&] { started = true; });
    watcher.start();
    QTRY_VERIFY(started);
    // Changes made before it are reported once its own report has come.
    int markers = 0;
    const auto settle = [&] {
        const QString marker = QStringLiteral("marker%1.txt").arg(++markers);
        // Its addition, and the write that closes it, which follows an addition now.
        const auto reported = [&] { return lines.contains("added " + marker) && lines.contains("modified " + marker); };
        if (!sync.local().create(marker, "") || !QTest::qWaitFor(reported))
            return QStringList{"no marker"};
        QStringList seen = std::exchange(lines, {});
        seen.removeAll("added " + marker);
        seen.removeAll("modified " + marker);
        return seen;
    };

    QVERIFY(sync.local().createFolder("proj/.vek"));
    QCOMPARE(settle(), QStringList{"added proj\\.vek"});
    QVERIFY(sync.local().create("proj/.vek/vek.db", "db"));
    QVERIFY(sync.local().append("proj/.vek/vek.db", "more"));
    QVERIFY(sync.local().create("proj/.vek/log.txt", "log"));
    QCOMPARE(settle(), QStringList());

    QVERIFY(sync.local().rename("proj/.vek", "data"));
    QCOMPARE(settle(), QStringList{"renamed proj\\data<-proj\\.vek"});
    QVERIFY(sync.local().append("proj/data/log.txt", "more"));
    QCOMPARE(settle(), QStringList{"modified proj\\data\\log.txt"});
    watcher.quit();
    QVERIFY(watcher.wait(10000));
}

void TestSyncLeftOut::folderSyncedAgainConverges_data()
{
    // What the colleague does on the server, and the user here, while "proj" is left out.
    QTest::addColumn<Change>("colleague");
    QTest::addColumn<Change>("here");
    // Both sides once it is synced again.
    QTest::addColumn<QStringList>("expected");
    // The walk that finds it synced again: the whole folder, or as watched.
    QTest::addColumn<QStringList>("watched");

    const Change nothing = [](SyncClient &) { return true; };
    const Change folderDeleted = [](SyncClient &c) { return c.remote->remove("proj"); };
    const Change fileRenamed = [](SyncClient &c) { return c.remote->rename("proj/plan.txt", "p.txt"); };
    const Change fileEdited = [](SyncClient &c) { return c.folder->local().write("proj/plan.txt", "plan edited"); };
    const QStringList top{"top.txt=top"};
    const QStringList sub{"proj/sub/", "proj/sub/deep.txt=deep"};
    const QStringList whole;
    const QStringList watched{"\\proj\\.vek"};

    QTest::newRow("nothing changed meanwhile (control)") << nothing << nothing << kBase << whole;
    QTest::newRow("nothing changed meanwhile, as watched (control)") << nothing << nothing << kBase << watched;
    QTest::newRow("the folder deleted on the server: it goes up as new")
        << folderDeleted << nothing << kBase << whole;
    QTest::newRow("the folder deleted on the server, as watched") << folderDeleted << nothing << kBase << watched;
    QTest::newRow("the folder deleted on the server, a file made here meanwhile")
        << folderDeleted << Change([](SyncClient &c) { return c.folder->local().create("proj/sub/mine.txt", "mine"); })
        << kBase + QStringList{"proj/sub/mine.txt=mine"} << whole;
    QTest::newRow("a deleted file")
        << Change([](SyncClient &c) { return c.remote->remove("proj/sub/deep.txt"); }) << nothing
        << top + QStringList{"proj/", "proj/plan.txt=plan", "proj/sub/"} << whole;
    QTest::newRow("a deleted subfolder")
        << Change([](SyncClient &c) { return c.remote->remove("proj/sub"); }) << nothing
        << top + QStringList{"proj/", "proj/plan.txt=plan"} << whole;
    QTest::newRow("a renamed file") << fileRenamed << nothing << top + QStringList{"proj/", "proj/p.txt=plan"} + sub
                                    << whole;
    QTest::newRow("a renamed file, as watched")
        << fileRenamed << nothing << top + QStringList{"proj/", "proj/p.txt=plan"} + sub << watched;
    QTest::newRow("a file moved out")
        << Change([](SyncClient &c) { return c.remote->move("proj/plan.txt", ""); }) << nothing
        << top + QStringList{"plan.txt=plan", "proj/"} + sub << whole;
    QTest::newRow("a file moved in")
        << Change([](SyncClient &c) { return c.remote->move("top.txt", "proj"); }) << nothing
        << QStringList{"proj/", "proj/top.txt=top", "proj/plan.txt=plan"} + sub << whole;
    QTest::newRow("the folder moved elsewhere")
        << Change([](SyncClient &c) { return c.remote->createFolder("dest") && c.remote->move("proj", "dest"); })
        << nothing
        << top + QStringList{"dest/", "dest/proj/", "dest/proj/plan.txt=plan", "dest/proj/sub/",
                             "dest/proj/sub/deep.txt=deep"}
        << whole;
    QTest::newRow("a deleted file edited here meanwhile: the edit goes up as a new file")
        << Change([](SyncClient &c) { return c.remote->remove("proj/plan.txt"); }) << fileEdited
        << top + QStringList{"proj/", "proj/plan.txt=plan edited"} + sub << whole;
    QTest::newRow("a renamed file edited here meanwhile: the edit goes with it")
        << fileRenamed << fileEdited << top + QStringList{"proj/", "proj/p.txt=plan edited"} + sub << whole;
}

// Promise: a folder deleted because a rule leaves it out — synced again (the other sync
// folder's hidden folder removed), it converges as if it had never been left out: what the
// server deleted, renamed or moved in it meanwhile comes down, an edit made here meanwhile is
// kept as the conflict rules decide, and a folder the server deleted meanwhile goes up as new
// with what it holds. Nothing of it goes to the recycle bin, the runs that follow finish, and
// downloads go on, after a restart too. Before, those changes never came (the page said
// 同步已完成 while the sides differed), and a folder deleted on the server failed every run at
// its lookup ("文件夹不存在或已被删除"), so that nothing was downloaded any more.
void TestSyncLeftOut::folderSyncedAgainConverges()
{
    QFETCH(Change, colleague);
    QFETCH(Change, here);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, watched);
    SyncClient client;
    QVERIFY(client.open(_server));
    QVERIFY(syncBase(client));
    QVERIFY(copyOwnHiddenFolderInto(client, "proj"));
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(failureRows(client), QStringList{"\\proj|" + FileSyncLog::syncedFolderBecameOtherSyncFolderNote()});

    QVERIFY(colleague(client));
    QVERIFY(here(client));
    const QStringList binned = client.account.recycleBin(_server);
    QVERIFY(client.driver->syncOnce());

    QVERIFY(QDir(client.folder->localPath("proj/.vek")).removeRecursively());
    // The walk that follows a folder gone up as new comes at once, and the next cycle waits for it.
    QVERIFY(syncOnce(client, watched));
    QVERIFY(syncOnce(client, watched));
    const QStringList state = gTestTreeState(expected);
    QCOMPARE(client.folder->localState(), state);
    QCOMPARE(client.remote->remoteState(), state);
    QCOMPARE(client.folder->snapshotState(), state);
    QCOMPARE(client.account.recycleBin(_server), binned);
    QCOMPARE(failureRows(client), QStringList());
    QCOMPARE(client.driver->reports().constLast().text, QStringLiteral("同步已完成"));

    // Downloads go on, with this client and with a client started anew.
    QVERIFY(client.remote->create("later.txt", "later"));
    QVERIFY(client.driver->syncOnce());
    QVERIFY(QFileInfo::exists(client.folder->localPath("later.txt")));
    client.driver = std::make_unique<SyncRunDriver>(*client.folder);
    QVERIFY(client.remote->create("later2.txt", "later"));
    QVERIFY(client.driver->syncOnce());
    const QStringList later = gTestTreeState(expected + QStringList{"later.txt=later", "later2.txt=later"});
    QCOMPARE(client.folder->localState(), later);
    QCOMPARE(client.remote->remoteState(), later);
    QCOMPARE(client.driver->reports().constLast().text, QStringLiteral("同步已完成"));
}

void TestSyncLeftOut::leftOutFolderRenamedOrMovedIsKept_data()
{
    // What the user does here with "proj", left out or (control) synced.
    QTest::addColumn<bool>("leftOut");
    QTest::addColumn<Change>("here");
    QTest::addColumn<QString>("at"); // where "proj" is then
    // What the colleague does on the server meanwhile.
    QTest::addColumn<Change>("colleague");
    // The walks that follow: the whole folder, or as watched.
    QTest::addColumn<QStringList>("watched");

    const Change renamed = [](SyncClient &c) { return c.folder->local().rename("proj", "proj2"); };
    const Change moved = [](SyncClient &c) { return c.folder->local().move("proj", "dest"); };
    const Change nothing = [](SyncClient &) { return true; };
    const Change newFile = [](SyncClient &c) { return c.remote->create("proj/new.txt", "new"); };
    QTest::newRow("renamed") << true << renamed << "proj2" << nothing << QStringList();
    QTest::newRow("renamed, as watched") << true << renamed << "proj2" << nothing << QStringList{"\\proj2"};
    QTest::newRow("moved into a synced folder") << true << moved << "dest/proj" << nothing << QStringList();
    QTest::newRow("moved into a synced folder, as watched")
        << true << moved << "dest/proj" << nothing << QStringList{"\\dest\\proj", "\\proj"};
    QTest::newRow("renamed, a file added on the server meanwhile")
        << true << renamed << "proj2" << newFile << QStringList();
    QTest::newRow("a synced folder renamed (control)") << false << renamed << "proj2" << nothing << QStringList();
    QTest::newRow("a synced folder renamed, as watched (control)")
        << false << renamed << "proj2" << nothing << QStringList{"\\proj2"};
}

// Promise: a folder deleted because a rule leaves it out — one renamed or moved here while it
// is left out is deleted on neither side: the server keeps "proj" as it was, with what it holds
// and what the colleague adds meanwhile (nothing of which comes into the left-out folder), and
// the row names the folder where it is now. Synced again, the rename or move goes up as for any
// synced folder. Before, the server's "proj" and its synced files went to the recycle bin.
void TestSyncLeftOut::leftOutFolderRenamedOrMovedIsKept()
{
    QFETCH(bool, leftOut);
    QFETCH(Change, here);
    QFETCH(QString, at);
    QFETCH(Change, colleague);
    QFETCH(QStringList, watched);
    SyncClient client;
    QVERIFY(client.open(_server));
    QVERIFY(syncBase(client, {"dest/"}));
    if (leftOut) {
        QVERIFY(copyOwnHiddenFolderInto(client, "proj"));
        QVERIFY(client.driver->syncOnce());
    }
    QVERIFY(here(client));
    QVERIFY(colleague(client));
    const QStringList onServer = client.remote->remoteState();
    const QStringList madeHere = client.folder->localState();
    const QString atItemPath = "\\" + QString(at).replace('/', '\\');
    for (int run = 1; run <= 2; ++run) {
        QVERIFY(syncOnce(client, watched));
        QCOMPARE(client.account.recycleBin(_server), QStringList());
        QCOMPARE(client.folder->localState(), madeHere);
        if (leftOut) {
            QCOMPARE(client.remote->remoteState(), onServer);
            const QString row = atItemPath + "|" + FileSyncLog::syncedFolderBecameOtherSyncFolderNote();
            QCOMPARE(failureRows(client), QStringList{row});
            QCOMPARE(missingFrom(client.folder->snapshotState(), gTestTreeState(kBase)), QStringList());
        } else {
            QCOMPARE(client.remote->remoteState(), madeHere);
            QCOMPARE(failureRows(client), QStringList());
        }
    }

    // Synced again: the rename or move goes up, and the colleague's changes come down.
    QVERIFY(QDir(client.folder->localPath(at + "/.vek")).removeRecursively() || !leftOut);
    QVERIFY(client.driver->syncOnce());
    QVERIFY(client.driver->syncOnce());
    const QStringList local = client.folder->localState();
    QCOMPARE(local.filter(QRegularExpression("^. \\\\proj(\\\\| |$)")), QStringList());
    QCOMPARE(missingFrom(local, gTestTreeState({at + "/plan.txt=plan", at + "/sub/deep.txt=deep"})), QStringList());
    QCOMPARE(client.remote->remoteState(), local);
    QCOMPARE(client.folder->snapshotState(), local);
    QCOMPARE(client.account.recycleBin(_server), QStringList());
    QCOMPARE(failureRows(client), QStringList());
}

void TestSyncLeftOut::leftOutFolderGoneFromHereHasARow_data()
{
    // What the user does here with the left-out "proj": "deleted", "moved out" of the sync folder,
    // or "synced again" (the other sync folder's hidden folder removed).
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("restart"); // the client starts anew before the next run
    QTest::addColumn<QStringList>("watched"); // the walks that follow: the whole folder, or as watched
    // The folder moved out comes back afterwards: "as it was", or "without its hidden folder".
    QTest::addColumn<QString>("back");

    const QStringList whole;
    QTest::newRow("deleted") << "deleted" << false << whole << "";
    QTest::newRow("deleted, as watched") << "deleted" << false << QStringList{"\\proj"} << "";
    QTest::newRow("deleted, restarted") << "deleted" << true << whole << "";
    QTest::newRow("moved out, then back") << "moved out" << false << whole << "as it was";
    QTest::newRow("moved out, restarted, then back") << "moved out" << true << whole << "as it was";
    QTest::newRow("moved out, then back without its hidden folder")
        << "moved out" << false << whole << "without its hidden folder";
    QTest::newRow("synced again (control)") << "synced again" << false << whole << "";
}

// Promise: a folder deleted because a rule leaves it out — one the user deletes here (or moves
// out of the sync folder) while it is left out stays on the server as it was, and one row says
// that it is deleted here, no longer synced, and kept on the server, through 立即同步 and a
// restart; the page says 部分文件同步失败 beside it. Back here, it is left out again with its
// row as before, or, without the other sync folder's hidden folder, synced again with no row. Before, its row went and nothing said why the
// server's folder never came back; the page said 同步已完成.
void TestSyncLeftOut::leftOutFolderGoneFromHereHasARow()
{
    QFETCH(QString, then);
    QFETCH(bool, restart);
    QFETCH(QStringList, watched);
    QFETCH(QString, back);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    SyncClient client;
    QVERIFY(client.open(_server));
    QVERIFY(syncBase(client));
    QVERIFY(copyOwnHiddenFolderInto(client, "proj"));
    QVERIFY(client.driver->syncOnce());
    const QStringList leftOutRow{"\\proj|" + FileSyncLog::syncedFolderBecameOtherSyncFolderNote()};
    QCOMPARE(failureRows(client), leftOutRow);
    const QStringList base = gTestTreeState(kBase);

    const QString proj = client.folder->localPath("proj");
    if (then == "deleted")
        QVERIFY(QDir(proj).removeRecursively());
    else if (then == "moved out")
        QVERIFY(QDir().rename(proj, outside.filePath("proj")));
    else
        QVERIFY(QDir(proj + "/.vek").removeRecursively());
    if (restart)
        client.driver = std::make_unique<SyncRunDriver>(*client.folder);
    const bool gone = then != "synced again";
    const QStringList rows =
        gone ? QStringList{"\\proj|" + FileSyncLog::leftOutFolderDeletedHereNote()} : QStringList();
    for (int run = 1; run <= 2; ++run) {
        QVERIFY2(syncOnce(client, watched), qPrintable(QString::number(run)));
        QCOMPARE(client.remote->remoteState(), base);
        QCOMPARE(client.account.recycleBin(_server), QStringList());
        QCOMPARE(failureRows(client), rows);
        QCOMPARE(client.driver->reports().constLast().text, gone ? kFinishedWithFailures : QStringLiteral("同步已完成"));
    }
    if (!gone)
        QCOMPARE(client.folder->localState(), base);
    if (back.isEmpty())
        return;

    if (back == "without its hidden folder")
        QVERIFY(QDir(outside.filePath("proj/.vek")).removeRecursively());
    QVERIFY(QDir().rename(outside.filePath("proj"), proj));
    QVERIFY(client.driver->syncOnce());
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(failureRows(client), back == "as it was" ? leftOutRow : QStringList());
    QCOMPARE(client.remote->remoteState(), base);
    QCOMPARE(client.account.recycleBin(_server), QStringList());
    if (back != "as it was")
        QCOMPARE(client.folder->localState(), base);
}

QTEST_GUILESS_MAIN(TestSyncLeftOut)
#include "tst_syncleftout.moc"

// Which server entry an item on disk is, when the client finds it with an id it has never seen:
// a synced item whose id is found at another place moved there, and what stands at its old
// place now is new; a synced item whose id is found nowhere is the item of the same kind at its
// place (a folder restored from a copy, rewritten by a program, or made again). Each case is
// made while the client is stopped; a client process per run, against the devserver.

#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "DirWalker.h"
#include "DyingChildProcess.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "ServerFolderModifier.h"
#include "SyncAccount.h"
#include "SyncFolderFixture.h"
#include "SyncRunDriver.h"
#include "AppPaths.h"
#include "UserDatabase.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs one client process (the sync driver: one whole cycle) on the folder; false when it did
// not finish its cycle. Its output goes to the log.
bool runClient(const DevServerProcess &server, const SyncAccount &account, const QString &syncDir,
               const QString &logPath)
{
    DyingChildProcess driver;
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.setStandardOutputFile(logPath, QIODevice::Append);
    driver.start(QCoreApplication::applicationDirPath() + "/sync_driver",
                 {server.host(), syncDir, account.username, account.userId, account.syncDiskId});
    return driver.waitForStarted() && driver.waitForFinished(180000) && driver.exitStatus() == QProcess::NormalExit
        && driver.exitCode() == 0;
}

// What the user does while the client is stopped: a shell script run in the sync folder, which
// is $SYNC; $ELSEWHERE is a folder beside it. Files it writes are dated an hour back
// ("settle FILE..."), so that the walk takes them as settled.
bool runScript(const QString &script, const QString &syncDir, const QString &elsewhere)
{
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SYNC", syncDir);
    environment.insert("ELSEWHERE", elsewhere);
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(syncDir);
    shell.setProcessChannelMode(QProcess::ForwardedChannels);
    shell.start("sh", {"-euc", "settle() { touch -d '1 hour ago' \"$@\"; }\n" + script});
    return shell.waitForFinished() && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// The snapshot rows of the client's folder; the database is closed again, as the client processes
// use it.
QStringList snapshotState(const QString &syncDir)
{
    const QString databasePath = gAppHiddenDirOf(syncDir) + "/vek.db";
    const QStringList state = gTestSnapshotState(databasePath);
    UserDatabase::closeFile(databasePath);
    return state;
}

// The server's version of each file, its content and its id, by tree path ("docs/plan.txt").
struct ServerItems
{
    QHash<QString, QString> ids;
    QHash<QString, int> versions;
    QHash<QString, QString> checksums;
};

ServerItems serverItems(ServerFolderModifier &remote)
{
    ServerItems found;
    for (const QVariant &value : remote.items()) {
        const QVariantMap item = value.toMap();
        const QString path = item.value("path").toString();
        found.ids.insert(path, item.value("remote_id").toString());
        if (!item.value("is_dir").toBool()) {
            found.versions.insert(path, item.value("version").toInt());
            found.checksums.insert(path, item.value("md5").toString());
        }
    }
    return found;
}

// Puts every entry of the account's recycle bin back where it lay; false when one could not be.
// The server's entries after a run: each of sameItems ("from>to") kept its entry, one version
// further where it went up; every other item, but those passed over, has an entry of its own,
// at version 1 where it went up; and only the uploaded files went up (uploadedOnServer: their
// names as the server counted them).
void verifyEntries(const ServerItems &before, const ServerItems &after, const QStringList &sameItems,
                   const QStringList &passedOver, const QStringList &uploaded, const QStringList &uploadedOnServer)
{
    QSet<QString> sameAfter;
    for (const QString &same : sameItems) {
        const QString from = same.section('>', 0, 0);
        const QString to = same.section('>', 1);
        sameAfter.insert(to);
        QCOMPARE(after.ids.value(to), before.ids.value(from));
        if (before.versions.contains(from))
            QCOMPARE(after.versions.value(to), before.versions.value(from) + (uploaded.contains(to) ? 1 : 0));
    }
    const QList<QString> idsBefore = before.ids.values();
    for (auto item = after.ids.cbegin(); item != after.ids.cend(); ++item) {
        if (sameAfter.contains(item.key()) || passedOver.contains(item.key()))
            continue;
        QVERIFY2(!idsBefore.contains(item.value()), qPrintable(item.key() + " took the entry of another item"));
        if (after.versions.contains(item.key())) {
            QCOMPARE(after.versions.value(item.key()), 1);
            QVERIFY2(uploaded.contains(item.key()), qPrintable(item.key()));
        }
    }
    QStringList uploadedNamesExpected;
    for (const QString &path : uploaded)
        uploadedNamesExpected << path.section('/', -1);
    uploadedNamesExpected.sort();
    QCOMPARE(uploadedOnServer, uploadedNamesExpected);
}

bool restoreRecycleBin(DevServerProcess &server, const SyncAccount &account)
{
    const QString password = QString::fromLatin1(DemoAccounts::Password);
    const QString bin = QStringLiteral("/pda/%1/recycle/%2").arg(account.userId, account.syncDiskId);
    const QVariantMap listed = server.signedJson("GET", bin, {}, account.username, password, account.companyId);
    for (const QVariant &value : listed.value("recycle_bin_datas").toList()) {
        const QString id = value.toMap().value("id").toString();
        const QVariantMap restored =
            server.signedJson("PUT", bin + '/' + id, {}, account.username, password, account.companyId);
        if (!restored.contains("recover_path"))
            return false;
    }
    return true;
}

// The base tree and the user's own changes, made while the client is stopped, as the walk
// sees them (files whose server versions are 2, as in kFiles).
bool makeBase(ServerFolderModifier &remote, const QStringList &base)
{
    for (const QString &entry : base) {
        const QString path = entry.section('=', 0, 0);
        const QByteArray content = entry.section('=', 1).toUtf8();
        if (!(entry.endsWith('/') ? remote.createFolder(path.chopped(1))
                                  : remote.create(path, "first " + content) && remote.write(path, content)))
            return false;
    }
    return true;
}

// What another client changes on the server: "rename <path> <new name>", "move <path> <folder>",
// "write <path> <content>".
bool changeOnServer(ServerFolderModifier &remote, const QStringList &changes)
{
    for (const QString &change : changes) {
        const QStringList words = change.split(' ');
        if (words.size() != 3)
            return false;
        const QString &path = words.at(1);
        const QString &what = words.at(2);
        const bool done = words.at(0) == "rename" ? remote.rename(path, what)
            : words.at(0) == "move"               ? remote.move(path, what)
            : words.at(0) == "write"              ? remote.write(path, what.toUtf8())
                                                  : false;
        if (!done)
            return false;
    }
    return true;
}

// The names of the files whose content went up (a new version, or a new file), as their
// upload questions named them, each once.
QStringList uploadedNames(DevServerProcess &server)
{
    QSet<QString> names;
    for (const QString &query : server.requestQueries("GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks")) {
        for (const QString &field : query.split('&')) {
            if (field.startsWith("file_name="))
                names.insert(field.mid(10));
        }
    }
    QStringList sorted = names.values();
    sorted.sort();
    return sorted;
}

// The base trees: files whose server versions are 2 ("name=content"; version 1 held other
// content), and folders ("name/").
const QStringList kFiles{"a.txt=alpha", "b.txt=bravo"};
const QStringList kFolderWithFiles{"docs/", "docs/plan.txt=plan", "docs/sub/", "docs/sub/deep.txt=deep"};
const QStringList kWithoutSuffix{"README=read me", "docs/", "docs/NOTES=notes"};
const QStringList kBase = kFiles + kFolderWithFiles;

// kFolderWithFiles after "mv docs docs.old", and its items ("before>after").
const QStringList kFolderRenamedAway{"docs.old/", "docs.old/plan.txt=plan", "docs.old/sub/",
                                     "docs.old/sub/deep.txt=deep"};
const QStringList kFolderRenamedAwayItems{"docs>docs.old", "docs/plan.txt>docs.old/plan.txt", "docs/sub>docs.old/sub",
                                          "docs/sub/deep.txt>docs.old/sub/deep.txt"};

const char kRestoredFromACopy[] = "cp -a \"$SYNC\" \"$ELSEWHERE/copy\"\n"
                                  "cd / && rm -rf \"$SYNC\" && cp -a \"$ELSEWHERE/copy\" \"$SYNC\" && cd \"$SYNC\"\n";

// Every item of the tree, "before>after" of each (tree paths, no "/" at a folder's end).
QStringList unmoved(const QStringList &entries)
{
    QStringList items;
    for (QString entry : entries) {
        entry = entry.section('=', 0, 0);
        if (entry.endsWith('/'))
            entry.chop(1);
        items << entry + '>' + entry;
    }
    return items;
}

QStringList without(QStringList items, const QStringList &left)
{
    for (const QString &item : left)
        items.removeAll(item);
    return items;
}

// What one walk of the folder reports, one sorted line per item: "added \x", "renamed \new<-\old", ...
// wholeFolder: false for a walk of the folders holding items marked unsynced, as the folder
// watcher's changes start it.
QStringList walkedLines(const QString &syncDir, bool wholeFolder)
{
    WalkResult walked;
    DirWalker walker(syncDir);
    walker.setFullWalk(wholeFolder);
    QObject::connect(&walker, &DirWalker::dirWalked, &walker, [&walked](const WalkResult &result) { walked = result; },
                     Qt::DirectConnection);
    walker.start();
    walker.wait();
    QStringList lines;
    const auto list = [&lines](const char *kind, const FSNodeMap &nodes, bool withOld) {
        for (const FSNode &node : nodes)
            lines << QString::fromLatin1(kind) + ' ' + node.item_path + (withOld ? "<-" + node.old_item_path : QString());
    };
    list("added", walked.added, false);
    list("modified", walked.modified, false);
    list("removed", walked.removed, false);
    list("renamed", walked.renamed, true);
    list("moved", walked.moved, true);
    lines.sort();
    return lines;
}

} // namespace

class TestSyncIdentity : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void itemWhoseIdIsFoundNowhereIsTheOneAtItsPlace_data();
    void itemWhoseIdIsFoundNowhereIsTheOneAtItsPlace();
    void itemWhoseIdIsFoundElsewhereMovedThere_data();
    void itemWhoseIdIsFoundElsewhereMovedThere();
    void itemTheServerMovedIsNotTheOneAtItsPlace_data();
    void itemTheServerMovedIsNotTheOneAtItsPlace();

private:
    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
};

void TestSyncIdentity::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    // For the clients that run in this process.
    gAppSetServerHost(_server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestSyncIdentity::cleanup()
{
    _server.printLogTailIfTestFailed();
}

void TestSyncIdentity::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

void TestSyncIdentity::itemWhoseIdIsFoundNowhereIsTheOneAtItsPlace_data()
{
    // The synced tree; what the user does while the client is stopped; what every side holds
    // after; the server's recycle bin ("<folder>|<name>"); the items that are still the server
    // entries they were ("before>after"; every other item is a new entry); the files whose
    // content goes up (a new version of the same entry, or a new file). Every other file keeps
    // its version.
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("bin");
    QTest::addColumn<QStringList>("sameItems");
    QTest::addColumn<QStringList>("uploaded");

    // The same item at its place, whatever its inode.
    QTest::newRow("sync folder restored from a copy: files only")
        << kFiles << kRestoredFromACopy << kFiles << QStringList() << unmoved(kFiles) << QStringList();
    QTest::newRow("sync folder restored from a copy: a folder with files")
        << kBase << kRestoredFromACopy << kBase << QStringList() << unmoved(kBase) << QStringList();
    QTest::newRow("sync folder restored from a copy: files without a suffix")
        << kWithoutSuffix << kRestoredFromACopy << kWithoutSuffix << QStringList() << unmoved(kWithoutSuffix)
        << QStringList();
    QTest::newRow("sync folder restored from a copy, one file edited in it")
        << kBase << QString(kRestoredFromACopy) + "printf 'plan, edited' > docs/plan.txt; settle docs/plan.txt"
        << (without(kBase, {"docs/plan.txt=plan"}) << "docs/plan.txt=plan, edited") << QStringList() << unmoved(kBase)
        << QStringList{"docs/plan.txt"};
    QTest::newRow("folder rewritten by a program")
        << kBase
        << "mkdir docs.new docs.new/sub\n"
           "printf 'plan, rewritten' > docs.new/plan.txt; printf deep > docs.new/sub/deep.txt\n"
           "settle docs.new/plan.txt docs.new/sub/deep.txt\n"
           "rm -rf docs && mv docs.new docs"
        << (without(kBase, {"docs/plan.txt=plan"}) << "docs/plan.txt=plan, rewritten") << QStringList()
        << unmoved(kBase) << QStringList{"docs/plan.txt"};
    QTest::newRow("file replaced by a copy of itself")
        << kBase << "cp a.txt a.txt.copy && settle a.txt.copy && mv a.txt.copy a.txt" << kBase << QStringList()
        << unmoved(kBase) << QStringList();
    QTest::newRow("folder deleted and made again with the same files")
        << kBase
        << "rm -rf docs && mkdir -p docs/sub && printf plan > docs/plan.txt && printf deep > docs/sub/deep.txt\n"
           "settle docs/plan.txt docs/sub/deep.txt"
        << kBase << QStringList() << unmoved(kBase) << QStringList();
    QTest::newRow("file deleted and another made at its name")
        << kBase << "rm a.txt && printf other > a.txt && settle a.txt"
        << (without(kBase, {"a.txt=alpha"}) << "a.txt=other") << QStringList() << unmoved(kBase)
        << QStringList{"a.txt"};
    // Controls: the same inodes; a delete with nothing made in its place.
    QTest::newRow("control: sync folder moved away and back")
        << kBase << "cd / && mv \"$SYNC\" \"$ELSEWHERE/moved\" && mv \"$ELSEWHERE/moved\" \"$SYNC\"" << kBase
        << QStringList() << unmoved(kBase) << QStringList();
    QTest::newRow("control: file deleted")
        << kBase << "rm a.txt" << without(kBase, {"a.txt=alpha"}) << QStringList{"/|a.txt"}
        << without(unmoved(kBase), {"a.txt>a.txt"}) << QStringList();
    QTest::newRow("control: folder deleted")
        << kBase << "rm -rf docs" << kFiles << QStringList{"/|docs"} << unmoved(kFiles) << QStringList();

    // The old id found elsewhere: the item moved there, and what stands at its old place is new.
    QTest::newRow("folder renamed away, a new folder made at its name")
        << kBase << "mv docs docs.old && mkdir docs && printf plan > docs/plan.txt && settle docs/plan.txt"
        << (kFiles + kFolderRenamedAway + QStringList{"docs/", "docs/plan.txt=plan"}) << QStringList()
        << (unmoved(kFiles) + kFolderRenamedAwayItems) << QStringList{"docs/plan.txt"};
    QTest::newRow("file renamed away, a new file made at its name")
        << kBase << "mv a.txt a.txt.1 && printf new > a.txt && settle a.txt"
        << (without(kBase, {"a.txt=alpha"}) << "a.txt.1=alpha" << "a.txt=new")
        << QStringList() << (without(unmoved(kBase), {"a.txt>a.txt"}) << "a.txt>a.txt.1") << QStringList{"a.txt"};
    QTest::newRow("control: folder renamed away")
        << kBase << "mv docs docs.old" << (kFiles + kFolderRenamedAway) << QStringList()
        << (unmoved(kFiles) + kFolderRenamedAwayItems) << QStringList();
    QTest::newRow("control: file renamed away")
        << kBase << "mv a.txt a.txt.1" << (without(kBase, {"a.txt=alpha"}) << "a.txt.1=alpha") << QStringList()
        << (without(unmoved(kBase), {"a.txt>a.txt"}) << "a.txt>a.txt.1") << QStringList();
    // Of another kind: not the same item.
    QTest::newRow("file deleted and a folder made at its name")
        << kBase << "rm a.txt && mkdir a.txt" << (without(kBase, {"a.txt=alpha"}) << "a.txt/") << QStringList{"/|a.txt"}
        << without(unmoved(kBase), {"a.txt>a.txt"}) << QStringList();
}

// Promise: a restored or rewritten folder read as deletions — none is: the item at a synced
// item's place is that item unless the synced item's id turns up elsewhere. Its new id is
// recorded, only content that differs goes up (as a new version of the same server entry),
// nothing goes to the recycle bin for it, and the next run sends nothing.
void TestSyncIdentity::itemWhoseIdIsFoundNowhereIsTheOneAtItsPlace()
{
    QFETCH(QStringList, base);
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, bin);
    QFETCH(QStringList, sameItems);
    QFETCH(QStringList, uploaded);

    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    QVERIFY(makeBase(remote, base));
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    const QString logPath = dir.filePath("client.log");
    QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
    {
        SyncFolderFixture made(syncDir);
        QVERIFY(made.isValid());
    }
    QVERIFY(runClient(_server, account, syncDir, logPath));
    QCOMPARE(gTestLocalTreeState(syncDir), gTestTreeState(base));
    const ServerItems before = serverItems(remote);

    QVERIFY(runScript(script, syncDir, dir.filePath("elsewhere")));

    const QStringList expectedState = gTestTreeState(expected);
    QVERIFY(_server.resetRequestCounts());
    QVERIFY(runClient(_server, account, syncDir, logPath));
    QCOMPARE(remote.remoteState(), expectedState);
    QCOMPARE(gTestLocalTreeState(syncDir), expectedState);
    QCOMPARE(snapshotState(syncDir), expectedState);
    QCOMPARE(account.recycleBin(_server), bin);

    verifyEntries(before, serverItems(remote), sameItems, {}, uploaded, uploadedNames(_server));
    if (QTest::currentTestFailed())
        return;

    // Nothing is left to send: the next process sends no change and moves no content.
    QVERIFY(_server.resetRequestCounts());
    QVERIFY(runClient(_server, account, syncDir, logPath));
    QCOMPARE(remote.remoteState(), expectedState);
    QCOMPARE(gTestLocalTreeState(syncDir), expectedState);
    QCOMPARE(_server.requestCounts().keys().filter("/fcommon/"), QStringList());
    for (const QString &request : _server.requestQueries("PUT /pda/{uid}/sync"))
        QVERIFY2(request.contains("body.change_set=[]"), qPrintable(request));
    QCOMPARE(account.recycleBin(_server), bin);
}

void TestSyncIdentity::itemWhoseIdIsFoundElsewhereMovedThere_data()
{
    // What the user does to the synced tree a.txt, docs/c.txt (as in the table above), and what
    // the walk reports.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("watched"); // only the folders of the changed items are walked
    QTest::newRow("file renamed away, a new file made at its name")
        << "mv a.txt a.txt.1 && printf new > a.txt && settle a.txt"
        << QStringList{"added \\a.txt", "renamed \\a.txt.1<-\\a.txt"} << false;
    QTest::newRow("file moved into a new folder, a new file made at its name")
        << "mkdir new && mv a.txt new && printf new > a.txt && settle a.txt"
        << QStringList{"added \\a.txt", "added \\new"} << false;
    QTest::newRow("folder moved into a new folder, a new folder made at its name")
        << "mkdir new && mv docs new && mkdir docs" << QStringList{"added \\docs", "added \\new"} << false;
    QTest::newRow("folder moved into the new folder made at its name")
        << "mv docs docs.old && mkdir docs && mv docs.old docs/docs" << QStringList{"added \\docs"} << false;
    // Found nowhere else: the same items.
    QTest::newRow("file deleted and another made at its name")
        << "rm a.txt && printf new > a.txt && settle a.txt" << QStringList{"modified \\a.txt"} << false;
    QTest::newRow("folder restored from a copy, a file edited in it")
        << "cp -a docs \"$ELSEWHERE/docs\" && rm -rf docs && cp -a \"$ELSEWHERE/docs\" docs\n"
           "printf edited > docs/c.txt && settle docs/c.txt"
        << QStringList{"modified \\docs\\c.txt"} << false;
    QTest::newRow("folder rewritten by a program while the client runs")
        << "mkdir docs.new && printf edited > docs.new/c.txt && settle docs.new/c.txt && rm -rf docs && mv docs.new docs"
        << QStringList{"modified \\docs\\c.txt"} << true;
}

// The walk's side of it for what the table above cannot show alone: an item whose id is found
// at another place moved there (into a new folder too), and what stands at its old place is new.
void TestSyncIdentity::itemWhoseIdIsFoundElsewhereMovedThere()
{
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    QFETCH(bool, watched);
    SyncFolderFixture sync;
    QVERIFY(sync.local().create("a.txt", "alpha") && sync.local().create("docs/c.txt", "charlie"));
    QVERIFY(sync.markAllSynced());
    QTemporaryDir elsewhere;
    QVERIFY(runScript(script, sync.syncDir(), elsewhere.path()));
    if (watched)
        QVERIFY(UserDatabase(sync.databasePath()).updateUnsyncedItem("\\docs", 0, 0));
    QCOMPARE(walkedLines(sync.syncDir(), !watched), expected);
}

void TestSyncIdentity::itemTheServerMovedIsNotTheOneAtItsPlace_data()
{
    // What another client does on the server, and what the user does here, while this client
    // is stopped; what every side holds after; the server's recycle bin; the items that are
    // still the server entries they were ("before>after"; every other item is a new entry);
    // the colleague's items as the colleague left them, which hold the same entries, content and
    // versions once the bin is put back; the files whose content goes up; the items the folder
    // watcher's change handler records, where the client runs while the user acts (its walk
    // covers only their folders; none: a client process that walks the whole folder).
    QTest::addColumn<QStringList>("there");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("bin");
    QTest::addColumn<QStringList>("sameItems");
    QTest::addColumn<QStringList>("colleagueItems");
    QTest::addColumn<QStringList>("uploaded");
    QTest::addColumn<QStringList>("recorded");

    const QStringList base = kFiles + QStringList{"docs/", "docs/plan.txt=plan", "box/"};
    const QStringList others = kFiles + QStringList{"box/"};
    const QString folderMadeAgain = "rm -rf docs && mkdir docs && printf mine > docs/plan.txt && settle docs/plan.txt";
    const QStringList withFolderMadeAgain = others + QStringList{"docs/", "docs/plan.txt=mine"};
    const QString fileMadeAgain = "rm a.txt && printf mine > a.txt && settle a.txt";
    const QStringList withFileMadeAgain = without(base, {"a.txt=alpha"}) << "a.txt=mine";

    // The server moved the item: at its new place it is the colleague's; what stands here at its
    // old place is new. The user deleted the one synced here: the delete rules take it, or keep
    // it with the content this client has not seen.
    QTest::newRow("folder renamed there, made again here with a file of a synced name")
        << QStringList{"rename docs docs2"} << folderMadeAgain << withFolderMadeAgain << QStringList{"/|docs2"}
        << unmoved(others) << QStringList{"docs2", "docs2/plan.txt"} << QStringList{"docs/plan.txt"} << QStringList();
    QTest::newRow("folder moved there, made again here with a file of a synced name")
        << QStringList{"move docs box"} << folderMadeAgain << withFolderMadeAgain << QStringList{"/box|docs"}
        << unmoved(others) << QStringList{"box/docs", "box/docs/plan.txt"} << QStringList{"docs/plan.txt"}
        << QStringList();
    QTest::newRow("folder renamed and its file edited there, made again here")
        << QStringList{"rename docs docs2", "write docs2/plan.txt edited"} << folderMadeAgain
        << (withFolderMadeAgain + QStringList{"docs2/", "docs2/plan.txt=edited"}) << QStringList() << unmoved(others)
        << QStringList{"docs2", "docs2/plan.txt"} << QStringList{"docs/plan.txt"} << QStringList();
    QTest::newRow("folder moved and its file edited there, made again here")
        << QStringList{"move docs box", "write box/docs/plan.txt edited"} << folderMadeAgain
        << (withFolderMadeAgain + QStringList{"box/docs/", "box/docs/plan.txt=edited"}) << QStringList()
        << unmoved(others) << QStringList{"box/docs", "box/docs/plan.txt"} << QStringList{"docs/plan.txt"}
        << QStringList();
    QTest::newRow("folder renamed there, restored from a copy here")
        << QStringList{"rename docs docs2"}
        << "cp -a docs \"$ELSEWHERE/docs\" && rm -rf docs && cp -a \"$ELSEWHERE/docs\" docs && settle docs/plan.txt"
        << base
        << QStringList{"/|docs2"} << unmoved(others) << QStringList{"docs2", "docs2/plan.txt"}
        << QStringList{"docs/plan.txt"} << QStringList();
    QTest::newRow("file renamed there, made again here")
        << QStringList{"rename a.txt z.txt"} << fileMadeAgain << withFileMadeAgain << QStringList{"/|z.txt"}
        << without(unmoved(base), {"a.txt>a.txt"}) << QStringList{"z.txt"} << QStringList{"a.txt"}
        << QStringList();
    QTest::newRow("file renamed and edited there, made again here")
        << QStringList{"rename a.txt z.txt", "write z.txt edited"} << fileMadeAgain
        << (withFileMadeAgain + QStringList{"z.txt=edited"}) << QStringList() << without(unmoved(base), {"a.txt>a.txt"})
        << QStringList{"z.txt"} << QStringList{"a.txt"} << QStringList();
    QTest::newRow("file renamed there, replaced here by a copy of itself")
        << QStringList{"rename a.txt z.txt"} << "cp a.txt a.txt.copy && settle a.txt.copy && mv a.txt.copy a.txt"
        << base << QStringList{"/|z.txt"} << without(unmoved(base), {"a.txt>a.txt"}) << QStringList{"z.txt"}
        << QStringList{"a.txt"} << QStringList();
    // Controls: nothing moved there, or another item: the item at its place is the synced one.
    QTest::newRow("control: folder made again here, nothing changed there")
        << QStringList() << folderMadeAgain << withFolderMadeAgain << QStringList() << unmoved(base) << QStringList()
        << QStringList{"docs/plan.txt"} << QStringList();
    QTest::newRow("control: folder made again here, another item renamed there")
        << QStringList{"rename b.txt c.txt"} << folderMadeAgain
        << (without(withFolderMadeAgain, {"b.txt=bravo"}) << "c.txt=bravo") << QStringList()
        << (without(unmoved(base), {"b.txt>b.txt"}) << "b.txt>c.txt") << QStringList() << QStringList{"docs/plan.txt"}
        << QStringList();
    QTest::newRow("control: file made again here, nothing changed there")
        << QStringList() << fileMadeAgain << withFileMadeAgain << QStringList() << unmoved(base) << QStringList()
        << QStringList{"a.txt"} << QStringList();

    // The same while the client runs: the walk of the folders the folder watcher saw changed.
    const QStringList folderRecorded{"\\docs", "\\docs\\plan.txt"};
    QTest::newRow("client running: folder renamed there, made again here with a file of a synced name")
        << QStringList{"rename docs docs2"} << folderMadeAgain << withFolderMadeAgain << QStringList{"/|docs2"}
        << unmoved(others) << QStringList{"docs2", "docs2/plan.txt"} << QStringList{"docs/plan.txt"} << folderRecorded;
    QTest::newRow("client running: file renamed there, made again here")
        << QStringList{"rename a.txt z.txt"} << fileMadeAgain << withFileMadeAgain << QStringList{"/|z.txt"}
        << without(unmoved(base), {"a.txt>a.txt"}) << QStringList{"z.txt"} << QStringList{"a.txt"}
        << QStringList{"\\a.txt"};
    QTest::newRow("control: client running, folder made again here, nothing changed there")
        << QStringList() << folderMadeAgain << withFolderMadeAgain << QStringList() << unmoved(base) << QStringList()
        << QStringList{"docs/plan.txt"} << folderRecorded;
}

// An item the server moved or renamed since the last sync is that item at its new place: what
// the user made at its old place meanwhile is new and goes up there, and the colleague's item
// keeps its own content and versions (here the user's delete of it takes it to the bin).
void TestSyncIdentity::itemTheServerMovedIsNotTheOneAtItsPlace()
{
    QFETCH(QStringList, there);
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, bin);
    QFETCH(QStringList, sameItems);
    QFETCH(QStringList, colleagueItems);
    QFETCH(QStringList, uploaded);
    QFETCH(QStringList, recorded);

    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    QVERIFY(makeBase(remote, kFiles + QStringList{"docs/", "docs/plan.txt=plan", "box/"}));
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    const QString logPath = dir.filePath("client.log");
    QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
    {
        SyncFolderFixture made(syncDir);
        QVERIFY(made.isValid());
    }
    QVERIFY(runClient(_server, account, syncDir, logPath));
    const ServerItems before = serverItems(remote);

    QVERIFY(changeOnServer(remote, there));
    const ServerItems colleagues = serverItems(remote);
    QVERIFY(runScript(script, syncDir, dir.filePath("elsewhere")));

    const QStringList expectedState = gTestTreeState(expected);
    QVERIFY(_server.resetRequestCounts());
    if (recorded.isEmpty()) {
        QVERIFY(runClient(_server, account, syncDir, logPath));
    } else {
        // As the login's change handler records what the folder watcher reported.
        QList<QVariantList> items;
        for (const QString &itemPath : qAsConst(recorded))
            items << QVariantList{itemPath, quint32(QDateTime::currentSecsSinceEpoch()), 1};
        const QString databasePath = gAppHiddenDirOf(syncDir) + "/vek.db";
        {
            SyncFolderFixture folder(syncDir);
            account.signIn(folder);
            QVERIFY(UserDatabase(folder.databasePath()).updateUnsyncedItems(items));
            SyncRunDriver client(folder);
            client.engine().setFilterChanged(false);
            QVERIFY(client.syncOnceAsWatched());
        }
        UserDatabase::closeFile(databasePath);
    }
    QCOMPARE(remote.remoteState(), expectedState);
    QCOMPARE(gTestLocalTreeState(syncDir), expectedState);
    QCOMPARE(snapshotState(syncDir), expectedState);
    QCOMPARE(account.recycleBin(_server), bin);

    verifyEntries(before, serverItems(remote), sameItems, colleagueItems, uploaded, uploadedNames(_server));
    if (QTest::currentTestFailed())
        return;

    // Nothing is left to send.
    QVERIFY(_server.resetRequestCounts());
    QVERIFY(runClient(_server, account, syncDir, logPath));
    QCOMPARE(remote.remoteState(), expectedState);
    QCOMPARE(gTestLocalTreeState(syncDir), expectedState);
    QCOMPARE(_server.requestCounts().keys().filter("/fcommon/"), QStringList());
    for (const QString &request : _server.requestQueries("PUT /pda/{uid}/sync"))
        QVERIFY2(request.contains("body.change_set=[]"), qPrintable(request));

    // The colleague's items, the bin put back: the same entries, content and versions.
    QVERIFY(restoreRecycleBin(_server, account));
    const ServerItems restored = serverItems(remote);
    for (const QString &item : qAsConst(colleagueItems)) {
        QVERIFY2(restored.ids.contains(item), qPrintable(item));
        QCOMPARE(restored.ids.value(item), colleagues.ids.value(item));
        QCOMPARE(restored.versions.value(item), colleagues.versions.value(item));
        QCOMPARE(restored.checksums.value(item), colleagues.checksums.value(item));
    }
}

QTEST_GUILESS_MAIN(TestSyncIdentity)
#include "tst_syncidentity.moc"

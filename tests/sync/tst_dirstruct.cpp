// The folder structure lookup against the stand-in server: what it makes in the sync folder
// and records in the snapshot, which server names it refuses, and how a failed lookup ends.

#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "FSNode.h"
#include "GetDirStruct.h"
#include "HTTPRequestQueue.h"
#include "NetTestEnvironment.h"
#include "AppSettings.h"
#include "ServerFolderModifier.h"
#include "SyncFolderFixture.h"
#include "UserDatabase.h"

#include <QPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

// Each test builds content on a local server process, runs one GetDirStruct lookup on a folder id,
// and compares three views of the outcome: the snapshot table, the sync log table and the folders
// on disk. The server is started once, while the sync folder, the account and the request queue
// are made anew before each test and each data row. Reading goes straight to the SQLite file, past
// the client's own database class. Ids found there are turned back into server paths, so expected
// rows can be written as readable text. A fault set on the server must be cleared after the test,
// because the server outlives it.
class TestDirStruct : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase() { _server.stop(); }

    void newContentIsMadeAndRecorded();
    void unknownParentIsNotTakenForTheTop();
    void folderLimitsAreTheFileSystems();
    void traversalNamesAreRefused_data();
    void traversalNamesAreRefused();
    void failedLookupSaysSo_data();
    void failedLookupSaysSo();

private:
    // Runs one lookup; true when it finished.
    bool lookUp(const QString &folderId);
    // "d \F\sub =F/sub ^F": item path, then the server paths its rid and prid name ("^" alone
    // for no prid); files add " v1 2 todo" (version, size, still to download).
    QStringList snapshotRows();
    QStringList logRows();

    // Members are constructed in this order and destroyed in reverse, so the environment is in
    // place before the server object exists, and the two pointers below go before the server.
    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
    std::unique_ptr<SyncFolderFixture> _sync;
    std::unique_ptr<ServerFolderModifier> _remote;
    // Counts on through the whole run, because Qt Test uses one object for all tests; a data row
    // takes a number too.
    int _accounts = 0;
};

namespace {

// Map keys and admin fields are QStrings; fromLatin1 suits the plain ASCII names used here.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Gives one string per row with the columns joined by "|", a NULL turning into an empty field.
// Callers split on that character, so no value may contain it. A database that does not open gives
// an empty list, just as an empty table does.
QStringList queryRows(const QString &databasePath, const QString &sql, int columns)
{
    QStringList rows;
    // Connection names are shared by the whole process, and adding one under a name in use
    // replaces the earlier connection; a fresh UUID avoids that.
    const QString connection = QUuid::createUuid().toString();
    {
        // The inner block ends the life of db and the query before removeDatabase, which requires
        // that nothing uses the connection any more.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(sql);
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < columns; ++i)
                    values << q.value(i).toString();
                rows << values.join(QLatin1Char('|'));
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

} // namespace

void TestDirStruct::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
}

// The order matters: the account id must exist before the user and the modifier can carry it, and
// the session takes its disk id from the modifier.
void TestDirStruct::init()
{
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    // A fresh account per test, so each starts from an empty disk.
    const QString username = QStringLiteral("dirstruct%1").arg(++_accounts);
    const QString userId = ServerFolderModifier::addAccount(_server, username);
    QVERIFY(!userId.isEmpty());
    User &user = _sync->user();
    user.setUserName(username);
    user.setPassword(QString::fromLatin1(DemoAccounts::Password));
    user.setUid(userId);
    user.setCid(QString::fromLatin1(DemoAccounts::MainCompanyId));
    _remote = std::make_unique<ServerFolderModifier>(_server, userId);
    _sync->session().setSyncDiskId(_remote->syncDiskId());
}

void TestDirStruct::cleanup()
{
    _server.admin(QStringLiteral("fault/clear"));
    _remote.reset();
    _sync.reset();
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.printLogTailIfTestFailed();
}

// Both signals are watched, so a failing lookup ends the wait at once instead of using up the 15
// seconds. The condition is also checked before waiting, so a signal sent from within start()
// counts.
bool TestDirStruct::lookUp(const QString &folderId)
{
    // The QPointer turns null if the lookup is destroyed elsewhere, which makes the later delete
    // harmless in that case.
    QPointer<GetDirStruct> lookup = new GetDirStruct(folderId);
    QSignalSpy finished(lookup, &GetDirStruct::finished);
    QSignalSpy failed(lookup, &GetDirStruct::failed);
    lookup->start();
    if (!QTest::qWaitFor([&] { return finished.count() + failed.count() > 0; }, 15000) || finished.isEmpty())
        return false;
    delete lookup;
    return failed.isEmpty();
}

// Asks the server for its items to build a map from id to path, then renders each row. An id the
// server does not list is shown as it is, so a wrong id stands out in the comparison.
QStringList TestDirStruct::snapshotRows()
{
    QHash<QString, QString> pathOfRid;
    for (const QVariant &item : _remote->items())
        pathOfRid.insert(item.toMap().value(key("remote_id")).toString(), item.toMap().value(key("path")).toString());
    QStringList rows;
    for (const QString &row : queryRows(_sync->databasePath(),
                                        QStringLiteral("SELECT is_dir, item_path, rid, prid, file_revision, file_size,"
                                                       " file_downloaded FROM last_sync_snapshort"), 7)) {
        const QStringList v = row.split(QLatin1Char('|'));
        // The arg form with several strings fills all places in one pass, so a "%" in a path is
        // not taken for a place marker.
        QString line = QStringLiteral("%1 %2 =%3 ^%4").arg(v[0] == QLatin1String("1") ? "d" : "f", v[1],
                                                           pathOfRid.value(v[2], v[2]), pathOfRid.value(v[3], v[3]));
        if (v[0] != QLatin1String("1"))
            line += QStringLiteral(" v%1 %2 %3").arg(v[4], v[5], v[6] == QLatin1String("1") ? "done" : "todo");
        rows << line;
    }
    // The query sets no order; sorting puts folders ("d") before files ("f") and makes the
    // comparison stable.
    rows.sort();
    return rows;
}

QStringList TestDirStruct::logRows()
{
    QStringList rows = queryRows(_sync->databasePath(),
                                 QStringLiteral("SELECT item_path, state, flag, error_desc FROM file_sync_log"), 4);
    rows.sort();
    return rows;
}

void TestDirStruct::newContentIsMadeAndRecorded()
{
    QVERIFY(_remote->create(QStringLiteral("F/a.txt"), "aa"));
    QVERIFY(_remote->create(QStringLiteral("F/sub/b.pdf"), "bbb"));
    QVERIFY(_remote->create(QStringLiteral("F/sub/README"), "r"));
    QVERIFY(_remote->createFolder(QStringLiteral("F/sub/deep")));
    QVERIFY(_remote->create(QStringLiteral("F/known.txt"), "k"));
    // A row the snapshot has already stays as it is (here: a different revision, downloaded).
    FSNode known(QStringLiteral("\\F\\known.txt"), false);
    // The same id as on the server, so the lookup meets this file as one already recorded. No
    // parent id is set, which is why its expected row ends in a bare "^" while its siblings show
    // "^F".
    known.rid = _remote->remoteId(QStringLiteral("F/known.txt"));
    known.file_revision = 7;
    QVERIFY(UserDatabase(_sync->databasePath()).updateMetadata(known));

    // F lies at the top of the disk: the listing names F first, with the disk as its parent.
    QVERIFY(lookUp(_remote->remoteId(QStringLiteral("F"))));
    QCOMPARE(snapshotRows(), (QStringList{"d \\F =F ^", "d \\F\\sub =F/sub ^F", "d \\F\\sub\\deep =F/sub/deep ^F/sub",
                                          "f \\F\\a.txt =F/a.txt ^F v1 2 todo",
                                          "f \\F\\known.txt =F/known.txt ^ v7 0 done",
                                          "f \\F\\sub\\README =F/sub/README ^F/sub v1 1 todo",
                                          "f \\F\\sub\\b.pdf =F/sub/b.pdf ^F/sub v1 3 todo"}));
    // Folders are made (files come with the download step), each with one log row.
    QCOMPARE(_sync->localState(), (QStringList{"d \\F", "d \\F\\sub", "d \\F\\sub\\deep"}));
    // This is text order, not the order of creation: the backslash sorts before "|", so the
    // deepest path comes first.
    QCOMPARE(logRows(), (QStringList{"\\F\\sub\\deep|1|0|", "\\F\\sub|1|0|", "\\F|1|0|"}));

    // Looking again changes nothing, not even the log.
    QVERIFY(lookUp(_remote->remoteId(QStringLiteral("F"))));
    QCOMPARE(logRows().size(), 3);
    QCOMPARE(snapshotRows().size(), 7);
}

// The lookup still counts as finished: a parent missing from the snapshot is no failure, it only
// leaves nothing made or recorded.
void TestDirStruct::unknownParentIsNotTakenForTheTop()
{
    QVERIFY(_remote->create(QStringLiteral("F/sub/x.txt"), "x"));
    // The snapshot does not know F: its sub-folder waits instead of landing at the top.
    QVERIFY(lookUp(_remote->remoteId(QStringLiteral("F/sub"))));
    QCOMPARE(snapshotRows(), QStringList());
    QCOMPARE(_sync->localState(), QStringList());
}

// The limits are the file system's: folders 300 characters deep in short names are made and
// logged as synced; a folder whose name is 300 bytes (100 characters) is neither made nor
// recorded, one failure row says why, and its content is skipped with it.
void TestDirStruct::folderLimitsAreTheFileSystems()
{
    // The character takes 3 bytes in UTF-8, so 100 of them make 300 bytes, beyond the 255 a name
    // may have on common Linux file systems.
    const QString tooLong = QString::fromUtf8("名").repeated(100);
    QString deep = QStringLiteral("F");
    // The length is that of the whole local path. Each round adds 7 characters, so the loop stops
    // between 300 and 306.
    while (_sync->localPath(deep).size() < 300)
        deep += QStringLiteral("/folder");
    QVERIFY(_remote->create(deep + QStringLiteral("/x.txt"), "x"));
    QVERIFY(_remote->create(QStringLiteral("F/") + tooLong + QStringLiteral("/in.txt"), "in"));

    QVERIFY(lookUp(_remote->remoteId(QStringLiteral("F"))));
    // Works on a copy, since replace changes the string in place and the slash form is needed
    // below. "F/folder" becomes "\F\folder".
    const QString deepItem = QLatin1Char('\\') + QString(deep).replace(QLatin1Char('/'), QLatin1Char('\\'));
    QVERIFY(QFileInfo::exists(_sync->localPath(deep)));
    QVERIFY(snapshotRows().contains(QStringLiteral("f %1\\x.txt =%2/x.txt ^%2 v1 1 todo").arg(deepItem, deep)));
    QVERIFY(!QFileInfo::exists(_sync->localPath(QStringLiteral("F/") + tooLong)));
    QVERIFY(!snapshotRows().join(QLatin1Char(' ')).contains(tooLong));
    QStringList failures;
    for (const QString &row : logRows()) {
        // Sections count from 0, so this is the state column; 1 is what a folder that was made
        // gets.
        if (row.section(QLatin1Char('|'), 1, 1) != QLatin1String("1"))
            failures << row;
    }
    QCOMPARE(failures, QStringList{QStringLiteral("\\F\\%1|16|0|文件夹路径过长").arg(tooLong)});
}

void TestDirStruct::traversalNamesAreRefused_data()
{
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<QString>("name");
    // Six names, each tried as a folder and as a file, give twelve rows.
    for (const QString &name : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("a/b.txt"),
                                QStringLiteral("a\\b.txt"), QStringLiteral("..\\..\\up.txt"),
                                QStringLiteral("../../up.txt")}) {
        QTest::addRow("folder %s", qPrintable(name)) << true << name;
        QTest::addRow("file %s", qPrintable(name)) << false << name;
    }
}

void TestDirStruct::traversalNamesAreRefused()
{
    QFETCH(bool, isFolder);
    QFETCH(QString, name);

    // An ordinary file beside the refused name shows that only the bad entry is skipped, not the
    // whole listing.
    QVERIFY(_remote->create(QStringLiteral("F/good.txt"), "g"));
    const QString folderId = _remote->remoteId(QStringLiteral("F"));
    // Names the client's own calls could never make, seeded as stored.
    if (isFolder) {
        const QVariantMap made = _server.admin(QStringLiteral("folder"), {{key("parent_id"), folderId}, {key("name"), name}});
        QCOMPARE(made.value(key("result")).toInt(), 200);
        // The refused folder gets a file of its own, so the test also sees that nothing below it
        // is recorded.
        const QString badFolder = made.value(key("folder_id")).toString();
        QCOMPARE(_server.admin(QStringLiteral("file"), {{key("folder_id"), badFolder}, {key("name"), "inside.txt"},
                                                       {key("content"), "i"}})
                     .value(key("result")).toInt(), 200);
    } else {
        QCOMPARE(_server.admin(QStringLiteral("file"), {{key("folder_id"), folderId}, {key("name"), name},
                                                       {key("content"), "evil"}})
                     .value(key("result")).toInt(), 200);
    }
    // The sync folder's parent is where an escaping name would show: from F, "../../up.txt" goes
    // up to the sync folder and then to its parent.
    const QStringList outsideBefore = QDir(_sync->syncDir() + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QVERIFY(lookUp(folderId));
    QCOMPARE(snapshotRows(), (QStringList{"d \\F =F ^", "f \\F\\good.txt =F/good.txt ^F v1 1 todo"}));
    QCOMPARE(_sync->localState(), QStringList{"d \\F"});
    QCOMPARE(QDir(_sync->syncDir() + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             outsideBefore);
}

void TestDirStruct::failedLookupSaysSo_data()
{
    QTest::addColumn<QVariantMap>("fault");
    QTest::newRow("refused") << QVariantMap{{key("result"), 601}};
    QTest::newRow("dropped connection") << QVariantMap{{key("drop"), true}};
    QTest::newRow("not JSON") << QVariantMap{{key("non_json"), true}};
}

void TestDirStruct::failedLookupSaysSo()
{
    QFETCH(QVariantMap, fault);

    QVERIFY(_remote->create(QStringLiteral("F/a.txt"), "a"));
    const QString folderId = _remote->remoteId(QStringLiteral("F"));
    // The fault is tied to this user's request for this one folder, so the folder must exist and
    // its id be known first.
    fault.insert(key("path"), QStringLiteral("/pda/%1/folder/%2").arg(_remote->userId(), folderId));
    QCOMPARE(_server.admin(QStringLiteral("fault"), fault).value(key("result")).toInt(), 200);

    // Not run through lookUp, because the test needs the failure's text and must see the object go
    // without deleting it.
    QPointer<GetDirStruct> lookup = new GetDirStruct(folderId);
    QSignalSpy finished(lookup, &GetDirStruct::finished);
    QSignalSpy failed(lookup, &GetDirStruct::failed);
    lookup->start();
    // This wait only notices a signal sent after it begins, so it relies on the failure arriving
    // through the event loop, not from within start().
    QVERIFY(failed.wait(15000));
    QVERIFY(!failed.first().first().toString().isEmpty());
    // Deletion may come some turns of the event loop after the signal, so the check is repeated
    // until it holds or times out.
    QTRY_VERIFY(lookup.isNull());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(snapshotRows(), QStringList());
    QCOMPARE(_sync->localState(), QStringList());
}

// Runs with a core application only: there is an event loop for signals and network, and no
// display is needed.
QTEST_GUILESS_MAIN(TestDirStruct)
#include "tst_dirstruct.moc"

// The local change handler on a real temporary sync folder, fed by the real folder watcher
// as the hub wires it, on a thread of its own. The sync engine it triggers is real but never
// gets past analysing (the server holds the filter list back, and the engine waits for it),
// so no walk writes rows of its own: what the unsynced table holds is the handler's alone.

#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "DirChangeHandle.h"
#include "DirWatcher.h"
#include "ExpectedLocalChanges.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "RawDatabase.h"
#include "SessionTimers.h"
#include "SyncEngine.h"
#include "SyncFolderFixture.h"
#include "TestFiles.h"
#include "UserDatabase.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// Long enough for any test: the engine stays in its first cycle.
constexpr int kForeverMs = 600000;

} // namespace

class TestDirChangeHandle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void ignoreTestAsThePanelAsksIt_data();
    void ignoreTestAsThePanelAsksIt();
    void ignoredChangesRecordNothing_data();
    void ignoredChangesRecordNothing();
    void recordedChanges_data();
    void recordedChanges();
    void usersChangeRightAfterTheEnginesIsRecorded_data();
    void usersChangeRightAfterTheEnginesIsRecorded();
    void burstOfNewFilesIsOneBatch_data();
    void burstOfNewFilesIsOneBatch();
    void folderRenameMovesItsRows();
    void removalAndTheEngineState_data();
    void removalAndTheEngineState();
    void walkRecordsThePendingBatchFirst();

private:
    // The unsynced rows as "item path|time", sorted.
    QStringList rows();
    QString rowOf(const QString &treePath, bool removed);
    // Every change made before is handled once this returns: a new file made now is recorded
    // after them. Returns the rows without that file's.
    QStringList settle();
    // Keeps the handler's thread busy until releaseHandler(), so that every change the
    // watcher reports meanwhile waits in its queue, as during a quick burst.
    void holdHandler();
    void releaseHandler();
    // Returns once the handler has finished what it is doing now.
    void waitForHandler();
    // Makes the change; where expectedAt names the item, as the engine does, the change
    // expected first.
    bool change(const QString &what, const QString &path, const QString &expectedAt = QString());
    bool writeRow(const QString &itemPath, quint32 time);

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
    std::unique_ptr<SyncFolderFixture> _sync;
    std::unique_ptr<ExpectedLocalChanges> _expected;
    std::unique_ptr<SyncEngine> _engine;
    std::unique_ptr<QThread> _handlerThread;
    std::unique_ptr<DirChangeHandle> _handler;
    std::unique_ptr<DirWatcher> _watcher;
    std::atomic<int> _triggers{0};
    QStringList _reported; // what the watcher reported, as seen on this thread
    QSemaphore _held;
    QSemaphore _release;
    bool _holding = false;
    int _markers = 0;
};

void TestDirChangeHandle::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    QVERIFY(_server.holdSyncFilterList(QString::fromLatin1(DemoAccounts::DemoUserId), kForeverMs));
}

void TestDirChangeHandle::init()
{
    SessionTimers::reset();
    SessionTimers::setInterval(SessionTimers::SyncFilterFallback, kForeverMs);
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    QVERIFY(_sync->signInAsDemoAccount(_server.host()));
    _sync->session().setWebFilterFormats({QStringLiteral(".tmp")});
    LocalFolderModifier &local = _sync->local();
    QVERIFY(local.create("a.txt", "A"));
    QVERIFY(local.create("old.tmp", "T"));
    QVERIFY(local.createFolder("gone.tmp"));
    QVERIFY(local.create("a/x.txt", "X"));
    QVERIFY(local.createFolder("sub"));
    QVERIFY(_sync->markAllSynced());

    _expected = std::make_unique<ExpectedLocalChanges>();
    _engine = std::make_unique<SyncEngine>(_sync->syncDir());
    _handler = std::make_unique<DirChangeHandle>(_sync->syncDir(), *_expected);
    _handler->setSyncEngine(_engine.get());
    _triggers = 0;
    connect(_handler.get(), &DirChangeHandle::syncTriggered, _handler.get(), [this] { ++_triggers; },
            Qt::DirectConnection);
    _handlerThread = std::make_unique<QThread>();
    _handler->moveToThread(_handlerThread.get());

    _watcher = std::make_unique<DirWatcher>(_sync->syncDir());
    // Every name is reported once per test: a late second report of a save must not count
    // as a second change.
    _watcher->setRecentWindowMs(kForeverMs);
    _handler->connectWatcher(_watcher.get());
    _reported.clear();
    auto seen = [this](const QString &kind) {
        return [this, kind](const QString &name) { _reported << kind + QLatin1Char(' ') + name; };
    };
    connect(_watcher.get(), &DirWatcher::fsFileAddedEvent, this, seen(QStringLiteral("added")));
    connect(_watcher.get(), &DirWatcher::fsFileRemovedEvent, this, seen(QStringLiteral("removed")));
    bool started = false;
    const QMetaObject::Connection start =
        connect(_watcher.get(), &DirWatcher::watchStarted, this, [&started] { started = true; });
    _handlerThread->start();
    _watcher->start();
    QTRY_VERIFY_WITH_TIMEOUT(started, 20000);
    disconnect(start);
}

void TestDirChangeHandle::cleanup()
{
    // A handler still held (a failed test) must not keep its thread from ending.
    if (_holding)
        releaseHandler();
    if (_watcher) {
        _watcher->quit();
        QVERIFY(_watcher->wait(20000));
    }
    if (_handlerThread) {
        _handlerThread->quit();
        QVERIFY(_handlerThread->wait(20000));
    }
    _watcher.reset();
    _handler.reset();
    _handlerThread.reset();
    _engine.reset();
    _expected.reset();
    _sync.reset();
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.printLogTailIfTestFailed();
}

void TestDirChangeHandle::cleanupTestCase()
{
    SessionTimers::reset();
    _server.stop();
}

QStringList TestDirChangeHandle::rows()
{
    RawDatabase raw(_sync->databasePath());
    QStringList all = raw.rows(QStringLiteral("SELECT item_path, last_modified FROM temp_unsynced_item"));
    all.sort();
    return all;
}

QString TestDirChangeHandle::rowOf(const QString &treePath, bool removed)
{
    const QString itemPath = QLatin1Char('\\') + QString(treePath).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const qint64 time = removed ? 1 : QFileInfo(_sync->localPath(treePath)).lastModified().toSecsSinceEpoch();
    return itemPath + QLatin1Char('|') + QString::number(time);
}

QStringList TestDirChangeHandle::settle()
{
    const QString marker = QStringLiteral("marker-%1.txt").arg(++_markers);
    if (!_sync->local().create(marker, ""))
        return {QStringLiteral("marker not written")};
    const QString markerRow = rowOf(marker, false);
    if (!QTest::qWaitFor([&] { return rows().contains(markerRow); }, 20000))
        return rows() << QStringLiteral("marker not recorded");
    waitForHandler();
    QStringList all = rows();
    all.removeAll(markerRow);
    return all;
}

void TestDirChangeHandle::holdHandler()
{
    QMetaObject::invokeMethod(_handler.get(), [this] {
        _held.release();
        _release.acquire();
    });
    _held.acquire();
    _holding = true;
}

void TestDirChangeHandle::releaseHandler()
{
    _holding = false;
    _release.release();
}

void TestDirChangeHandle::waitForHandler()
{
    QMetaObject::invokeMethod(_handler.get(), [] {}, Qt::BlockingQueuedConnection);
}

bool TestDirChangeHandle::change(const QString &what, const QString &path, const QString &expectedAt)
{
    LocalFolderModifier &local = _sync->local();
    const bool expected = !expectedAt.isEmpty();
    if (what == QLatin1String("createEmpty")) {
        if (expected)
            _expected->expectMade(expectedAt);
        QFile file(_sync->localPath(path));
        return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    }
    if (what == QLatin1String("place")) {
        // Written in the hidden folder, on the sync folder's file system, as a download is.
        const QString staging = _sync->syncDir() + QStringLiteral("/.vek/placed.part");
        QFile file(staging);
        if (!file.open(QIODevice::WriteOnly) || file.write("placed content") < 0)
            return false;
        file.close();
        if (expected)
            _expected->expectPlaced(expectedAt, LocalItemStamp::ofPath(staging));
        return ::rename(QFile::encodeName(staging).constData(), QFile::encodeName(_sync->localPath(path)).constData()) == 0;
    }
    if (what == QLatin1String("remove") && expected)
        _expected->expectRemoved(expectedAt);
    if (what == QLatin1String("create"))
        return local.create(path, "new");
    if (what == QLatin1String("createFolder"))
        return local.createFolder(path);
    if (what == QLatin1String("write"))
        return local.write(path, "saved again");
    if (what == QLatin1String("remove"))
        return local.remove(path);
    return false;
}

bool TestDirChangeHandle::writeRow(const QString &itemPath, quint32 time)
{
    return UserDatabase(_sync->databasePath()).updateUnsyncedItem(itemPath, time, 1);
}

void TestDirChangeHandle::ignoreTestAsThePanelAsksIt_data()
{
    QTest::addColumn<QString>("itemPath");
    QTest::addColumn<bool>("ignored");
    QTest::newRow("the hidden folder") << R"(\.vek)" << true;
    QTest::newRow("inside the hidden folder") << R"(\.vek\x.txt)" << true;
    QTest::newRow("office temporary file") << R"(\sub\~$a.docx)" << true;
    QTest::newRow("the folder's settings file") << R"(\Desktop.ini)" << true;
    QTest::newRow("settings file in a sub-folder, other case") << R"(\sub\DESKTOP.INI)" << true;
    QTest::newRow("filtered file") << R"(\old.tmp)" << true;
    QTest::newRow("filtered extension, other case, not there") << R"(\OLD.TMP)" << true;
    QTest::newRow("folder with a filtered extension") << R"(\gone.tmp)" << false;
    QTest::newRow("ordinary file") << R"(\a.txt)" << false;
    QTest::newRow("name without a dot") << R"(\sub)" << false;
}

void TestDirChangeHandle::ignoreTestAsThePanelAsksIt()
{
    QFETCH(QString, itemPath);
    QFETCH(bool, ignored);
    // From this thread, as the side panel asks through the hub on the GUI thread.
    QCOMPARE(_handler->isIgnoredPath(itemPath), ignored);
}

void TestDirChangeHandle::ignoredChangesRecordNothing_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("madeByTheProgram");
    QTest::newRow("office temporary file") << "create" << "~$a.docx" << "";
    QTest::newRow("the folder's settings file") << "create" << "Desktop.ini" << "";
    QTest::newRow("thumbnails in a sub-folder") << "create" << "sub/Thumbs.db" << "";
    QTest::newRow("thumbnails, other case") << "create" << "sub/THUMBS.DB" << "";
    // The walker leaves such a folder out too: a row for it would never be settled.
    QTest::newRow("folder named like the thumbnails file") << "createFolder" << "sub/Thumbs.db" << "";
    QTest::newRow("filtered extension, other case") << "create" << "c.TMP" << "";
    QTest::newRow("deleted filtered file") << "remove" << "old.tmp" << "";
    // As the engine changes the folder, each step expected before it is made.
    QTest::newRow("empty file the program makes") << "createEmpty" << "b.txt" << R"(\b.txt)";
    QTest::newRow("file the program places") << "place" << "b.txt" << R"(\b.txt)";
    QTest::newRow("file the program places over a synced one") << "place" << "a.txt" << R"(\a.txt)";
    QTest::newRow("file the program removes") << "remove" << "a.txt" << R"(\a.txt)";
    QTest::newRow("folder the program removes") << "remove" << "a" << R"(\a)";
}

void TestDirChangeHandle::ignoredChangesRecordNothing()
{
    QFETCH(QString, what);
    QFETCH(QString, path);
    QFETCH(QString, madeByTheProgram);
    QVERIFY(change(what, path, madeByTheProgram));
    QCOMPARE(settle(), QStringList());
    // The marker's run only.
    QCOMPARE(_triggers.load(), 1);
}

void TestDirChangeHandle::recordedChanges_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("removed");
    QTest::newRow("new folder with a filtered extension") << "createFolder" << "f.tmp" << false;
    QTest::newRow("deleted folder with a filtered extension") << "remove" << "gone.tmp" << true;
    QTest::newRow("saved file") << "write" << "a.txt" << false;
    QTest::newRow("deleted file") << "remove" << "a.txt" << true;
    QTest::newRow("new file named without a dot") << "create" << "README" << false;
    QTest::newRow("new file in a sub-folder") << "create" << "sub/n.txt" << false;
}

void TestDirChangeHandle::recordedChanges()
{
    QFETCH(QString, what);
    QFETCH(QString, path);
    QFETCH(bool, removed);
    QVERIFY(change(what, path));
    const QString expected = rowOf(path, removed);
    QTRY_VERIFY_WITH_TIMEOUT(rows().contains(expected), 20000);
    QCOMPARE(settle(), QStringList{expected});
    QVERIFY(_triggers.load() >= 1);
}

void TestDirChangeHandle::usersChangeRightAfterTheEnginesIsRecorded_data()
{
    // steps, in order: "engine-rename from>to" (expected first, as the engine does), "rename
    // from>to", "out name" (moved out of the sync folder), "in name" (a folder of the user's,
    // with a file, moved in from outside as name); recorded: the item paths that get rows (a
    // file moved to another folder also at the place it left, so that its folder is walked).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("recorded");
    QTest::newRow("control: a file the engine renamed") << QStringList{"engine-rename a.txt>q.txt"} << QStringList{};
    QTest::newRow("control: a folder the engine renamed") << QStringList{"engine-rename a>d"} << QStringList{};
    QTest::newRow("file the engine renamed, renamed on by the user")
        << QStringList{"engine-rename a.txt>q.txt", "rename q.txt>s.txt"} << QStringList{R"(\s.txt)"};
    QTest::newRow("the user's file renamed onto the name the engine renamed to")
        << QStringList{"engine-rename a.txt>q.txt", "rename q.txt>s.txt", "rename a\\x.txt>q.txt"}
        << QStringList{R"(\a\x.txt)", R"(\q.txt)", R"(\s.txt)"};
    QTest::newRow("folder the engine renamed, replaced by one moved in")
        << QStringList{"engine-rename a>d", "out d", "in d"} << QStringList{R"(\d)"};
}

// The engine's own change is dropped; what the user does at the same path right after it is
// recorded, however alike it looks.
void TestDirChangeHandle::usersChangeRightAfterTheEnginesIsRecorded()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, recorded);
    QTemporaryDir outside;
    const auto native = [this](const QString &treePath) -> QString { return _sync->localPath(treePath); };
    const auto itemPath = [](const QString &treePath) -> QString {
        return QLatin1Char('\\') + QString(treePath).replace(QLatin1Char('/'), QLatin1Char('\\'));
    };
    for (const QString &step : steps) {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString what = step.section(QLatin1Char(' '), 1).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString from = what.section(QLatin1Char('>'), 0, 0);
        const QString to = what.section(QLatin1Char('>'), 1);
        if (verb == "engine-rename") {
            _expected->expectRenamed(itemPath(from), itemPath(to), LocalItemStamp::ofPath(native(from)));
            QVERIFY2(QFile::rename(native(from), native(to)), qPrintable(step));
            // Its rows follow, as the engine's do.
            QVERIFY(UserDatabase(_sync->databasePath()).remoteMetadataRename(_sync->ridOf(from), itemPath(from), itemPath(to)));
        } else if (verb == "rename") {
            QVERIFY2(QFile::rename(native(from), native(to)), qPrintable(step));
        } else if (verb == "out") {
            QVERIFY2(QFile::rename(native(what), outside.filePath(what)), qPrintable(step));
        } else if (verb == "in") {
            const QString mine = outside.filePath(QStringLiteral("mine"));
            QVERIFY(QDir().mkpath(mine));
            QVERIFY(gTestWriteAged(mine + QStringLiteral("/m.txt"), "mine", 60));
            QVERIFY2(QFile::rename(mine, native(what)), qPrintable(step));
        }
    }
    QStringList paths;
    for (const QString &row : settle())
        paths << row.section(QLatin1Char('|'), 0, 0);
    paths.removeDuplicates();
    paths.sort();
    QCOMPARE(paths, recorded);
}

void TestDirChangeHandle::burstOfNewFilesIsOneBatch_data()
{
    QTest::addColumn<bool>("lastDeletedFirst");
    QTest::newRow("ten new files") << false;
    QTest::newRow("the last deleted before the batch") << true;
}

void TestDirChangeHandle::burstOfNewFilesIsOneBatch()
{
    QFETCH(bool, lastDeletedFirst);
    QStringList expected;
    holdHandler();
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("copy-%1.txt").arg(i);
        QVERIFY(_sync->local().create(name, "c"));
        expected << rowOf(name, false);
    }
    QString lastReport = QStringLiteral("added copy-9.txt");
    if (lastDeletedFirst) {
        QVERIFY(_sync->local().remove("copy-9.txt"));
        expected.removeLast();
        expected << rowOf("copy-9.txt", true);
        lastReport = QStringLiteral("removed copy-9.txt");
    }
    // Everything of the burst waits for the handler before its batch can start.
    QTRY_VERIFY_WITH_TIMEOUT(_reported.contains(lastReport), 20000);
    releaseHandler();

    expected.sort();
    QTRY_COMPARE_WITH_TIMEOUT(rows(), expected, 20000);
    waitForHandler();
    // One run, after the last file; none when the last is gone by then.
    QCOMPARE(_triggers.load(), lastDeletedFirst ? 0 : 1);
}

void TestDirChangeHandle::folderRenameMovesItsRows()
{
    QVERIFY(writeRow(R"(\a\x.txt)", 5));
    QVERIFY(writeRow(R"(\a)", 5));
    QVERIFY(_sync->local().rename("a", "b"));
    const QStringList expected{R"(\b\x.txt|5)", rowOf("b", false)};
    QTRY_COMPARE_WITH_TIMEOUT(rows(), expected, 20000);
    QCOMPARE(settle(), expected);
}

void TestDirChangeHandle::removalAndTheEngineState_data()
{
    QTest::addColumn<SyncEngine::State>("state");
    QTest::addColumn<bool>("rowBefore");
    QTest::addColumn<bool>("duringRun");
    QTest::addColumn<int>("triggers");
    QTest::newRow("idle") << SyncEngine::Idle << false << false << 1;
    QTest::newRow("analysing") << SyncEngine::Analysing << false << true << 1;
    QTest::newRow("analysing, recorded before") << SyncEngine::Analysing << true << true << 1;
    QTest::newRow("paused") << SyncEngine::Paused << false << false << 0;
}

void TestDirChangeHandle::removalAndTheEngineState()
{
    QFETCH(SyncEngine::State, state);
    QFETCH(bool, rowBefore);
    QFETCH(bool, duringRun);
    QFETCH(int, triggers);
    if (rowBefore)
        QVERIFY(writeRow(R"(\a.txt)", 5));
    if (state == SyncEngine::Analysing)
        _engine->triggerTimeout();
    else if (state == SyncEngine::Paused)
        _engine->stopSyncing(false);
    QCOMPARE(_engine->state(), state);

    const qint64 markBefore = UserDatabase(_sync->databasePath()).unsyncedMarkCounter();
    QVERIFY(_sync->local().remove("a.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{rowOf("a.txt", true)}, 20000);
    waitForHandler();
    // The mark takes a number no walk begun before has noted, whatever the engine's state (a
    // row there before too), and a change during a run asks the hub for one more when it ends.
    RawDatabase raw(_sync->databasePath());
    QVERIFY(raw.scalar(QStringLiteral(R"(SELECT mark FROM temp_unsynced_item WHERE item_path='\a.txt')")).toLongLong()
            > markBefore);
    QCOMPARE(_handler->takeChangeDuringRun(), duringRun);
    QVERIFY(!_handler->takeChangeDuringRun());
    QCOMPARE(_triggers.load(), triggers);
}

// A run started by hand (from the tray) within the batch delay of a new file: its walk has
// the batch recorded as it begins, covers the file, and asks for no run after it.
void TestDirChangeHandle::walkRecordsThePendingBatchFirst()
{
    SessionTimers::setInterval(SessionTimers::LocalChangeBatch, kForeverMs);
    // Settled content (dated back) moved in from beside the folder: reported as added, and
    // nothing else records it.
    const QString outside = QFileInfo(_sync->syncDir()).path() + QStringLiteral("/late.txt");
    {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("late"), qint64(4));
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    QVERIFY(QFile::rename(outside, _sync->localPath("sub/late.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(_reported.contains(QStringLiteral("added sub\\late.txt")), 20000);
    waitForHandler();
    QCOMPARE(rows(), QStringList());

    // The held cycle gives way to one that walks the recorded folders only, without the
    // filter list, as the engine does when the server does not answer.
    _engine->stopSyncing(false);
    _engine->setFilterChanged(false);
    SessionTimers::setInterval(SessionTimers::SyncFilterFallback, 1);
    QSignalSpy analysed(_engine.get(), &SyncEngine::dirAnalyzed);
    _engine->triggerTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(analysed.count(), 1, 20000);
    const WalkResult walked = analysed.first().first().value<WalkResult>();
    QCOMPARE(walked.added.keys(), QStringList{QStringLiteral(R"(\sub\late.txt)")});
    waitForHandler();
    QCOMPARE(_triggers.load(), 0);
    QVERIFY(!_handler->takeChangeDuringRun());
}

QTEST_GUILESS_MAIN(TestDirChangeHandle)
#include "tst_dirchangehandle.moc"

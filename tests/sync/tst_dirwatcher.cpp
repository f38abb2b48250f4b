// The folder change watcher on a real temporary sync folder: what it reports, under bursts,
// moves into and out of the tree, deleted folders and lost notifications.

#include "DirWatcher.h"
#include "SyncFolderFixture.h"
#include "TestFiles.h"

#include <QSemaphore>
#include <QtTest>

#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Receives the watcher's signals on the test's thread, as the change handler does (queued).
class ChangeLog : public QObject
{
    Q_OBJECT
public:
    explicit ChangeLog(DirWatcher &watcher)
    {
        auto record = [this](const QString &line) { lines << line; };
        connect(&watcher, &DirWatcher::fsFileAddedEvent, this, [=](const QString &n) { record("added " + n); });
        connect(&watcher, &DirWatcher::fsFileRemovedEvent, this, [=](const QString &n) { record("removed " + n); });
        connect(&watcher, &DirWatcher::fsFileModifiedEvent, this, [=](const QString &n) { record("modified " + n); });
        connect(&watcher, &DirWatcher::fsFileRenamedEvent, this,
                [=](const QString &n, const QString &o) { record("renamed " + n + "<-" + o); });
        connect(&watcher, &DirWatcher::fsMenuFileAddedEvent, this, [=](const QString &n) { record("menu added " + n); });
        connect(&watcher, &DirWatcher::fsMenuFileModifiedEvent, this,
                [=](const QString &n) { record("menu modified " + n); });
        connect(&watcher, &DirWatcher::fullWalkNeeded, this, [=] { record("full walk"); });
        connect(&watcher, &DirWatcher::syncFolderGone, this, [=] { record("sync folder gone"); });
        connect(&watcher, &DirWatcher::watchStarted, this, [=] { started = true; });
    }

    QStringList lines;
    bool started = false;
};

} // namespace

class TestDirWatcher : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void reportsChangesButNotTheHiddenFolder();
    void repeatedSavesOncePerWindow();
    void onlineEditNamesForgottenApart();
    void syncNameNeverTakenForAnOnlineEditName();
    void renamesWithinAndAcrossFolders();
    void renameOntoARecentlyReportedName_data();
    void renameOntoARecentlyReportedName();
    void syncFolderItselfGoneIsReported_data();
    void syncFolderItselfGoneIsReported();
    void movesIntoAndOutOfTheTree();
    void folderMadeAgainWhereOneMovedAway_data();
    void folderMadeAgainWhereOneMovedAway();
    void newAndRenamedFoldersAreWatched();
    void deletedWatchedFolder();
    void burstOfCreates();
    void lostNotificationsAskForAFullWalk();

private:
    // Changes made before this are all in the log once it returns: a marker file's report
    // comes after theirs. The marker's own line is taken out.
    QStringList settle();
    QString outsidePath(const QString &name) const { return _outside.path() + QLatin1Char('/') + name; }
    bool moveOnDisk(const QString &from, const QString &to)
    {
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    }

    std::unique_ptr<SyncFolderFixture> _sync;
    QTemporaryDir _outside;
    std::unique_ptr<DirWatcher> _watcher;
    std::unique_ptr<ChangeLog> _log;
    int _markers = 0;
};

void TestDirWatcher::init()
{
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    QVERIFY(_sync->local().create("docs/c.txt", "C"));
    QVERIFY(_sync->local().createFolder(".vek/localedit"));
    _watcher = std::make_unique<DirWatcher>(_sync->syncDir());
    _log = std::make_unique<ChangeLog>(*_watcher);
    _watcher->start();
    QTRY_VERIFY(_log->started);
}

void TestDirWatcher::cleanup()
{
    _watcher->quit();
    QVERIFY(_watcher->wait(10000));
    _log.reset();
    _watcher.reset();
    _sync.reset();
}

QStringList TestDirWatcher::settle()
{

    const QString marker = QStringLiteral("marker-%1").arg(++_markers);
    const QString line = QStringLiteral("added ") + marker;
    if (!_sync->local().create(marker, ""))
        return {QStringLiteral("marker not written")};
    // Its addition, and the write that closes it, which follows an addition now.
    const QString written = QStringLiteral("modified ") + marker;
    if (!QTest::qWaitFor([&] { return _log->lines.contains(line) && _log->lines.contains(written); }, 20000))
        return _log->lines + QStringList{QStringLiteral("marker not reported")};
    QStringList lines = std::exchange(_log->lines, {});
    lines.removeAll(line);
    lines.removeAll(written);
    // The first write of a file just added is reported too (it may be the user's, right after
    // the program placed the file); the change handler leaves it to the addition's batch.
    QStringList added;
    for (auto it = lines.begin(); it != lines.end();) {
        if (it->startsWith(QLatin1String("added ")))
            added << it->mid(6);
        if (it->startsWith(QLatin1String("modified ")) && added.contains(it->mid(9)))
            it = lines.erase(it);
        else
            ++it;
    }
    return lines;
}

void TestDirWatcher::reportsChangesButNotTheHiddenFolder()
{
    QVERIFY(_sync->local().create("a.txt", "A"));                     // added, then written at once
    QVERIFY(_sync->local().create(".vek/db-journal", "x"));           // the hidden folder
    QVERIFY(_sync->local().create(".vekstuff/x.txt", "x"));           // a folder named like it
    QVERIFY(_sync->local().create(".vek/localedit/memo.docx", "m"));  // online editing
    QVERIFY(_sync->local().create("back\\slash.txt", "b"));           // a name the server cannot take
    QVERIFY(_sync->local().create("$RECYCLE.BIN", "r"));
    QCOMPARE(settle(), (QStringList{"added a.txt", "menu added .vek\\localedit\\memo.docx"}));

    _watcher->clearRecentNames();
    QVERIFY(_sync->local().append(".vek/localedit/memo.docx", "m2"));
    QVERIFY(_sync->local().remove("$RECYCLE.BIN"));
    QVERIFY(_sync->local().setTime("docs/c.txt", QDateTime::currentDateTime()));
    QCOMPARE(settle(), (QStringList{"menu modified .vek\\localedit\\memo.docx", "removed $RECYCLE.BIN",
                                    "modified docs\\c.txt"}));

    // Moving an item into the hidden folder takes it out of the sync.
    QVERIFY(moveOnDisk(_sync->localPath("a.txt"), _sync->localPath(".vek/a.txt")));
    QCOMPARE(settle(), QStringList{"removed a.txt"});
}

void TestDirWatcher::repeatedSavesOncePerWindow()
{
    QVERIFY(_sync->local().write("docs/c.txt", "1"));
    QVERIFY(_sync->local().write("docs/c.txt", "2"));
    QCOMPARE(settle(), QStringList{"modified docs\\c.txt"});

    // A later save is reported again, without waiting for anything else to empty the list.
    _watcher->setRecentWindowMs(100);
    QVERIFY(QTest::qWaitFor(
        [&] {
            _sync->local().write("docs/c.txt", "3");
            QTest::qWait(20);
            return _log->lines.contains("modified docs\\c.txt");
        },
        10000));
    settle();
    _watcher->clearRecentNames(); // callable from any thread
    _watcher->setRecentWindowMs(DirWatcher::DefaultRecentWindowMs);
    QVERIFY(_sync->local().write("docs/c.txt", "4"));
    QCOMPARE(settle(), QStringList{"modified docs\\c.txt"});

    // The program marks the file it has just placed (its id in an extended attribute): the
    // user's write right after that is reported too.
    _watcher->clearRecentNames();
    const QByteArray placed = QFile::encodeName(_sync->localPath("docs/placed.txt"));
    const QString staging = gTestWriteFile(_sync->localPath(".vek"), "placed.part", "placed");
    QVERIFY(!staging.isEmpty());
    QVERIFY(::link(QFile::encodeName(staging).constData(), placed.constData()) == 0);
    if (::setxattr(placed.constData(), "user.test.mark", "1", 1, 0) != 0)
        QSKIP("no extended attributes here");
    QTRY_VERIFY_WITH_TIMEOUT(_log->lines.count("modified docs\\placed.txt") == 1, 10000);
    QVERIFY(_sync->local().write("docs/placed.txt", "the user's"));
    QTRY_COMPARE_WITH_TIMEOUT(_log->lines.count("modified docs\\placed.txt"), 2, 10000);
    settle();
}

// The online-edit handler has the watcher forget only its own names when a walk starts: the
// next save of an edited copy is reported again, the sync's names keep their window.
void TestDirWatcher::onlineEditNamesForgottenApart()
{
    _watcher->setRecentWindowMs(600000); // no report leaves the window by itself here
    QVERIFY(_sync->local().create(".vek/localedit/7/doc.txt", "1"));
    QVERIFY(_sync->local().write("docs/c.txt", "1"));
    settle();
    QVERIFY(_sync->local().write(".vek/localedit/7/doc.txt", "2"));
    QVERIFY(_sync->local().write("docs/c.txt", "2"));
    QCOMPARE(settle(), QStringList());

    _watcher->clearRecentEditNames(); // callable from any thread
    QVERIFY(_sync->local().write(".vek/localedit/7/doc.txt", "3"));
    QVERIFY(_sync->local().write("docs/c.txt", "3"));
    QCOMPARE(settle(), QStringList{"menu modified .vek\\localedit\\7\\doc.txt"});
}

// However its user named a folder of the sync, a save there and a save of an edited copy are
// reported each for itself.
void TestDirWatcher::syncNameNeverTakenForAnOnlineEditName()
{
    QVERIFY(_sync->local().create("localedit:.vek/localedit/7/doc.txt", "1"));
    QVERIFY(_sync->local().create(".vek/localedit/7/doc.txt", "1"));
    settle();
    _watcher->clearRecentNames();
    QVERIFY(_sync->local().write(".vek/localedit/7/doc.txt", "2"));
    QVERIFY(_sync->local().write("localedit:.vek/localedit/7/doc.txt", "2"));
    const QStringList lines = settle();
    QVERIFY2(lines.contains("menu modified .vek\\localedit\\7\\doc.txt"), qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains("modified localedit:.vek\\localedit\\7\\doc.txt"), qPrintable(lines.join('\n')));
}

void TestDirWatcher::renamesWithinAndAcrossFolders()
{
    QVERIFY(_sync->local().create("a.txt", "A"));
    QCOMPARE(settle(), QStringList{"added a.txt"});
    _watcher->clearRecentNames();
    QVERIFY(_sync->local().rename("a.txt", "b.txt"));
    QVERIFY(_sync->local().move("b.txt", "docs"));
    QVERIFY(_sync->local().rename("docs/b.txt", "B.txt"));
    QCOMPARE(settle(), (QStringList{"renamed b.txt<-a.txt", "renamed docs\\b.txt<-b.txt",
                                    "renamed docs\\B.txt<-docs\\b.txt"}));
}

void TestDirWatcher::renameOntoARecentlyReportedName_data()
{
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("renames"); // "from>to", in order
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("log rotated right after a write")
        << QStringList{"x.log", "y.txt"} << QStringList{"x.log>x.log.1", "y.txt>x.log"}
        << QStringList{"renamed x.log.1<-x.log", "renamed x.log<-y.txt"};
    QTest::newRow("swap of two files just saved")
        << QStringList{"a.txt", "b.txt"} << QStringList{"a.txt>t.mid", "b.txt>a.txt", "t.mid>b.txt"}
        << QStringList{"renamed t.mid<-a.txt", "renamed a.txt<-b.txt", "renamed b.txt<-t.mid"};
    QTest::newRow("control: renames onto names not written")
        << QStringList{} << QStringList{"docs/c.txt>docs/d.txt"} << QStringList{"renamed docs\\d.txt<-docs\\c.txt"};
}

// A rename is no repeat of a save: however recently its new name was reported, it is reported,
// else the sync would lose the item that had the old name.
void TestDirWatcher::renameOntoARecentlyReportedName()
{
    QFETCH(QStringList, written);
    QFETCH(QStringList, renames);
    QFETCH(QStringList, expected);
    for (const QString &name : written)
        QVERIFY(_sync->local().create(name, "0"));
    settle();
    _watcher->clearRecentNames();
    _watcher->setRecentWindowMs(600000); // every name reported stays recent here
    for (const QString &name : written)
        QVERIFY(_sync->local().write(name, "1"));
    for (const QString &name : written)
        expected.prepend(QStringLiteral("modified ") + name);
    for (const QString &rename : renames) {
        const QString from = rename.section(QLatin1Char('>'), 0, 0);
        QVERIFY(moveOnDisk(_sync->localPath(from), _sync->localPath(rename.section(QLatin1Char('>'), 1))));
    }
    QStringList lines = settle();
    std::sort(expected.begin(), expected.end());
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines, expected);
}

void TestDirWatcher::syncFolderItselfGoneIsReported_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("gone");
    QTest::newRow("deleted") << "deleted" << true;
    QTest::newRow("moved away") << "moved away" << true;
    QTest::newRow("control: a folder in it moved away") << "folder moved away" << false;
}

// The sync folder itself deleted or moved away, with nothing else going on: the watcher says
// so at once (a deleted folder may linger while the client holds its database open: the
// hidden folder's removal tells), and reports nothing of what is done in the moved folder.
void TestDirWatcher::syncFolderItselfGoneIsReported()
{
    QFETCH(QString, how);
    QFETCH(bool, gone);
    QVERIFY(_outside.isValid());
    const QString away = outsidePath(QStringLiteral("away"));
    if (how == "deleted")
        QVERIFY(QDir(_sync->syncDir()).removeRecursively());
    else if (how == "moved away")
        QVERIFY(moveOnDisk(_sync->syncDir(), away));
    else
        QVERIFY(moveOnDisk(_sync->localPath("docs"), outsidePath(QStringLiteral("docs"))));
    if (!gone) {
        QTRY_VERIFY_WITH_TIMEOUT(_log->lines.contains("removed docs"), 10000);
        QCOMPARE(settle(), QStringList{"removed docs"});
        QVERIFY(_watcher->watchesFolderOnDisk());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(_log->lines.contains("sync folder gone"), 10000);
    if (how == "moved away") {
        _log->lines.clear();
        QVERIFY(gTestWriteFile(away, "docs/later.txt", "l").size() > 0);
        QTest::qWait(300);
        QCOMPARE(_log->lines, QStringList());
        // The folder back at its place is another one for the watcher: the engine has it watched anew.
        QVERIFY(moveOnDisk(away, _sync->syncDir()));
        QVERIFY(!_watcher->watchesFolderOnDisk());
    }
}

void TestDirWatcher::movesIntoAndOutOfTheTree()
{
    QVERIFY(_outside.isValid());
    QVERIFY(gTestWriteFile(_outside.path(), "in.txt", "i").size() > 0);
    QVERIFY(gTestWriteFile(_outside.path(), "folder/inner.txt", "i").size() > 0);
    QVERIFY(moveOnDisk(outsidePath("in.txt"), _sync->localPath("in.txt")));
    QVERIFY(moveOnDisk(outsidePath("folder"), _sync->localPath("folder")));
    QCOMPARE(settle(), (QStringList{"added in.txt", "added folder"}));

    // The folder moved in is watched from now on.
    QVERIFY(_sync->local().create("folder/later.txt", "l"));
    QCOMPARE(settle(), QStringList{"added folder\\later.txt"});

    // A move-out has no second half: it is reported once the pairing time has passed.
    QVERIFY(moveOnDisk(_sync->localPath("in.txt"), outsidePath("out.txt")));
    QVERIFY(moveOnDisk(_sync->localPath("folder"), outsidePath("gone")));
    QTRY_COMPARE(QSet<QString>(_log->lines.begin(), _log->lines.end()),
                 (QSet<QString>{"removed in.txt", "removed folder"}));
    _log->lines.clear();

    // What happens in a folder that left the tree is none of the sync's business.
    QVERIFY(gTestWriteFile(_outside.path(), "gone/after.txt", "a").size() > 0);
    QCOMPARE(settle(), QStringList());
}

void TestDirWatcher::folderMadeAgainWhereOneMovedAway_data()
{
    QTest::addColumn<QString>("away");       // where "logs" goes; "<outside>/…" leaves the tree
    QTest::addColumn<int>("pauseMs");        // before a folder is made at its name again
    QTest::addColumn<QString>("newMovedTo"); // where the new folder goes at once ("" for nowhere)
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("control: made again after a pause")
        << "<outside>/logs" << 300 << "" << QStringList{"removed logs", "added logs", "added logs\\new.txt"};
    QTest::newRow("made again at once")
        << "<outside>/logs" << 0 << "" << QStringList{"removed logs", "added logs", "added logs\\new.txt"};
    QTest::newRow("moved within the tree, made again at once")
        << "archive" << 0 << ""
        << QStringList{"renamed archive<-logs", "added logs", "added logs\\new.txt", "added archive\\after.txt",
                       "added archive\\sub\\after.txt"};
    QTest::newRow("made again at once and renamed")
        << "<outside>/logs" << 0 << "archive"
        << QStringList{"removed logs", "added logs", "renamed archive<-logs", "added archive\\new.txt"};
    QTest::newRow("made again at once and moved into the hidden folder")
        << "<outside>/logs" << 0 << ".vek/logs" << QStringList{"removed logs", "added logs", "removed logs"};
}

// `mv logs elsewhere; mkdir logs` in one go: the watches of the folder that went follow it, the
// folder made at its name is watched as any new one, and neither is taken for the other.
void TestDirWatcher::folderMadeAgainWhereOneMovedAway()
{
    QFETCH(QString, away);
    QFETCH(int, pauseMs);
    QFETCH(QString, newMovedTo);
    QFETCH(QStringList, expected);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    QVERIFY(_sync->local().create("logs/sub/old.txt", "o"));
    settle();
    const QString outsideMark = QStringLiteral("<outside>");
    const QString awayPath =
        away.startsWith(outsideMark) ? outside.path() + away.mid(outsideMark.size()) : _sync->localPath(away);

    QVERIFY(moveOnDisk(_sync->localPath("logs"), awayPath));
    QTest::qWait(pauseMs);
    QVERIFY(_sync->local().createFolder("logs"));
    // The new folder is watched (and its content listed) before anything else happens to it.
    bool caughtUp = false;
    _watcher->afterPendingNotifications(this, [&] { caughtUp = true; });
    QTRY_VERIFY_WITH_TIMEOUT(caughtUp, 10000);
    if (!newMovedTo.isEmpty())
        QVERIFY(moveOnDisk(_sync->localPath("logs"), _sync->localPath(newMovedTo)));
    // A move-out is reported once its pairing time has passed; the writes come after that.
    QTRY_COMPARE_WITH_TIMEOUT(_log->lines.count("removed logs"), expected.count("removed logs"), 10000);

    QVERIFY(_sync->local().create((newMovedTo.isEmpty() ? QStringLiteral("logs") : newMovedTo) + "/new.txt", "n"));
    QVERIFY(gTestWriteFile(awayPath, "after.txt", "a").size() > 0);
    QVERIFY(gTestWriteFile(awayPath, "sub/after.txt", "a").size() > 0);
    QStringList lines = settle();
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(lines, expected);
}

void TestDirWatcher::newAndRenamedFoldersAreWatched()
{
    // Made faster than a watch can be added: the content is reported too.
    QVERIFY(_sync->local().create("new/deep/er/file.txt", "f"));
    const QStringList made = settle();
    for (const char *line : {"added new", "added new\\deep", "added new\\deep\\er", "added new\\deep\\er\\file.txt"})
        QVERIFY2(made.contains(QString::fromLatin1(line)), line);

    QVERIFY(_sync->local().rename("new", "renamed"));
    QCOMPARE(settle(), QStringList{"renamed renamed<-new"});
    QVERIFY(_sync->local().create("renamed/deep/er/more.txt", "m"));
    QCOMPARE(settle(), QStringList{"added renamed\\deep\\er\\more.txt"});
}

void TestDirWatcher::deletedWatchedFolder()
{
    QVERIFY(_sync->local().remove("docs"));
    QCOMPARE(settle(), (QStringList{"removed docs\\c.txt", "removed docs"}));
    QVERIFY(_sync->local().create("docs/again.txt", "a"));
    const QStringList again = settle();
    QVERIFY(again.contains("added docs"));
    QVERIFY(again.contains("added docs\\again.txt"));
}

void TestDirWatcher::burstOfCreates()
{
    constexpr int kFiles = 10000;
    QVERIFY(_sync->local().createFolder("burst"));
    QCOMPARE(settle(), QStringList{"added burst"});
    QSet<QString> expected;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("burst/f%1.txt").arg(i);
        QVERIFY(_sync->local().create(name, QByteArray::number(i)));
        expected << QStringLiteral("added burst\\f%1.txt").arg(i);
    }
    const QStringList lines = settle();
    // Either every file is reported, or the lost notifications are.
    if (lines.contains("full walk"))
        return;
    QSet<QString> added;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("added ")))
            added << line;
    }
    QCOMPARE(added.size(), kFiles);
    QCOMPARE(added, expected);
}

void TestDirWatcher::lostNotificationsAskForAFullWalk()
{
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    QVERIFY(limitFile.open(QIODevice::ReadOnly));
    const int queueLimit = limitFile.readAll().trimmed().toInt();
    QVERIFY(queueLimit > 0);

    // Hold the watcher between two reads while more changes happen than the queue holds.
    QVERIFY(_sync->local().createFolder("flood"));
    QCOMPARE(settle(), QStringList{"added flood"});
    QSemaphore held;
    QSemaphore release;
    QVERIFY(QMetaObject::invokeMethod(_watcher->threadContext(), [&] {
        held.release();
        release.acquire();
    }));
    QVERIFY(held.tryAcquire(1, 10000));
    for (int i = 0; i <= queueLimit; ++i)
        QVERIFY(_sync->local().create(QStringLiteral("flood/%1").arg(i), ""));
    QVERIFY(_sync->local().createFolder("flood/late"));
    release.release();

    QTRY_VERIFY_WITH_TIMEOUT(_log->lines.contains("full walk"), 30000);
    settle();
    // A folder made while notifications were lost is watched all the same.
    QVERIFY(_sync->local().create("flood/late/x.txt", "x"));
    QVERIFY(settle().contains("added flood\\late\\x.txt"));
}

QTEST_GUILESS_MAIN(TestDirWatcher)
#include "tst_dirwatcher.moc"

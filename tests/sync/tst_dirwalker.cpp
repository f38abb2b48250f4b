// The local folder walker against a stored snapshot on a real temporary sync folder.

#include "ActionOnMessage.h"
#include "BindMount.h"
#include "ClientOwnFoldersAt.h"
#include "DirWalker.h"
#include "FileSyncLog.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "LogCapture.h"
#include "MetaTypes.h"
#include "RawDatabase.h"
#include "SettledChecksum.h"
#include "SnapshotWriteQueue.h"
#include "SyncFolderFixture.h"
#include "TestFiles.h"
#include "UserDatabase.h"
#include "WalkResult.h"

#include <QtTest>

#include <cstdio>
#include <functional>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// What the walker reported, and whether it reported a walk or a missing sync folder.
struct Walked : WalkResult
{
    bool walked = false;
    bool unavailable = false;

    // One sorted line per reported item: "added \x", "renamed \new<-\old", …
    QStringList lines() const
    {
        QStringList result;
        auto list = [&result](const char *kind, const FSNodeMap &map, bool withOld) {
            for (const FSNode &node : map)
                result << QString::fromLatin1(kind) + QLatin1Char(' ') + node.item_path
                        + (withOld ? QStringLiteral("<-") + node.old_item_path : QString());
        };
        list("added", added, false);
        list("modified", modified, false);
        list("removed", removed, false);
        list("renamed", renamed, true);
        list("moved", moved, true);
        result.sort();
        return result;
    }
};

Walked walk(DirWalker &walker)
{
    Walked result;
    QObject::connect(&walker, &DirWalker::dirWalked, &walker,
                     [&result](const WalkResult &walked) {
                         result.walked = true;
                         static_cast<WalkResult &>(result) = walked;
                     },
                     Qt::DirectConnection);
    QObject::connect(&walker, &DirWalker::syncFolderUnavailable, &walker,
                     [&result] { result.unavailable = true; }, Qt::DirectConnection);
    walker.start();
    walker.wait();
    walker.disconnect(&walker);
    return result;
}

Walked walkFolder(const QString &syncDir, bool fullWalk = true)
{
    DirWalker walker(syncDir);
    walker.setFullWalk(fullWalk);
    return walk(walker);
}

// The items of a new folder's content, its sub-folders' included, by item path.
FSNodeMap contentOf(const NewItemTree &tree, int content, const QString &itemPath)
{
    FSNodeMap items;
    if (content < 0)
        return items;
    for (int item = tree.dirsBegin(content); item < tree.end(content); ++item) {
        const FSNode node = tree.node(item, itemPath);
        items.insert(node.item_path, node);
        items.insert(contentOf(tree, tree.content(item), node.item_path));
    }
    return items;
}

// Every item path a walk reported, the content of new folders included.
QSet<QString> reportedPaths(const Walked &result)
{
    QSet<QString> paths;
    for (const FSNodeMap *map : {&result.added, &result.modified, &result.removed, &result.renamed, &result.moved}) {
        for (const FSNode &node : *map) {
            paths.insert(node.item_path);
            for (const QString &path : contentOf(result.newContent, result.newContent.contentOf(node.item_path),
                                                 node.item_path).keys())
                paths.insert(path);
        }
    }
    return paths;
}

// Written this very moment, as an editor or a download writes (the fixture's modifier writes
// files as if they were written a while ago).
bool writeJustNow(SyncFolderFixture &sync, const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(sync.localPath(path)).absolutePath());
    QFile file(sync.localPath(path));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The file id attribute of one file given to another, as "cp -a" or "rsync -X" copy it.
bool copyFileIdAttribute(SyncFolderFixture &sync, const QString &from, const QString &to)
{
    const char *name = "user.vek.fileid";
    char value[256];
    const ssize_t size = ::getxattr(QFile::encodeName(sync.localPath(from)).constData(), name, value, sizeof value);
    return size > 0 && ::setxattr(QFile::encodeName(sync.localPath(to)).constData(), name, value, size, 0) == 0;
}

// A save that lands in a later second than the snapshot's time.
bool saveLater(SyncFolderFixture &sync, const QString &path, const QByteArray &content)
{
    return sync.local().write(path, content)
        && sync.local().setTime(path, QDateTime::currentDateTime().addSecs(60));
}

bool replaceByRename(SyncFolderFixture &sync, const QString &temporary, const QString &path)
{
    return std::rename(QFile::encodeName(sync.localPath(temporary)).constData(),
                       QFile::encodeName(sync.localPath(path)).constData())
        == 0;
}

using Change = std::function<bool(SyncFolderFixture &)>;

} // namespace

Q_DECLARE_METATYPE(Change)

class TestDirWalker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { gAppRegisterMetaTypes(); }
    void init();
    void cleanup() { _sync.reset(); }

    void reportsLocalChanges_data();
    void reportsLocalChanges();
    void newFolderIsReportedWholeAndMarkedUnsynced();
    void newItemsBeyondOneWriteAreAllMarkedUnsynced();
    void replacedFileKeepsItsServerIdentity();
    void neverFollowsLinks();
    void folderReplacedByLinkDuringTheWalkIsNotListed();
    void itemMovedIntoAFolderListedAheadIsNoRemoval();
    void pathsWithinTheFileSystemLimitsAreSynced();
    void pathsBeyondTheFileSystemLimitAreNeitherAddedNorRemoved();
    void missingSyncFolderIsNotEverythingDeleted_data();
    void missingSyncFolderIsNotEverythingDeleted();
    void unreadableFolderKeepsItsItems();
    void incrementalWalkVisitsOnlyUnsyncedFolders();
    void rowWithoutItsFoldersIdIsNoRemoval_data();
    void rowWithoutItsFoldersIdIsNoRemoval();
    void conflictMarksAreSettled_data();
    void conflictMarksAreSettled();
    void unsettledFileWaitsUntilItHasSettled_data();
    void unsettledFileWaitsUntilItHasSettled();
    void newFolderIsReportedOnlyByItsParentsWalk();
    void justDownloadedFileWaitsForNothing();
    void editNearTheRecordedTimeIsSeen_data();
    void editNearTheRecordedTimeIsSeen();
    void confirmedRowIsTrustedBySizeAndTime_data();
    void confirmedRowIsTrustedBySizeAndTime();
    void twoPresentPathsWithOneIdAreNoRename_data();
    void twoPresentPathsWithOneIdAreNoRename();
    void filterRules_data();
    void filterRules();
    void snapshotWritesCommitInBatches();
    void copyWithTheOriginalsAttributesIsANewFile();
    void manyFilesOfAFolderAreEachReadAsAlone_data();
    void manyFilesOfAFolderAreEachReadAsAlone();
    void newFileReadSettledConfirmsTheRowItsUploadWrote_data();
    void newFileReadSettledConfirmsTheRowItsUploadWrote();
    void otherSyncFoldersAndTheClientsOwnAreLeftOut_data();
    void otherSyncFoldersAndTheClientsOwnAreLeftOut();

private:
    std::unique_ptr<SyncFolderFixture> _sync;
};

void TestDirWalker::init()
{
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    _sync->session().setWebFilterFormats({QStringLiteral(".tmp"), QStringLiteral(".bak")});
    LocalFolderModifier &local = _sync->local();
    QVERIFY(local.create(QStringLiteral("a.txt"), "A"));
    QVERIFY(local.create(QStringLiteral("b.txt"), "B"));
    QVERIFY(local.create(QStringLiteral("docs/c.txt"), "C"));
    QVERIFY(local.createFolder(QStringLiteral("empty")));
    QVERIFY(_sync->markAllSynced());
}

void TestDirWalker::reportsLocalChanges_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing changed") << Change([](SyncFolderFixture &) { return true; }) << QStringList();
    QTest::newRow("new file") << Change([](SyncFolderFixture &s) { return s.local().create("new.txt", "N"); })
                              << QStringList{"added \\new.txt"};
    QTest::newRow("file saved") << Change([](SyncFolderFixture &s) { return saveLater(s, "a.txt", "A2"); })
                                << QStringList{"modified \\a.txt"};
    QTest::newRow("time set, content kept")
        << Change([](SyncFolderFixture &s) { return s.local().setTime("b.txt", QDateTime::currentDateTime().addDays(-3)); })
        << QStringList{"modified \\b.txt"};
    QTest::newRow("file deleted") << Change([](SyncFolderFixture &s) { return s.local().remove("b.txt"); })
                                  << QStringList{"removed \\b.txt"};
    QTest::newRow("folder deleted") << Change([](SyncFolderFixture &s) { return s.local().remove("docs"); })
                                    << QStringList{"removed \\docs"};
    QTest::newRow("renamed") << Change([](SyncFolderFixture &s) { return s.local().rename("a.txt", "z.txt"); })
                             << QStringList{"renamed \\z.txt<-\\a.txt"};
    QTest::newRow("case-only rename") << Change([](SyncFolderFixture &s) { return s.local().rename("a.txt", "A.txt"); })
                                      << QStringList{"renamed \\A.txt<-\\a.txt"};
    QTest::newRow("moved") << Change([](SyncFolderFixture &s) { return s.local().move("a.txt", "docs"); })
                           << QStringList{"moved \\docs\\a.txt<-\\a.txt"};
    QTest::newRow("moved and renamed")
        << Change([](SyncFolderFixture &s) { return s.local().move("a.txt", "docs") && s.local().rename("docs/a.txt", "q.txt"); })
        << QStringList{"moved \\docs\\q.txt<-\\a.txt", "renamed \\docs\\q.txt<-\\a.txt"};
    QTest::newRow("folder renamed, content travels with it")
        << Change([](SyncFolderFixture &s) { return s.local().rename("docs", "papers"); })
        << QStringList{"renamed \\papers<-\\docs"};
    QTest::newRow("folder moved, content travels with it")
        << Change([](SyncFolderFixture &s) { return s.local().move("docs", "empty"); })
        << QStringList{"moved \\empty\\docs<-\\docs"};
    QTest::newRow("file renamed inside a renamed folder") << Change([](SyncFolderFixture &s) {
        return s.local().rename("docs", "papers") && s.local().rename("papers/c.txt", "d.txt");
    }) << QStringList{"renamed \\papers\\d.txt<-\\docs\\c.txt", "renamed \\papers<-\\docs"};
    QTest::newRow("deleted and made again") << Change([](SyncFolderFixture &s) {
        return s.local().remove("a.txt") && s.local().create("a.txt", "fresh");
    }) << QStringList{"modified \\a.txt"};
    QTest::newRow("editor saves through a temporary file") << Change([](SyncFolderFixture &s) {
        return s.local().create("docs/.c.txt.swp", "C2") && replaceByRename(s, "docs/.c.txt.swp", "docs/c.txt");
    }) << QStringList{"modified \\docs\\c.txt"};
    QTest::newRow("editor keeps a backup")
        << Change([](SyncFolderFixture &s) { return s.local().rename("b.txt", "b.txt.bak") && s.local().create("b.txt", "B2"); })
        << QStringList{"modified \\b.txt"};
    QTest::newRow("file replaced by a folder") << Change([](SyncFolderFixture &s) {
        return s.local().remove("b.txt") && s.local().createFolder("b.txt");
    }) << QStringList{"added \\b.txt", "removed \\b.txt"};
    QTest::newRow("a name the server cannot take")
        << Change([](SyncFolderFixture &s) { return s.local().create("back\\slash.txt", "b"); }) << QStringList();
    QTest::newRow("not readable to its end (a pipe)")
        << Change([](SyncFolderFixture &s) { return ::mkfifo(QFile::encodeName(s.localPath("pipe.txt")).constData(), 0600) == 0; })
        << QStringList();
}

void TestDirWalker::reportsLocalChanges()
{
    QFETCH(Change, change);
    QFETCH(QStringList, expected);
    expected.sort();
    QVERIFY(change(*_sync));
    const Walked result = walkFolder(_sync->syncDir());
    QVERIFY(result.walked);
    QCOMPARE(result.lines(), expected);
    // What the walker reports carries the server's identity of known items.
    for (const FSNode &node : result.modified)
        QCOMPARE(node.rid, _sync->ridOf(node.item_path.mid(1).replace(QLatin1Char('\\'), QLatin1Char('/'))));
}

void TestDirWalker::newFolderIsReportedWholeAndMarkedUnsynced()
{
    QVERIFY(_sync->local().create("new/x.txt", "X"));
    QVERIFY(_sync->local().create("new/sub/y.txt", "YY"));
    // Names beyond ASCII (one outside the 16-bit plane) keep every character.
    QVERIFY(_sync->local().create("new/B.txt", "B"));
    QVERIFY(_sync->local().create(QString::fromUtf8("new/\xc3\x84 \xc3\xbc.txt"), "U"));
    QVERIFY(_sync->local().create(QString::fromUtf8("new/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80.txt"), "E"));
    const Walked result = walkFolder(_sync->syncDir());
    QCOMPARE(result.lines(), QStringList{"added \\new"});
    QVERIFY(result.added.value("\\new").is_dir);
    const NewItemTree &tree = result.newContent;
    const int content = tree.contentOf("\\new");
    QVERIFY(content >= 0);
    // The folder's own items: its folders first, then its files, each in the order of the names.
    QStringList names;
    for (int item = tree.dirsBegin(content); item < tree.end(content); ++item)
        names << tree.name(item);
    const QStringList ordered{"sub", QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac"), "B.txt", "x.txt",
                              QString::fromUtf8("\xc3\x84 \xc3\xbc.txt")};
    QCOMPARE(names, ordered);

    const FSNodeMap items = contentOf(tree, content, "\\new");
    QCOMPARE(items.keys(),
             (QStringList{"\\new\\B.txt", "\\new\\sub", "\\new\\sub\\y.txt", "\\new\\x.txt",
                          QString::fromUtf8("\\new\\\xc3\x84 \xc3\xbc.txt"), QString::fromUtf8("\\new\\\xe6\x97\xa5\xe6\x9c\xac"),
                          QString::fromUtf8("\\new\\\xe6\x97\xa5\xe6\x9c\xac\\\xf0\x9f\x98\x80.txt")}));
    // Each item as the records keep it: the id on disk, the settled size, time and checksum.
    for (const FSNode &node : items) {
        const QString local = _sync->localPath(node.item_path.mid(1).replace(QLatin1Char('\\'), QLatin1Char('/')));
        QString id;
        QVERIFY(gAppGetFileId(local, id));
        QCOMPARE(node.fileid, id);
        QCOMPARE(node.is_dir, QFileInfo(local).isDir());
        QCOMPARE(qint64(node.last_modified), QFileInfo(local).lastModified().toSecsSinceEpoch());
        QVERIFY(node.prid.isEmpty() && node.rid.isEmpty());
        if (node.is_dir)
            continue;
        QFile file(local);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(node.file_size, qint64(bytes.size()));
        QCOMPARE(node.file_checksum, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    }

    UserDatabase database(_sync->databasePath());
    const QStringList unsynced = items.keys() << "\\new";
    for (const QString &path : unsynced)
        QVERIFY2(database.isItemUnsynced(path), qPrintable(path));

    // The incremental walk lists the unsynced folders again: the content is still reported once.
    const Walked again = walkFolder(_sync->syncDir(), false);
    QCOMPARE(again.lines(), QStringList{"added \\new"});
}

// The unsynced marks of a walk go in a few hundred at a time: none is lost between the writes.
void TestDirWalker::newItemsBeyondOneWriteAreAllMarkedUnsynced()
{
    const int files = 2 * SnapshotWriteQueue::RowsPerCommit + 1;
    for (int i = 0; i < files; ++i)
        QVERIFY(_sync->local().create(QStringLiteral("many/f%1.txt").arg(i), "x"));
    QCOMPARE(walkFolder(_sync->syncDir()).lines(), QStringList{"added \\many"});
    UserDatabase database(_sync->databasePath());
    QVERIFY(database.isItemUnsynced(QStringLiteral("\\many")));
    for (int i = 0; i < files; ++i)
        QVERIFY2(database.isItemUnsynced(QStringLiteral("\\many\\f%1.txt").arg(i)), qPrintable(QString::number(i)));
}

void TestDirWalker::replacedFileKeepsItsServerIdentity()
{
    UserDatabase database(_sync->databasePath());
    std::unique_ptr<FSNode> before;
    QVERIFY(database.getMetadataByItemPath("\\a.txt", before));
    QVERIFY(_sync->local().remove("a.txt"));
    QVERIFY(_sync->local().create("a.txt", "other content"));
    const FSNode replaced = walkFolder(_sync->syncDir()).modified.value("\\a.txt");
    QCOMPARE(replaced.rid, before->rid);
    QCOMPARE(replaced.file_revision, before->file_revision);
    QCOMPARE(replaced.file_size, qint64(13));
    QVERIFY(replaced.fileid != before->fileid);
}

void TestDirWalker::neverFollowsLinks()
{
    QVERIFY(QFile::link(_sync->syncDir(), _sync->localPath("loop")));
    QVERIFY(QFile::link(QDir::tempPath(), _sync->localPath("docs/outside")));
    QVERIFY(QFile::link(_sync->localPath("a.txt"), _sync->localPath("alias.txt")));
    QVERIFY(QFile::link(_sync->localPath("nowhere"), _sync->localPath("dangling")));
    const Walked result = walkFolder(_sync->syncDir());
    QVERIFY(result.walked);
    QCOMPARE(result.lines(), QStringList());
}

// A known folder replaced by a link to a folder elsewhere after its parent was listed: what
// the link leads to is neither listed nor taken for the folder's content.
void TestDirWalker::folderReplacedByLinkDuringTheWalkIsNotListed()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QVERIFY(QDir().mkpath(elsewhere.filePath("docs")));
    QFile outside(elsewhere.filePath("docs/outside.txt"));
    QVERIFY(outside.open(QIODevice::WriteOnly) && outside.write("O") == 1 && outside.flush());
    QVERIFY(outside.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    outside.close();
    bool replaced = false;
    // The sync folder's own listing logs its hidden folder as filtered, before it enters docs.
    const ActionOnMessage replaceWhileWalking(QStringLiteral("\\.vek"), [&](const QString &) {
        const QString docs = _sync->localPath("docs");
        replaced = QDir(docs).removeRecursively() && QFile::link(elsewhere.filePath("docs"), docs);
    });
    const Walked result = walkFolder(_sync->syncDir());
    QVERIFY(replaced);
    QVERIFY(result.walked);
    QCOMPARE(result.lines(), QStringList());
}

// A full walk lists the folders it enters next ahead of time. An item moved, meanwhile, from a
// folder not listed yet into one listed already is in neither listing: it is a move all the
// same, never a removal (which would delete it on the server).
// Promise: unknown taken as deleted — a listing older than its folder's entries is no listing.
void TestDirWalker::itemMovedIntoAFolderListedAheadIsNoRemoval()
{
    LocalFolderModifier &local = _sync->local();
    for (const QString folder : {QStringLiteral("A"), QStringLiteral("B")})
        QVERIFY(local.create(folder + QStringLiteral("/d1/x.txt"), "X"));
    QVERIFY(_sync->markAllSynced());
    for (const QString folder : {QStringLiteral("A"), QStringLiteral("B")}) {
        // new.txt gets its id when its folder is listed; Thumbs.db is filtered, with a log line.
        QVERIFY(local.create(folder + QStringLiteral("/new.txt"), "N"));
        QVERIFY(local.create(folder + QStringLiteral("/Thumbs.db"), "T"));
    }
    // The first folder the walk enters (from) has its own items examined; the other (to) is
    // listed ahead meanwhile. Then x.txt goes from below the first to the other.
    QString from;
    QString to;
    bool listedAhead = false;
    bool moved = false;
    const ActionOnMessage moveWhileWalking(QStringLiteral("Thumbs.db"), [&](const QString &message) {
        from = message.contains(QLatin1String("\\A\\")) ? QStringLiteral("A") : QStringLiteral("B");
        to = from == QLatin1String("A") ? QStringLiteral("B") : QStringLiteral("A");
        const QByteArray witness = QFile::encodeName(_sync->localPath(to + QStringLiteral("/new.txt")));
        for (int waited = 0; waited < 30000 && !listedAhead; waited += 10) {
            listedAhead = ::getxattr(witness.constData(), "user.vek.fileid", nullptr, 0) > 0;
            QThread::msleep(10);
        }
        moved = listedAhead && local.move(from + QStringLiteral("/d1/x.txt"), to);
    });

    const Walked result = walkFolder(_sync->syncDir());
    QVERIFY(listedAhead);
    QVERIFY(moved);
    QCOMPARE(result.lines(), (QStringList{"added \\A\\new.txt", "added \\B\\new.txt",
                                          QStringLiteral("moved \\%1\\x.txt<-\\%2\\d1\\x.txt").arg(to, from)}));
}

// The limits are the file system's: 300 characters of short names, or a name of 255 bytes,
// fit and are synced like any other item.
void TestDirWalker::pathsWithinTheFileSystemLimitsAreSynced()
{
    QString folder = QStringLiteral("folder");
    while (_sync->localPath(folder).size() < 300)
        folder += QStringLiteral("/folder");
    QVERIFY(_sync->local().createFolder(folder));
    QVERIFY(_sync->markAllSynced());
    // 84 characters of 3 bytes and a suffix of 3: a file without one is never sent.
    const QString longestName = QString::fromUtf8("名").repeated(84) + QStringLiteral(".tx");
    QVERIFY(_sync->local().create(folder + "/deep.txt", "deep"));
    QVERIFY(_sync->local().create(longestName, "255 bytes"));
    QCOMPARE(walkFolder(_sync->syncDir()).lines(),
             QStringList({"added \\" + QString(folder).replace('/', '\\') + "\\deep.txt", "added \\" + longestName}));
}

// A path beyond 4095 bytes can only be made below an open folder (openat); nothing opens it by
// its path, so it is neither sent as new nor, when the snapshot knows it, taken as deleted.
void TestDirWalker::pathsBeyondTheFileSystemLimitAreNeitherAddedNorRemoved()
{
    const QString name(250, QLatin1Char('n'));
    QString folder = name;
    while (_sync->localPath(folder + '/' + name).size() <= 4095)
        folder += '/' + name;
    QVERIFY(_sync->local().createFolder(folder));
    QVERIFY(_sync->markAllSynced());
    const QString known(250, QLatin1Char('k'));
    const QString fresh(250, QLatin1Char('f'));
    QVERIFY(!gAppLocalPathFits(_sync->localPath(folder + '/' + known)));

    const int folderFd = ::open(QFile::encodeName(_sync->localPath(folder)).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(folderFd >= 0);
    const auto made = [folderFd](const QString &name) {
        const int fd = ::openat(folderFd, QFile::encodeName(name).constData(), O_CREAT | O_WRONLY, 0644);
        return fd >= 0 && ::write(fd, "x", 1) == 1 && ::close(fd) == 0;
    };
    const bool bothMade = made(known) && made(fresh);
    FSNode row('\\' + QString(folder).replace('/', '\\') + '\\' + known, false);
    row.rid = QStringLiteral("r-known");
    row.prid = _sync->ridOf(folder);
    row.fileid = QStringLiteral("{00000000-0000-0000-0000-00000000000A}");
    row.file_size = 1;
    const bool recorded = UserDatabase(_sync->databasePath()).updateMetadata(row);
    const Walked result = walkFolder(_sync->syncDir());
    // The temporary folder's removal cannot reach them by their paths either.
    ::unlinkat(folderFd, QFile::encodeName(known).constData(), 0);
    ::unlinkat(folderFd, QFile::encodeName(fresh).constData(), 0);
    ::close(folderFd);

    QVERIFY(bothMade);
    QVERIFY(recorded);
    QVERIFY(result.walked);
    QCOMPARE(result.lines(), QStringList());
}

void TestDirWalker::missingSyncFolderIsNotEverythingDeleted_data()
{
    QTest::addColumn<QString>("gone");
    QTest::newRow("hidden folder gone") << QStringLiteral(".vek");
    QTest::newRow("sync folder gone") << QString();
}

void TestDirWalker::missingSyncFolderIsNotEverythingDeleted()
{
    QFETCH(QString, gone);
    QVERIFY(QDir(_sync->localPath(gone)).removeRecursively());
    const Walked result = walkFolder(_sync->syncDir());
    QVERIFY(result.unavailable);
    QVERIFY(!result.walked);
}

void TestDirWalker::unreadableFolderKeepsItsItems()
{
    if (::geteuid() == 0)
        QSKIP("permissions do not stop root from reading a folder");
    QVERIFY(QFile::setPermissions(_sync->localPath("docs"), QFileDevice::WriteOwner));
    const Walked result = walkFolder(_sync->syncDir());
    QFile::setPermissions(_sync->localPath("docs"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(result.lines(), QStringList());
}

void TestDirWalker::incrementalWalkVisitsOnlyUnsyncedFolders()
{
    QVERIFY(_sync->local().create("new.txt", "N"));
    QVERIFY(_sync->local().create("docs/d.txt", "D"));
    QVERIFY(_sync->local().remove("docs/c.txt"));
    QCOMPARE(walkFolder(_sync->syncDir(), false).lines(), QStringList());

    UserDatabase database(_sync->databasePath());
    QVERIFY(database.updateUnsyncedItem("\\docs\\d.txt", 1, 1));
    QCOMPARE(walkFolder(_sync->syncDir(), false).lines(),
             (QStringList{"added \\docs\\d.txt", "removed \\docs\\c.txt"}));
}

void TestDirWalker::rowWithoutItsFoldersIdIsNoRemoval_data()
{
    QTest::addColumn<bool>("fullWalk");
    QTest::newRow("whole folder") << true;
    QTest::newRow("unsynced folders, the top among them") << false;
}

// A row of a file in a folder that records no server parent (as an earlier version wrote the
// rows of some new files) is listed below the top: the walk of the top, where the file is not,
// must not report it removed while it is still where its row says. Gone, it is removed.
void TestDirWalker::rowWithoutItsFoldersIdIsNoRemoval()
{
    QFETCH(bool, fullWalk);
    RawDatabase raw(_sync->databasePath());
    QVERIFY(raw.exec(QStringLiteral("UPDATE last_sync_snapshort SET prid = NULL WHERE item_path = '\\docs\\c.txt'")));
    QVERIFY(UserDatabase(_sync->databasePath()).updateUnsyncedItem("\\a.txt", 1, 1));
    QCOMPARE(walkFolder(_sync->syncDir(), fullWalk).lines(), QStringList());

    QVERIFY(_sync->local().remove("docs/c.txt"));
    QCOMPARE(walkFolder(_sync->syncDir(), fullWalk).lines(), QStringList{"removed \\docs\\c.txt"});
}

void TestDirWalker::conflictMarksAreSettled_data()
{
    QTest::addColumn<int>("conflict");
    QTest::addColumn<QString>("local"); // what happened to the local file since
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("rowKept");
    QTest::addColumn<QString>("fileId"); // "" the row keeps its file id
    QTest::addColumn<bool>("downloaded");

    // Refused because the server holds a version this client has not seen: the local file is
    // not uploaded over it, whichever way it was saved, and the conflict stays until the user
    // resolves it.
    QTest::newRow("refused once, edited: stays in conflict")
        << 1 << "edited" << QStringList() << true << QString() << true;
    QTest::newRow("refused once, saved through a temporary file: stays in conflict")
        << 1 << "replaced" << QStringList() << true << QString() << true;
    QTest::newRow("refused once, gone: fetched afresh") << 1 << "gone" << QStringList() << true << QStringLiteral("0") << false;
    QTest::newRow("refused for good, edited: uploaded as new")
        << 2 << "edited" << QStringList{"added \\a.txt"} << false << QString() << true;
    QTest::newRow("refused for good, gone: fetched afresh")
        << 2 << "gone" << QStringList() << true << QStringLiteral("0") << false;
    QTest::newRow("client conflict, gone: fetched afresh")
        << 3 << "gone" << QStringList() << true << QStringLiteral("0") << false;
    QTest::newRow("client conflict, edited: left alone") << 3 << "edited" << QStringList() << true << QString() << true;
    QTest::newRow("client conflict, saved through a temporary file: left alone")
        << 3 << "replaced" << QStringList() << true << QString() << true;
}

void TestDirWalker::conflictMarksAreSettled()
{
    QFETCH(int, conflict);
    QFETCH(QString, local);
    QFETCH(QStringList, expected);
    QFETCH(bool, rowKept);
    QFETCH(QString, fileId);
    QFETCH(bool, downloaded);

    UserDatabase database(_sync->databasePath());
    std::unique_ptr<FSNode> row;
    QVERIFY(database.getMetadataByItemPath("\\a.txt", row));
    row->file_conflict = conflict;
    QVERIFY(database.updateMetadata(*row));
    FileSyncLog log;
    log.item_path = "\\a.txt";
    log.state = FileSyncLog::ConflictA;
    QVERIFY(database.insertFileSyncLog(log));
    log.state = FileSyncLog::SyncFailed;
    QVERIFY(database.insertFileSyncLog(log));
    if (local == "edited") {
        QVERIFY(saveLater(*_sync, "a.txt", "A, edited here"));
    } else if (local == "replaced") {
        QVERIFY(_sync->local().create(".a.txt.swp", "A, edited here"));
        QVERIFY(replaceByRename(*_sync, ".a.txt.swp", "a.txt"));
    } else {
        QVERIFY(_sync->local().remove("a.txt"));
        QVERIFY(database.updateFileItemDownloaded("\\a.txt", true));
    }

    const Walked result = walkFolder(_sync->syncDir());
    QCOMPARE(result.lines(), expected);
    std::unique_ptr<FSNode> after;
    QCOMPARE(database.getMetadataByrid(row->rid, after), rowKept);
    if (rowKept) {
        QCOMPARE(after->fileid, fileId.isEmpty() ? row->fileid : fileId);
        QCOMPARE(after->file_downloaded, downloaded);
        QCOMPARE(after->file_conflict, local == "gone" ? 0 : conflict);
    }
    // Settling a mark clears the item's log, except failures; a conflict that stays keeps it.
    const int logRows = database.findFileSyncLogList(SyncLogConflicts).size();
    QCOMPARE(logRows, conflict != 2 && local != "gone" ? 1 : 0);
    QCOMPARE(database.findFileSyncLogList(SyncLogFailures).size(), 1);
}

void TestDirWalker::unsettledFileWaitsUntilItHasSettled_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<QStringList>("settled"); // what the walk reports once the file has settled

    QTest::newRow("new file") << Change([](SyncFolderFixture &s) { return writeJustNow(s, "new.txt", "half"); })
                              << "new.txt" << QStringList{"added \\new.txt"};
    QTest::newRow("known file written") << Change([](SyncFolderFixture &s) { return writeJustNow(s, "a.txt", "A, half"); })
                                        << "a.txt" << QStringList{"modified \\a.txt"};
    // Not taken for deleted while the new content at its path waits.
    QTest::newRow("known file deleted and written again") << Change([](SyncFolderFixture &s) {
        return s.local().remove("b.txt") && writeJustNow(s, "b.txt", "B, half");
    }) << "b.txt" << QStringList{"modified \\b.txt"};
    // Its entry on the unsynced list carries the time of its row: it must outlive the run's end.
    QTest::newRow("known file written in the second a download recorded") << Change([](SyncFolderFixture &s) {
        UserDatabase database(s.databasePath());
        std::unique_ptr<FSNode> row;
        if (!writeJustNow(s, "a.txt", "Z") || !database.getMetadataByItemPath("\\a.txt", row))
            return false;
        row->last_modified = quint32(QFileInfo(s.localPath("a.txt")).lastModified().toSecsSinceEpoch());
        return database.updateMetadata(*row);
    }) << "a.txt" << QStringList{"modified \\a.txt"};
    QTest::newRow("file in a new folder") << Change([](SyncFolderFixture &s) {
        return s.local().create("new/done.txt", "done") && writeJustNow(s, "new/half.txt", "half");
    }) << "new/half.txt" << QStringList{"added \\new"};
}

// Promise: a file uploaded while it was being written — a checksum is taken only from a file
// that did not change for two seconds; until then it waits, on the unsynced list, so that
// even a walk of the unsynced folders only finds it once it has settled.
void TestDirWalker::unsettledFileWaitsUntilItHasSettled()
{
    QFETCH(Change, change);
    QFETCH(QString, waiting);
    QFETCH(QStringList, settled);
    QVERIFY(change(*_sync));
    const QString itemPath = "\\" + QString(waiting).replace('/', '\\');
    const qint64 writtenMs = QFileInfo(_sync->localPath(waiting)).lastModified().toMSecsSinceEpoch();

    DirWalker walker(_sync->syncDir());
    const Walked first = walk(walker);
    QVERIFY(first.walked);
    QVERIFY2(!reportedPaths(first).contains(itemPath), qPrintable(first.lines().join(", ")));
    QVERIFY(first.removed.isEmpty());
    // The file may have settled once its last write is SettleMs old, and not later.
    QVERIFY(walker.settledAtMs() > writtenMs);
    QVERIFY(walker.settledAtMs() <= writtenMs + SettledChecksum::SettleMs);
    // The run ends: what waits stays on the list.
    UserDatabase database(_sync->databasePath());
    QVERIFY(database.clearSyncedItemsInUnsyncTempTable(first.marksWalkedUpTo));
    QVERIFY(database.isItemUnsynced(itemPath));

    // Time passes: the file was last written a while ago.
    QVERIFY(_sync->local().setTime(waiting, QDateTime::currentDateTime().addSecs(-10)));
    walker.setFullWalk(false);
    const Walked later = walk(walker);
    QCOMPARE(later.lines(), settled);
    QVERIFY(reportedPaths(later).contains(itemPath));
    QCOMPARE(walker.settledAtMs(), qint64(0));
}

// A walk of the unsynced folders lists a new folder from its parent, which reports it whole;
// the watcher recorded the folder's files too, so it is also a folder of unsynced items. Listed
// as such a moment later, the files the first look left waiting (just written) and the second
// found settled were reported on their own, without a server id for their folder: the run sent
// them to the top of the server's disk before it created the folder.
void TestDirWalker::newFolderIsReportedOnlyByItsParentsWalk()
{
    // As the folder watcher's change handler records them.
    UserDatabase database(_sync->databasePath());
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    QVERIFY(database.updateUnsyncedItem("\\burst", now, 1));
    QStringList files;
    for (int i = 0; i < 20; ++i) {
        const QString path = QStringLiteral("burst/f%1.txt").arg(i);
        QVERIFY(writeJustNow(*_sync, path, QByteArray::number(i)));
        QVERIFY(database.updateUnsyncedItem("\\" + QString(path).replace('/', '\\'), now, 1));
        files << path;
    }
    Walked result;
    {
        // The writer is done by the time the walk looks again.
        ActionOnMessage quietSince("waits until it has settled: \\burst\\", [&](const QString &) {
            for (const QString &path : qAsConst(files))
                _sync->local().setTime(path, QDateTime::currentDateTime().addSecs(-10));
        });
        result = walkFolder(_sync->syncDir(), false);
    }
    QCOMPARE(result.lines(), QStringList{"added \\burst"});
    for (const QString &path : qAsConst(files))
        QVERIFY(database.isItemUnsynced("\\" + QString(path).replace('/', '\\')));

    // The next walk takes them, with their folder.
    const Walked next = walkFolder(_sync->syncDir(), false);
    QCOMPARE(next.lines(), QStringList{"added \\burst"});
    QCOMPARE(contentOf(next.newContent, next.newContent.contentOf("\\burst"), "\\burst").size(), files.size());
}

// A download recorded the file a moment ago: it holds what its row says, so there is nothing
// to report and no reason for a follow-up walk.
void TestDirWalker::justDownloadedFileWaitsForNothing()
{
    UserDatabase database(_sync->databasePath());
    std::unique_ptr<FSNode> row;
    QVERIFY(database.getMetadataByItemPath("\\a.txt", row));
    QVERIFY(writeJustNow(*_sync, "a.txt", "from the server"));
    row->file_size = 15;
    row->file_checksum = QString::fromLatin1(QCryptographicHash::hash("from the server", QCryptographicHash::Md5).toHex());
    row->last_modified = quint32(QFileInfo(_sync->localPath("a.txt")).lastModified().toSecsSinceEpoch());
    QVERIFY(database.updateMetadata(*row));

    DirWalker walker(_sync->syncDir());
    QCOMPARE(walk(walker).lines(), QStringList());
    QCOMPARE(walker.settledAtMs(), qint64(0));
    QVERIFY(!database.isItemUnsynced("\\a.txt"));
}

void TestDirWalker::editNearTheRecordedTimeIsSeen_data()
{
    QTest::addColumn<QByteArray>("content"); // "A" is what the row records
    QTest::addColumn<int>("secondsFromRow");
    QTest::addColumn<bool>("modified");

    QTest::newRow("same size, same second") << QByteArray("Z") << 0 << true;
    QTest::newRow("other size, same second") << QByteArray("AZ") << 0 << true;
    QTest::newRow("same size, within 2 s after") << QByteArray("Z") << 2 << true;
    QTest::newRow("same size, within 2 s before") << QByteArray("Z") << -2 << true;
    QTest::newRow("other size, a minute later") << QByteArray("AZ") << 60 << true;
    QTest::newRow("same content, same second") << QByteArray("A") << 0 << false;
    QTest::newRow("same content, within 2 s: not an edit") << QByteArray("A") << 2 << false;
}

// The recorded time has whole seconds only: near it, the size and then the content decide.
void TestDirWalker::editNearTheRecordedTimeIsSeen()
{
    QFETCH(QByteArray, content);
    QFETCH(int, secondsFromRow);
    QFETCH(bool, modified);
    std::unique_ptr<FSNode> row;
    QVERIFY(UserDatabase(_sync->databasePath()).getMetadataByItemPath("\\a.txt", row));
    QVERIFY(_sync->local().write("a.txt", content));
    QVERIFY(_sync->local().setTime("a.txt", QDateTime::fromSecsSinceEpoch(row->last_modified + secondsFromRow)));

    const Walked result = walkFolder(_sync->syncDir());
    QCOMPARE(result.lines(), modified ? QStringList{"modified \\a.txt"} : QStringList());
    if (modified) {
        const FSNode node = result.modified.value("\\a.txt");
        QCOMPARE(node.file_size, qint64(content.size()));
        QCOMPARE(node.file_checksum, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
        QCOMPARE(node.last_modified, quint32(row->last_modified + secondsFromRow));
    }
}

void TestDirWalker::confirmedRowIsTrustedBySizeAndTime_data()
{
    QTest::addColumn<Change>("change"); // after a walk that confirmed the rows
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("read"); // whether the walk reads a.txt

    QTest::newRow("nothing changed: nothing read") << Change([](SyncFolderFixture &) { return true; })
                                                   << QStringList() << false;
    QTest::newRow("saved later: seen by its time")
        << Change([](SyncFolderFixture &s) { return saveLater(s, "a.txt", "Z"); }) << QStringList{"modified \\a.txt"}
        << true;
    // The mark holds for the content facts it was given with, not for a row rewritten since.
    QTest::newRow("row rewritten with other content, same size and time") << Change([](SyncFolderFixture &s) {
        UserDatabase database(s.databasePath());
        std::unique_ptr<FSNode> row;
        if (!database.getMetadataByItemPath("\\a.txt", row))
            return false;
        row->file_checksum = QString::fromLatin1(QCryptographicHash::hash("Q", QCryptographicHash::Md5).toHex());
        return database.updateMetadata(*row);
    }) << QStringList{"modified \\a.txt"} << true;
    // The row keeps the stamp of the file that read found: size and second tell nothing then.
    QTest::newRow("rewritten in its second, same size: seen by its stamp")
        << Change([](SyncFolderFixture &s) { return s.local().rewriteInItsSecond("a.txt", "Z"); })
        << QStringList{"modified \\a.txt"} << true;
    QTest::newRow("replaced by a copy of other content with its time")
        << Change([](SyncFolderFixture &s) { return s.local().replaceByCopyWithItsTime("a.txt", "Z"); })
        << QStringList{"modified \\a.txt"} << true;
    QTest::newRow("replaced by a copy of the same content with its time: read, nothing sent")
        << Change([](SyncFolderFixture &s) { return s.local().replaceByCopyWithItsTime("a.txt", "A"); })
        << QStringList() << true;
}

// A walk that read a file settled, with the size, time and content of its row, confirms the
// row and gives it the stamp of the file it read: later walks know the unchanged file by that
// stamp and do not read it again, while any later write moves the stamp (whatever second its
// time is set back to) and is read.
void TestDirWalker::confirmedRowIsTrustedBySizeAndTime()
{
    QFETCH(Change, change);
    QFETCH(QStringList, expected);
    QFETCH(bool, read);
    // The fixture wrote its files a while ago: this walk reads them settled.
    QCOMPARE(walkFolder(_sync->syncDir()).lines(), QStringList());
    QVERIFY(change(*_sync));

    LogCapture log;
    QCOMPARE(walkFolder(_sync->syncDir()).lines(), expected);
    QCOMPARE(log.linesOf(QStringLiteral("gAppFileChecksum"), _sync->localPath("a.txt")).isEmpty(), !read);
    QVERIFY(log.linesOf(QStringLiteral("gAppFileChecksum"), _sync->localPath("b.txt")).isEmpty());
}

void TestDirWalker::twoPresentPathsWithOneIdAreNoRename_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("id attribute copied with the file") << Change([](SyncFolderFixture &s) {
        return s.local().create("b copy.txt", "A") && copyFileIdAttribute(s, "a.txt", "b copy.txt");
    }) << QStringList{"added \\b copy.txt"};
    QTest::newRow("copied into another folder, then edited") << Change([](SyncFolderFixture &s) {
        return s.local().create("docs/a.txt", "A") && copyFileIdAttribute(s, "a.txt", "docs/a.txt")
            && s.local().write("docs/a.txt", "A, edited");
    }) << QStringList{"added \\docs\\a.txt"};
    QTest::newRow("hard link") << Change([](SyncFolderFixture &s) {
        return ::link(QFile::encodeName(s.localPath("a.txt")).constData(), QFile::encodeName(s.localPath("link.txt")).constData()) == 0;
    }) << QStringList{}; // a second name of the one file: logged, not taken (tst_syncrun)
}

// One id on two paths that both exist: neither is a rename of the other. The known path stays
// as it is, the other is new (or, the same file's second name, not taken), and a second walk
// says the same.
void TestDirWalker::twoPresentPathsWithOneIdAreNoRename()
{
    QFETCH(Change, change);
    QFETCH(QStringList, expected);
    QVERIFY(change(*_sync));
    QCOMPARE(walkFolder(_sync->syncDir()).lines(), expected);
    QCOMPARE(walkFolder(_sync->syncDir()).lines(), expected);
    std::unique_ptr<FSNode> row;
    QVERIFY(UserDatabase(_sync->databasePath()).getMetadataByItemPath("\\a.txt", row));
    QCOMPARE(row->rid, _sync->ridOf("a.txt"));
}

void TestDirWalker::filterRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("filtered");

    QTest::newRow("office lock file") << "~$report.docx" << false << true;
    QTest::newRow("tilde without dollar") << "~report.docx" << false << false;
    QTest::newRow("thumbs.db any case") << "thumbs.db" << false << true;
    QTest::newRow("Desktop.ini") << "DESKTOP.INI" << false << true;
    QTest::newRow("listed extension, other case") << "draft.TMP" << false << true;
    QTest::newRow("listed extension of a folder") << "archive.bak" << true << false;
    QTest::newRow("no dot") << "Makefile" << false << false;
    QTest::newRow("unlisted extension") << "notes.txt" << false << false;
    QTest::newRow("only the last extension counts") << "data.tmp.txt" << false << false;
    QTest::newRow("the hidden folder") << ".vek" << true << true;
}

void TestDirWalker::filterRules()
{
    QFETCH(QString, name);
    QFETCH(bool, isFolder);
    QFETCH(bool, filtered);
    if (name != QLatin1String(".vek")) {
        QVERIFY(isFolder ? _sync->local().createFolder(name) : _sync->local().create(name, "x"));
    }
    DirWalker walker(_sync->syncDir());
    const QStringList extensions{".tmp", ".bak"};
    QCOMPARE(walker.isFileFiltered(extensions, QFileInfo(_sync->localPath(name))), filtered);
    // The walk agrees; a file without a suffix, which the filter keeps, the server refuses: the
    // walk logs it rather than sending it.
    const bool sent = !filtered && name != QLatin1String(".vek") && (isFolder || name.contains(QLatin1Char('.')));
    QCOMPARE(walkFolder(_sync->syncDir()).added.contains("\\" + name), sent);
}

void TestDirWalker::snapshotWritesCommitInBatches()
{
    UserDatabase database(_sync->databasePath());
    constexpr int kRows = 2 * SnapshotWriteQueue::RowsPerCommit + 100;
    constexpr int kFailing = 2 * SnapshotWriteQueue::RowsPerCommit + 50;
    {
        SnapshotWriteQueue writes(database);
        for (int row = 0; row < kRows; ++row) {
            writes.add([row](UserDatabase &db) {
                FSNode node(QStringLiteral("\\batch\\%1").arg(row), false);
                node.rid = QStringLiteral("batch-%1").arg(row);
                return row != kFailing && db.updateMetadata(node);
            });
        }
        QCOMPARE(writes.pending(), kRows);
        QVERIFY(!writes.flush());
        QCOMPARE(writes.pending(), 0);
    }
    // Whole batches are kept; the batch with the failed write is rolled back as one.
    QVERIFY(database.isRidExists(QStringLiteral("batch-0")));
    QVERIFY(database.isRidExists(QStringLiteral("batch-%1").arg(2 * SnapshotWriteQueue::RowsPerCommit - 1)));
    QVERIFY(!database.isRidExists(QStringLiteral("batch-%1").arg(2 * SnapshotWriteQueue::RowsPerCommit)));
    QVERIFY(!database.isRidExists(QStringLiteral("batch-%1").arg(kRows - 1)));
}

// A copy made with cp -a carries the original's extended attributes, the file id among them.
void TestDirWalker::copyWithTheOriginalsAttributesIsANewFile()
{
    std::unique_ptr<FSNode> known;
    QVERIFY(UserDatabase(_sync->databasePath()).getMetadataByItemPath("\\a.txt", known));
    const QString idBefore = known->fileid;
    QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), _sync->localPath("a.txt"), _sync->localPath("copy.txt")}), 0);
    QVERIFY(_sync->local().write("copy.txt", "edited copy"));

    const Walked result = walkFolder(_sync->syncDir());
    QCOMPARE(result.lines(), QStringList{"added \\copy.txt"});
    const FSNode copy = result.added.value("\\copy.txt");
    QCOMPARE(copy.file_checksum, QString::fromLatin1(QCryptographicHash::hash("edited copy", QCryptographicHash::Md5).toHex()));
    QVERIFY(copy.fileid != idBefore);
    QString idAfter;
    QVERIFY(gAppGetFileId(_sync->localPath("a.txt"), idAfter));
    QCOMPARE(idAfter, idBefore);
}


void TestDirWalker::manyFilesOfAFolderAreEachReadAsAlone_data()
{
    QTest::addColumn<QString>("folder"); // where the new files go
    QTest::addColumn<bool>("newFolder");
    QTest::newRow("the top folder") << QString() << false;
    QTest::newRow("a known folder") << QStringLiteral("docs/") << false;
    QTest::newRow("a new folder") << QStringLiteral("inbox/") << true;
}

// Enough files in one folder that several threads read them: each result belongs to its own
// file (its checksum and size), one just written waits among settled ones, and known files
// read beside them are told modified or not by their own content.
void TestDirWalker::manyFilesOfAFolderAreEachReadAsAlone()
{
    QFETCH(QString, folder);
    QFETCH(bool, newFolder);
    constexpr int kFiles = 60;
    QVector<int> knownSaved;
    for (int i = 0; i < 20; ++i) {
        QVERIFY(_sync->local().create(QStringLiteral("%1known %2.txt").arg(folder).arg(i), QByteArray::number(i)));
        if (i % 3 == 0)
            knownSaved << i;
    }
    if (!newFolder)
        QVERIFY(_sync->markAllSynced());
    for (const int i : knownSaved) {
        // Same size, another content, near the recorded time: only the content tells.
        QVERIFY(_sync->local().write(QStringLiteral("%1known %2.txt").arg(folder).arg(i),
                                     QByteArray(QByteArray::number(i).size(), 'x')));
    }
    QMap<QString, QByteArray> settledFiles; // item path -> content
    QStringList waiting;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = QStringLiteral("%1new %2.bin").arg(folder).arg(i);
        const QByteArray content = QByteArray(1 + i * 37, char('a' + i % 26));
        const QString itemPath = "\\" + QString(path).replace('/', '\\');
        if (i % 13 == 5) {
            QVERIFY(writeJustNow(*_sync, path, content));
            waiting << itemPath;
        } else {
            QVERIFY(_sync->local().create(path, content));
            settledFiles.insert(itemPath, content);
        }
    }

    DirWalker walker(_sync->syncDir());
    const Walked result = walk(walker);
    QVERIFY(result.walked);
    FSNodeMap reported = result.added;
    if (newFolder) {
        const QString folderItemPath = "\\" + folder.chopped(1);
        QCOMPARE(result.lines(), QStringList{"added " + folderItemPath});
        reported = contentOf(result.newContent, result.newContent.contentOf(folderItemPath), folderItemPath);
        for (int i = 0; i < 20; ++i)
            reported.remove(QStringLiteral("%1\\known %2.txt").arg(folderItemPath).arg(i));
    } else {
        QStringList modified;
        for (const int i : knownSaved)
            modified << QStringLiteral("modified \\%1known %2.txt").arg(QString(folder).replace('/', '\\')).arg(i);
        for (const QString &line : result.lines()) {
            if (!line.startsWith(QLatin1String("added ")))
                QVERIFY2(modified.removeOne(line), qPrintable(line));
        }
        QVERIFY2(modified.isEmpty(), qPrintable(modified.join(", ")));
    }
    QCOMPARE(reported.keys(), settledFiles.keys());
    for (const FSNode &node : reported) {
        const QByteArray content = settledFiles.value(node.item_path);
        QCOMPARE(node.file_size, qint64(content.size()));
        QCOMPARE(node.file_checksum, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
    }
    QVERIFY(walker.settledAtMs() > 0);
    UserDatabase database(_sync->databasePath());
    for (const QString &itemPath : waiting)
        QVERIFY2(database.isItemUnsynced(itemPath), qPrintable(itemPath));
}

void TestDirWalker::newFileReadSettledConfirmsTheRowItsUploadWrote_data()
{
    QTest::addColumn<Change>("change"); // after the upload recorded the row
    QTest::addColumn<bool>("sameWalker"); // false: the program started again in between
    QTest::addColumn<bool>("stamped"); // the upload recorded the stamp of the read (false: an older version's row)
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("read"); // whether the next walk reads new.txt
    QTest::addColumn<bool>("confirmed"); // whether the row is confirmed after it

    const Change nothing([](SyncFolderFixture &) { return true; });
    QTest::newRow("recorded as the walk read it: not read again")
        << nothing << true << false << QStringList() << false << true;
    QTest::newRow("the walker started anew: read once") << nothing << false << false << QStringList() << true << true;
    QTest::newRow("stamped, the walker started anew: the stamp tells")
        << nothing << false << true << QStringList() << false << true;
    QTest::newRow("rewritten in its second, same size")
        << Change([](SyncFolderFixture &s) { return s.local().rewriteInItsSecond("new.txt", "Z"); }) << true << false
        << QStringList{"modified \\new.txt"} << true << false;
    QTest::newRow("recorded with other content") << Change([](SyncFolderFixture &s) {
        UserDatabase database(s.databasePath());
        std::unique_ptr<FSNode> row;
        if (!database.getMetadataByItemPath("\\new.txt", row))
            return false;
        row->file_checksum = QString::fromLatin1(QCryptographicHash::hash("Q", QCryptographicHash::Md5).toHex());
        return database.updateMetadata(*row);
    }) << true << false << QStringList{"modified \\new.txt"} << true << false;
    QTest::newRow("saved later") << Change([](SyncFolderFixture &s) { return saveLater(s, "new.txt", "Z"); }) << true
                                 << false << QStringList{"modified \\new.txt"} << true << false;
}

// The walk that finds a new file reads it settled; the upload records the row with what that
// read found. The next walk of the same walker takes that read for the row's confirmation
// instead of reading every uploaded file again, and only while the row and the file still
// show what was read.
void TestDirWalker::newFileReadSettledConfirmsTheRowItsUploadWrote()
{
    QFETCH(Change, change);
    QFETCH(bool, sameWalker);
    QFETCH(bool, stamped);
    QFETCH(QStringList, expected);
    QFETCH(bool, read);
    QFETCH(bool, confirmed);
    // Others beside it, so that the walker finds the read it kept among many.
    QStringList others;
    for (int i = 0; i < 40; ++i) {
        others << QStringLiteral("other-%1.txt").arg(i);
        QVERIFY(_sync->local().create(others.last(), QByteArray::number(i)));
    }
    QVERIFY(_sync->local().create("new.txt", "N"));
    DirWalker walker(_sync->syncDir());
    const Walked found = walk(walker);
    QStringList added{QStringLiteral("added \\new.txt")};
    for (const QString &other : qAsConst(others))
        added << QStringLiteral("added \\") + other;
    added.sort();
    QCOMPARE(found.lines(), added);
    UserDatabase database(_sync->databasePath());
    for (FSNode uploaded : found.added) {
        uploaded.rid = QStringLiteral("r-") + uploaded.item_path.mid(1);
        uploaded.file_revision = 1;
        if (!stamped)
            uploaded.stamp = LocalItemStamp();
        QVERIFY(database.updateMetadata(uploaded));
    }
    QVERIFY(change(*_sync));

    const QString path = _sync->localPath("new.txt");
    LogCapture log;
    QCOMPARE((sameWalker ? walk(walker) : walkFolder(_sync->syncDir())).lines(), expected);
    QCOMPARE(!log.linesOf(QStringLiteral("gAppFileChecksum"), path).isEmpty(), read);
    for (const QString &other : qAsConst(others))
        QCOMPARE(!log.linesOf(QStringLiteral("gAppFileChecksum"), _sync->localPath(other)).isEmpty(), !sameWalker && !stamped);
    log.clear();
    walkFolder(_sync->syncDir());
    QCOMPARE(log.linesOf(QStringLiteral("gAppFileChecksum"), path).isEmpty(), confirmed);
}

QTEST_GUILESS_MAIN(TestDirWalker)
void TestDirWalker::otherSyncFoldersAndTheClientsOwnAreLeftOut_data()
{
    QTest::addColumn<QStringList>("made"); // files made in the sync folder
    QTest::addColumn<QString>("settingsShownAt"); // "": the settings live in "home/.config" of the sync folder
    QTest::addColumn<QStringList>("reported");
    QTest::addColumn<QString>("leftOut");
    QTest::addColumn<QString>("reason");
    const QString other = FileSyncLog::otherSyncFolderNote();
    const QString own = FileSyncLog::clientOwnFolderNote();
    QTest::newRow("another sync folder at the top")
        << QStringList{"nested/.vek/vek.db", "nested/plan.txt"} << QString() << QStringList() << "\\nested" << other;
    QTest::newRow("another sync folder in a known folder")
        << QStringList{"docs/nested/.vek/vek.db", "docs/nested/plan.txt"} << QString() << QStringList()
        << "\\docs\\nested" << other;
    QTest::newRow("another sync folder in a new folder")
        << QStringList{"projects/demo/.vek/vek.db", "projects/demo/plan.txt", "projects/readme.txt"} << QString()
        << QStringList{"\\projects", "\\projects\\readme.txt"} << "\\projects\\demo" << other;
    QTest::newRow("the settings folder in a home folder")
        << QStringList{"home/.config/shuxia/secret.key", "home/.config/shuxia/vek/Data/global.db",
                       "home/.config/shuxia/vek/vek-instance.lock", "home/Documents/notes.txt"}
        << QString()
        << QStringList{"\\home", "\\home\\.config", "\\home\\Documents", "\\home\\Documents\\notes.txt"}
        << "\\home\\.config\\shuxia" << own;
    QTest::newRow("the runtime folder")
        << QStringList{"session/run/vek/vek-instance"} << QString() << QStringList{"\\session", "\\session\\run"}
        << "\\session\\run\\vek" << own;
    QTest::newRow("the settings folder through a bind mount")
        << QStringList() << "mirror" << QStringList{"\\mirror"} << "\\mirror\\shuxia" << own;
}

// Promise: the client's own files, or another account's folder, sent to the server — the walk
// leaves out a folder that holds another sync folder's hidden folder and the client's own
// folders, wherever they lie in the sync folder; the sync log says why in one row, which the
// next walk does not write again.
void TestDirWalker::otherSyncFoldersAndTheClientsOwnAreLeftOut()
{
    QFETCH(QStringList, made);
    QFETCH(QString, settingsShownAt);
    QFETCH(QStringList, reported);
    QFETCH(QString, leftOut);
    QFETCH(QString, reason);
    QTemporaryDir outside;
    const QString settingsRoot =
        settingsShownAt.isEmpty() ? _sync->localPath("home/.config") : outside.filePath(QStringLiteral(".config"));
    ClientOwnFoldersAt ownFolders(settingsRoot, _sync->localPath("session/run"));
    for (const QString &path : made)
        QVERIFY(_sync->local().create(path, "x"));
    std::unique_ptr<BindMount> shown;
    if (!settingsShownAt.isEmpty()) {
        QVERIFY(!gTestWriteFile(ClientOwnFoldersAt::settingsFolder(), QStringLiteral("secret.key")).isNull());
        shown = std::make_unique<BindMount>(settingsRoot, _sync->localPath(settingsShownAt));
        if (!shown->isMounted())
            QSKIP("a bind mount cannot be made here (needs root)");
    }
    const auto failureRows = [this] {
        QStringList rows;
        for (const FileSyncLog &log : UserDatabase(_sync->databasePath()).findFileSyncLogList(SyncLogFailures))
            rows << QStringLiteral("%1 %2 %3").arg(log.id).arg(log.item_path, log.error_desc);
        return rows;
    };
    const auto walkedPaths = [this] {
        QStringList paths = reportedPaths(walkFolder(_sync->syncDir())).values();
        paths.sort();
        return paths;
    };
    reported.sort();

    QCOMPARE(walkedPaths(), reported);
    const QStringList rows = failureRows();
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows.first().endsWith(QLatin1Char(' ') + leftOut + QLatin1Char(' ') + reason), qPrintable(rows.first()));

    QCOMPARE(walkedPaths(), reported);
    QCOMPARE(failureRows(), rows);
}

#include "tst_dirwalker.moc"

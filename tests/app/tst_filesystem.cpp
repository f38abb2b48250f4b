/*
 * Checks the file helpers of the client: checksums, directory listing, the choice of a sync
 * folder, guarded removal, and the conversion and limits of paths. Tests that touch the disk work
 * in a temporary folder which init() replaces before each test and each data row. The path tests
 * compare text only and need no files. Many rows come in pairs that differ in one detail, so a
 * failing row points to the rule that broke.
 */
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "PipeWatch.h"
#include "SettledChecksum.h"
#include "SyncFolderCandidates.h"
#include "TestFiles.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestFileSystem : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void checksum();
    void checksumOfUnreadableFileIsAnError();
    void checksumOfSpecialFiles_data();
    void checksumOfSpecialFiles();
    void settledChecksum_data();
    void settledChecksum();
    void ignoredSuffixes();
    void listDirectory();
    void syncDirValidation_data();
    void syncDirValidation();
    void recordedSyncDirBackIsTakenAsItIs_data();
    void recordedSyncDirBackIsTakenAsItIs();
    void syncDirNeverOverlapsTheClientsOrAnotherAccountsFolders_data();
    void syncDirNeverOverlapsTheClientsOrAnotherAccountsFolders();
    void subPath_data();
    void subPath();
    void guardedRemove();
    void itemPaths_data();
    void itemPaths();
    void checkedJoin_data();
    void checkedJoin();
    void pathLimits_data();
    void pathLimits();

private:
    QString write(const QString &relative, const QByteArray &content = "x");
    // Held by pointer so that init() can replace the folder; letting go of the old one deletes its
    // files.
    std::unique_ptr<QTemporaryDir> _dir;
};

// Qt Test calls this before every row as well as every test. Rows rely on it: mkfifo(), for one,
// would fail if the pipe of the row before were still there.
void TestFileSystem::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

QString TestFileSystem::write(const QString &relative, const QByteArray &content)
{
    return gTestWriteFile(_dir->path(), relative, content);
}

void TestFileSystem::checksum()
{
    QCOMPARE(gAppFileChecksum(write(QStringLiteral("abc"), "abc")), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    // An empty file has a checksum of its own, which leaves an empty result free to mean an error.
    QCOMPARE(gAppFileChecksum(write(QStringLiteral("empty"), "")), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    // Larger than one read block, and than several, with a short last one.
    for (const int size : {20000, 200003}) {
        // The expected value is hashed in one go from memory, so a block that is lost, repeated or
        // padded while reading the file would show.
        const QByteArray big(size, 'z');
        QCOMPARE(gAppFileChecksum(write(QStringLiteral("big"), big)),
                 QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex());
    }
}

void TestFileSystem::checksumOfUnreadableFileIsAnError()
{
    QVERIFY(gAppFileChecksum(_dir->filePath(QStringLiteral("missing"))).isEmpty());
    QVERIFY(gAppFileChecksum(_dir->path()).isEmpty());
    // Root may read a file whatever its mode, so the refusal can be tested only as another user.
    if (::geteuid() != 0) {
        const QString path = write(QStringLiteral("locked"), "data");
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        QVERIFY(gAppFileChecksum(path).isEmpty());
    }
}

void TestFileSystem::checksumOfSpecialFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "pipe";
    QTest::newRow("link to a device") << "device";
    QTest::newRow("link to a pipe") << "pipe link";
}

void TestFileSystem::checksumOfSpecialFiles()
{
    QFETCH(QString, kind);
    const QString pipe = _dir->filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QString path = pipe;
    if (kind == QLatin1String("device") || kind == QLatin1String("pipe link")) {
        path = _dir->filePath(QStringLiteral("link"));
        // Reading /dev/null gives no bytes, so a plain read would return the checksum of an empty
        // file. The error has to come from the kind of file behind the link.
        QVERIFY(QFile::link(kind == QLatin1String("device") ? QStringLiteral("/dev/null") : pipe, path));
    }
    // Not a file whose bytes can be hashed: an error, and the pipe is never waited on.
    PipeWatch watch(pipe);
    // Opening a named pipe for reading normally blocks until a writer opens it, so a plain open
    // would hang here.
    QVERIFY(gAppFileChecksum(path).isEmpty());
    QVERIFY(!watch.stop());
}

// Promise: a file uploaded while it was being written — a checksum is taken only from a file
// whose time lies two seconds away from now; what it describes is the size and time it was
// taken of.
void TestFileSystem::settledChecksum_data()
{
    QTest::addColumn<qint64>("writtenMsAgo");
    QTest::addColumn<bool>("settled");
    QTest::newRow("just written") << qint64(0) << false;
    QTest::newRow("a second ago") << qint64(1000) << false;
    QTest::newRow("three seconds ago") << qint64(3000) << true;
    QTest::newRow("a day ago") << qint64(86400000) << true;
    // A negative age puts the time ahead: minus 60000 gives a file dated one minute from now. The
    // distance from now counts in both directions, so it is settled.
    QTest::newRow("set ahead by hand") << qint64(-60000) << true;
}

void TestFileSystem::settledChecksum()
{
    QFETCH(qint64, writtenMsAgo);
    QFETCH(bool, settled);
    const QString path = write(QStringLiteral("doc.txt"), "abc");
    const QDateTime written = QDateTime::currentDateTime().addMSecs(-writtenMsAgo);
    {
        // The block closes the file before its checksum is taken.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    const SettledChecksum taken = SettledChecksum::take(path);
    QCOMPARE(taken.isValid(), settled);
    if (settled) {
        QCOMPARE(taken.checksum(), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
        QCOMPARE(taken.size(), qint64(3));
        // The time is kept in whole seconds, so the milliseconds of the time set above are
        // dropped.
        QCOMPARE(taken.lastModified(), quint32(written.toSecsSinceEpoch()));
        QCOMPARE(taken.msUntilSettled(), qint64(0));
    } else {
        QVERIFY(taken.checksum().isEmpty());
        // An unsettled file says how long to wait, which is more than nothing and at most the full
        // settling time.
        QVERIFY(taken.msUntilSettled() > 0 && taken.msUntilSettled() <= SettledChecksum::SettleMs);
    }
    QVERIFY(!SettledChecksum::take(_dir->filePath(QStringLiteral("missing"))).isValid());
}

void TestFileSystem::ignoredSuffixes()
{
    // Lists are compared in order, so reordering the suffixes fails as well.
    QCOMPARE(gAppIgnoredFileSuffixes(), (QStringList{".$$$", ".%%%", ".@@@", ".___", "._mp", ".lnk", ".tmp", ".~mp"}));
}

void TestFileSystem::listDirectory()
{
    write(QStringLiteral("f.txt"));
    // QDir leaves names that begin with a dot out unless asked for them, and the listing must have
    // them.
    write(QStringLiteral(".hidden"));
    QDir().mkpath(_dir->filePath(QStringLiteral("folder")));
    QStringList entries = gAppListDirectory(_dir->path());
    // The order of the entries is not part of the promise. Sorted, the dot file comes first, and
    // f.txt comes before folder because a dot sorts before the letter o.
    entries.sort();
    QCOMPARE(entries, (QStringList{_dir->path() + "/.hidden", _dir->path() + "/f.txt", _dir->path() + "/folder"}));
    QVERIFY(gAppListDirectory(_dir->path() + QStringLiteral("/$RECYCLE.BIN")).isEmpty());
    QVERIFY(gAppListDirectory(_dir->filePath(QStringLiteral("missing"))).isEmpty());
}

void TestFileSystem::syncDirValidation_data()
{
    QTest::addColumn<QString>("relative"); // "" means the temporary folder itself; "/" and "rel" are literal
    QTest::addColumn<bool>("allowNew");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty folder") << "empty" << false << true;
    QTest::newRow("trailing separator") << "empty/" << false << true;
    QTest::newRow("not empty") << "full" << false << false;
    QTest::newRow("not empty, new folder allowed") << "full" << true << true;
    // Allowing a new folder lets a folder with content through, as the row before shows, but not
    // one that already has the hidden folder.
    QTest::newRow("holds .vek") << "used" << true << false;
    QTest::newRow("hidden") << ".secret" << false << false;
    QTest::newRow("missing") << "missing" << false << false;
    QTest::newRow("missing, new folder allowed") << "missing/deeper" << true << true;
    QTest::newRow("a file") << "full/f.txt" << true << false;
    QTest::newRow("symbolic link") << "link" << false << false;
    // This folder has no hidden folder on disk, so it is known only from the list of other
    // accounts' folders that the test passes in.
    QTest::newRow("inside another account's folder") << "other/inner" << true << false;
    QTest::newRow("root") << "/" << true << false;
    QTest::newRow("relative") << "rel" << true << false;
    // A sync folder of a client recorded nowhere here (another HOME, another user) is known by
    // its hidden folder with the database, on disk, up the parents.
    QTest::newRow("inside an unrecorded sync folder") << "foreign/inner" << true << false;
    // The last part does not exist yet, so the search up the parents has to begin above it and
    // pass b and a before it finds the database.
    QTest::newRow("deep inside an unrecorded sync folder") << "foreign/a/b/new" << true << false;
    // The parents as spelled hold no hidden folder. Only when the link is resolved to foreign/a
    // does the way up lead to foreign.
    QTest::newRow("inside an unrecorded sync folder, through a link") << "foreignlink/inner" << true << false;
    QTest::newRow("inside a folder whose .vek is a file") << "dotfile/inner" << true << true;
    QTest::newRow("inside a folder whose .vek holds no database") << "loose/inner" << true << true;
}

void TestFileSystem::syncDirValidation()
{
    QFETCH(QString, relative);
    QFETCH(bool, allowNew);
    // The whole set of folders is made for every row, though each row asks about one path.
    QDir().mkpath(_dir->filePath(QStringLiteral("empty")));
    QDir().mkpath(_dir->filePath(QStringLiteral(".secret")));
    QDir().mkpath(_dir->filePath(QStringLiteral("used/.vek")));
    QDir().mkpath(_dir->filePath(QStringLiteral("other")));
    write(QStringLiteral("full/f.txt"));
    QFile::link(_dir->filePath(QStringLiteral("empty")), _dir->filePath(QStringLiteral("link")));
    write(QStringLiteral("foreign/.vek/vek.db"));
    QDir().mkpath(_dir->filePath(QStringLiteral("foreign/a/b")));
    QFile::link(_dir->filePath(QStringLiteral("foreign/a")), _dir->filePath(QStringLiteral("foreignlink")));
    write(QStringLiteral("dotfile/.vek"));
    QDir().mkpath(_dir->filePath(QStringLiteral("loose/.vek")));
    // The two literal values stand for the root and for a path without a leading slash; the rest
    // are joined to the temporary folder.
    const QString path = relative == QLatin1String("/") ? relative
        : relative == QLatin1String("rel")              ? QStringLiteral("relative/sync")
                                                        : _dir->path() + QLatin1Char('/') + relative;
    const QStringList others{_dir->filePath(QStringLiteral("other"))};
    QTEST(gAppIsValidSyncDirPath(path, allowNew, others), "valid");
}

void TestFileSystem::recordedSyncDirBackIsTakenAsItIs_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("recorded"); // the account's recorded sync folder; "" for none
    QTest::addColumn<bool>("valid");
    QTest::newRow("the recorded folder back with its hidden folder") << "back" << "back" << true;
    // The trailing separator must not make it another folder, so the comparison cannot be one of
    // plain text.
    QTest::newRow("the recorded folder, spelled otherwise") << "back/" << "back" << true;
    QTest::newRow("a folder with a hidden folder, none recorded") << "back" << "" << false;
    QTest::newRow("a folder with a hidden folder, another recorded") << "back" << "other" << false;
    QTest::newRow("the recorded folder, its hidden folder without a database") << "bare" << "bare" << false;
    // Being the recorded folder does not help here, because its parent is a sync folder with a
    // database of its own.
    QTest::newRow("the recorded folder back inside another sync folder") << "foreign/own" << "foreign/own" << false;
}

// The account's own sync folder, put back at its recorded place while the chooser is open, is
// taken with its hidden folder and content (as a sign-in that finds it there takes it); no
// other folder that holds a hidden folder or lies in one is.
void TestFileSystem::recordedSyncDirBackIsTakenAsItIs()
{
    QFETCH(QString, relative);
    QFETCH(QString, recorded);
    for (const QString &folder : {"back", "foreign", "foreign/own"})
        write(QString(folder) + QStringLiteral("/.vek/vek.db"));
    // Makes the folder hold something besides its hidden folder, as a synced one would.
    write(QStringLiteral("back/plan.txt"));
    QDir().mkpath(_dir->filePath(QStringLiteral("bare/.vek")));
    const QString recordedPath = recorded.isEmpty() ? QString() : _dir->filePath(recorded);
    QTEST(gAppIsValidSyncDirPath(_dir->filePath(relative), true, {}, recordedPath), "valid");
}

// Promise: the client's own files, or another account's folder, sent to the server — a sync
// folder neither holds nor lies in the client's own folders or another account's sync folder,
// however its path is spelled.
void TestFileSystem::syncDirNeverOverlapsTheClientsOrAnotherAccountsFolders_data()
{
    SyncFolderCandidates::addRows();
}

void TestFileSystem::syncDirNeverOverlapsTheClientsOrAnotherAccountsFolders()
{
    QFETCH(QString, candidate);
    QFETCH(bool, allowNew);
    SyncFolderCandidates candidates;
    QVERIFY(candidates.isValid());
    // A candidate that needs a bind mount is skipped where none could be made, so such rows are
    // tested only with the rights to mount.
    if (candidates.lacksMountFor(candidate))
        QSKIP("a bind mount cannot be made here (needs root)");
    QTEST(gAppIsValidSyncDirPath(candidates.path(candidate), allowNew, candidates.otherSyncFolders()), "valid");
}

void TestFileSystem::subPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");
    QTest::newRow("itself") << "/x/sync" << "/x/sync" << true;
    QTest::newRow("trailing separators") << "/x/sync/" << "/x/sync/" << true;
    QTest::newRow("below") << "/x/sync" << "/x/sync/a/b.txt" << true;
    // The text of /x/sync2 begins with /x/sync, so the match has to end at a separator.
    QTest::newRow("sibling with the same prefix") << "/x/sync" << "/x/sync2" << false;
    QTest::newRow("sibling file with the same prefix") << "/x/sync" << "/x/sync.txt" << false;
    QTest::newRow("parent") << "/x/sync" << "/x" << false;
    QTest::newRow("case differs") << "/x/Sync" << "/x/sync/a" << false;
    // The dots must be resolved before comparing: the path is really /x/other, though its text
    // begins with the folder.
    QTest::newRow("dot-dot escapes") << "/x/sync" << "/x/sync/../other" << false;
    // The root already ends in a separator. Adding another before comparing would give two
    // slashes, and nothing would match.
    QTest::newRow("root holds all") << "/" << "/x" << true;
    QTest::newRow("empty folder") << "" << "/x" << false;
    QTest::newRow("empty path") << "/x" << "" << false;
}

void TestFileSystem::subPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QTEST(gAppIsSubPath(folder, path), "inside");
}

void TestFileSystem::guardedRemove()
{
    const QString file = write(QStringLiteral("doc.txt"));
    QString id;
    QVERIFY(gAppGetFileId(file, id));

    // The server meant another item that has since been replaced: it stays.
    QVERIFY(gAppRemoveLocalPathIfSame(file, QStringLiteral("{00000000-0000-0000-0000-000000000001}")));
    QVERIFY(QFileInfo::exists(file));

    QVERIFY(gAppRemoveLocalPathIfSame(file, id));
    QVERIFY(!QFileInfo::exists(file));
    // With the file gone the call returns false, and an empty id means that no identity is
    // compared.
    QVERIFY(!gAppRemoveLocalPathIfSame(file, QString()));

    // An item whose id cannot be read (a dangling link) is not known to be the recorded one.
    const QString link = _dir->filePath(QStringLiteral("dangling"));
    QVERIFY(QFile::link(_dir->filePath(QStringLiteral("nowhere")), link));
    QVERIFY(gAppRemoveLocalPathIfSame(link, id));
    // exists() follows links and would report a dangling one as missing, so the link itself is
    // asked for.
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(gAppRemoveLocalPathIfSame(link, QString()));
    QVERIFY(!QFileInfo(link).isSymLink());

    write(QStringLiteral("tree/a/b.txt"));
    // A folder goes with all it holds when no id is given.
    QVERIFY(gAppRemoveLocalPathIfSame(_dir->filePath(QStringLiteral("tree")), QString()));
    QVERIFY(!QFileInfo::exists(_dir->filePath(QStringLiteral("tree"))));
}

void TestFileSystem::itemPaths_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("reversible");
    QTest::newRow("the folder itself") << "/s/sync" << "\\" << true;
    QTest::newRow("nested") << "/s/sync/a/b.txt" << "\\a\\b.txt" << true;
    QTest::newRow("chinese") << QString::fromUtf8("/s/sync/文档/报告.doc") << QString::fromUtf8("\\文档\\报告.doc") << true;
    QTest::newRow("outside") << "/s/other/a" << QString() << false;
    QTest::newRow("sibling prefix") << "/s/sync2/a" << QString() << false;
    // As an item path this name would read \a\b and come back as /s/sync/a/b, which is another
    // file, so it gets no item path.
    QTest::newRow("name with backslash cannot sync") << "/s/sync/a\\b" << QString() << false;
}

void TestFileSystem::itemPaths()
{
    QFETCH(QString, local);
    QFETCH(QString, item);
    QFETCH(bool, reversible);
    const QString syncDir = QStringLiteral("/s/sync");
    // The expected text is null for paths that have no item path, and QString compares null and
    // empty as equal.
    QCOMPARE(gAppItemPathFromLocal(syncDir, local), item);
    // The folder is given with a trailing separator here, which must not lead to a doubled one.
    if (reversible)
        QCOMPARE(gAppLocalPathFromItem(syncDir + QLatin1Char('/'), item), local);
}

void TestFileSystem::checkedJoin_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("joined");
    QTest::newRow("name") << "a.txt" << "/base/a.txt";
    // Both separators are taken and the result has only slashes.
    QTest::newRow("nested with either separator") << "a/b\\c.txt" << "/base/a/b/c.txt";
    QTest::newRow("absolute") << "/etc/passwd" << QString();
    QTest::newRow("item-path form") << "\\a" << QString();
    QTest::newRow("dot-dot") << "a/../../x" << QString();
    QTest::newRow("dot") << "./a" << QString();
    QTest::newRow("empty name") << "a//b" << QString();
    QTest::newRow("empty") << "" << QString();
    // The length is given because the text would otherwise end at the NUL. System calls end there
    // too, so a joined path would name the file a instead.
    QTest::newRow("NUL") << QString::fromUtf8("a\0b", 3) << QString();
}

void TestFileSystem::checkedJoin()
{
    QFETCH(QString, relative);
    QTEST(gAppJoinChecked(QStringLiteral("/base/"), relative), "joined");
    QVERIFY(gAppLocalPathFromItem(QStringLiteral("/s"), QStringLiteral("\\..\\etc")).isNull());
    // Joins a single name, so a separator inside it is refused rather than taken as a subfolder.
    QVERIFY(gAppJoinName(QStringLiteral("/base"), QStringLiteral("a/b")).isNull());
    QCOMPARE(gAppJoinName(QStringLiteral("/base"), QStringLiteral("a b")), QStringLiteral("/base/a b"));
}

namespace {

// An absolute path of short names, exactly bytes long.
QString pathOfBytes(int bytes)
{
    // Each round adds a slash and up to 100 letters, the last round only what is left. For 300 the
    // length goes 2, 103, 204, and then 95 letters and a slash make 300. The letters are ASCII, so
    // characters and bytes are the same number.
    QString path = QStringLiteral("/s");
    while (path.size() < bytes)
        path += QLatin1Char('/') + QString(qMin(100, bytes - path.size() - 1), QLatin1Char('n'));
    return path;
}

} // namespace

void TestFileSystem::pathLimits_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fits");
    const QString chinese = QString::fromUtf8("文");
    QTest::newRow("short") << "/s/sync/a.txt" << true;
    QTest::newRow("name of 255 bytes") << "/s/sync/" + QString(255, QLatin1Char('n')) << true;
    QTest::newRow("name of 256 bytes") << "/s/sync/" + QString(256, QLatin1Char('n')) << false;
    // Each of these characters takes three bytes in UTF-8, so 85 make exactly 255 and one more
    // passes the limit.
    QTest::newRow("85 Chinese characters: 255 bytes") << "/s/sync/" + chinese.repeated(85) << true;
    QTest::newRow("86 Chinese characters: 258 bytes") << "/s/sync/" + chinese.repeated(86) << false;
    // 148 letters of two bytes and the four of .txt make 300 bytes but only 152 characters, so
    // counting characters would let the name through. It is not the last name either, so each part
    // has to be measured.
    QTest::newRow("a 300-byte name among short ones") << "/s/sync/" + QString(148, QChar(0x00e9)) + ".txt/a" << false;
    QTest::newRow("300 characters of short names") << pathOfBytes(300) << true;
    QTest::newRow("path of 4095 bytes") << pathOfBytes(4095) << true;
    // The Linux limit of 4096 includes the ending NUL, which leaves 4095 bytes for the path
    // itself.
    QTest::newRow("path of 4096 bytes") << pathOfBytes(4096) << false;
    // Each name has 60 bytes and fits. With the separators and /s/sync the whole path comes to 7 +
    // 70 * 61 = 4277 bytes, though it is only 1477 characters long.
    QTest::newRow("1400 Chinese characters in short names: 4200 bytes")
        << "/s/sync" + QString(QLatin1Char('/') + chinese.repeated(20)).repeated(70) << false;
}

void TestFileSystem::pathLimits()
{
    QFETCH(QString, path);
    QTEST(gAppLocalPathFits(path), "fits");
}

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"

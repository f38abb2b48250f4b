#include "FileSystemHelpers.h"
#include "ItemPath.h"

#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Watches a named pipe while a helper runs. Opening a pipe for reading waits for a
// writer, so a helper that does so would hang: the watch then plays the writer (and
// notes it), which lets the helper go on.
class PipeWatch
{
public:
    explicit PipeWatch(const QString &pipe)
        : _pipe(QFile::encodeName(pipe))
        , _thread([this] { watch(); })
    {
    }
    ~PipeWatch() { stop(); }
    // True when someone waited to read the pipe.
    bool stop()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
        return _readerWaited;
    }

private:
    void watch()
    {
        while (!_stop) {
            const int fd = ::open(_pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                _readerWaited = true;
                ::close(fd);
            }
            QThread::msleep(5);
        }
    }

    QByteArray _pipe;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _readerWaited{false};
    std::thread _thread;
};

// The file id as a user without the right to write the file sees it. Tests run as root in
// CI, and root may write anything: there the id is taken in a child that became "nobody".
class UnprivilegedFileId
{
public:
    UnprivilegedFileId()
    {
        if (::geteuid() != 0)
            return;
        const struct passwd *nobody = ::getpwnam("nobody");
        if (!nobody) {
            _unavailable = QStringLiteral("running as root and there is no user \"nobody\" to act as");
            return;
        }
        _uid = nobody->pw_uid;
        _gid = nobody->pw_gid;
    }
    QString whyUnavailable() const { return _unavailable; }

    // The id in text form, or "" when gAppGetFileId failed.
    QString of(const QString &path) const
    {
        if (::geteuid() != 0) {
            QString id;
            return gAppGetFileId(path, id) ? id : QString();
        }
        int channel[2];
        if (::pipe(channel) != 0)
            return QString();
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            QString id;
            const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(_gid) == 0 && ::setuid(_uid) == 0;
            if (dropped && gAppGetFileId(path, id)) {
                const QByteArray text = id.toLatin1();
                if (::write(channel[1], text.constData(), size_t(text.size())) != text.size())
                    ::_exit(2);
            }
            ::_exit(dropped ? 0 : 1);
        }
        ::close(channel[1]);
        QByteArray text;
        char buffer[64];
        ssize_t size = 0;
        while (child > 0 && (size = ::read(channel[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, int(size));
        ::close(channel[0]);
        int status = -1;
        if (child > 0)
            ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromLatin1(text) : QString();
    }

private:
    QString _unavailable;
    uid_t _uid = 0;
    gid_t _gid = 0;
};

bool hasStoredFileId(const QString &path)
{
    char buffer[64];
    return ::getxattr(QFile::encodeName(path).constData(), "user.vek.fileid", buffer, sizeof buffer) > 0;
}

} // namespace

class TestFileSystem : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void fileIdSurvivesRename();
    void fileIdChangesOnRecreateAndCopy();
    void fileIdKeptWhenWriteAccessComesLater();
    void fileIdOfMissingPath();
    void fileIdFailureNamesTheVolume();
    void checksum();
    void checksumOfUnreadableFileIsAnError();
    void checksumOfSpecialFiles_data();
    void checksumOfSpecialFiles();
    void ignoredSuffixes();
    void listDirectory();
    void syncDirValidation_data();
    void syncDirValidation();
    void subPath_data();
    void subPath();
    void guardedRemove();
    void shellOperations();
    void copyRefusesItsOwnSubfolder();
    void copyRefusesSpecialFiles();
    void inUseKeepsPermissions();
    void inUseFollowsLinksAndNeverWaits();
    void itemPaths_data();
    void itemPaths();
    void checkedJoin_data();
    void checkedJoin();

private:
    QString write(const QString &relative, const QByteArray &content = "x");
    std::unique_ptr<QTemporaryDir> _dir;
};

void TestFileSystem::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

QString TestFileSystem::write(const QString &relative, const QByteArray &content)
{
    const QString path = _dir->filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(content);
    return path;
}

void TestFileSystem::fileIdSurvivesRename()
{
    const QString path = write(QStringLiteral("a.txt"));
    QString before;
    QVERIFY(gAppGetFileId(path, before));
    QCOMPARE(before.size(), 38);
    QVERIFY(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$")).match(before).hasMatch());

    const QString renamed = _dir->filePath(QStringLiteral("sub/b.txt"));
    QDir().mkpath(_dir->filePath(QStringLiteral("sub")));
    QVERIFY(QFile::rename(path, renamed));
    QString after;
    QVERIFY(gAppGetFileId(renamed, after));
    QCOMPARE(after, before);

    // Folders have ids too, and keep them across a rename.
    QString folderId;
    QVERIFY(gAppGetFileId(_dir->filePath(QStringLiteral("sub")), folderId));
    QVERIFY(QDir().rename(_dir->filePath(QStringLiteral("sub")), _dir->filePath(QStringLiteral("moved"))));
    QString movedId;
    QVERIFY(gAppGetFileId(_dir->filePath(QStringLiteral("moved")), movedId));
    QCOMPARE(movedId, folderId);
    QVERIFY(movedId != after);
}

void TestFileSystem::fileIdChangesOnRecreateAndCopy()
{
    const QString path = write(QStringLiteral("a.txt"));
    QString original;
    QVERIFY(gAppGetFileId(path, original));
    const QString copy = _dir->filePath(QStringLiteral("copy.txt"));
    QVERIFY(QFile::copy(path, copy));
    QString copyId;
    QVERIFY(gAppGetFileId(copy, copyId));
    QVERIFY(copyId != original);

    QVERIFY(QFile::remove(path));
    write(QStringLiteral("a.txt"));
    QString recreated;
    QVERIFY(gAppGetFileId(path, recreated));
    QVERIFY(recreated != original);
}

void TestFileSystem::fileIdKeptWhenWriteAccessComesLater()
{
    const UnprivilegedFileId unprivileged;
    if (!unprivileged.whyUnavailable().isEmpty())
        QSKIP(qPrintable(unprivileged.whyUnavailable()));
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions writable = readable | QFileDevice::WriteOwner | QFileDevice::WriteGroup
        | QFileDevice::WriteOther;
    QVERIFY(QFile::setPermissions(_dir->path(), readable | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    const QString path = write(QStringLiteral("shared.txt"));
    QVERIFY(QFile::setPermissions(path, readable));

    // Without write permission nothing can be stored, yet the file has an id ...
    const QString readOnlyId = unprivileged.of(path);
    QVERIFY(!readOnlyId.isEmpty());
    QVERIFY(!hasStoredFileId(path));
    QCOMPARE(unprivileged.of(path), readOnlyId);

    // ... and keeps it once it becomes writable and the id is stored.
    QVERIFY(QFile::setPermissions(path, writable));
    QCOMPARE(unprivileged.of(path), readOnlyId);
    QVERIFY(hasStoredFileId(path));
    QString ownerId;
    QVERIFY(gAppGetFileId(path, ownerId));
    QCOMPARE(ownerId, readOnlyId);

    // A new file under the same name (on most file systems the same inode number) is
    // another file, whether or not its id can be stored.
    QVERIFY(QFile::remove(path));
    write(QStringLiteral("shared.txt"));
    QVERIFY(QFile::setPermissions(path, readable));
    const QString recreatedId = unprivileged.of(path);
    QVERIFY(!recreatedId.isEmpty());
    QVERIFY(recreatedId != readOnlyId);
}

void TestFileSystem::fileIdOfMissingPath()
{
    QString id = QStringLiteral("unchanged");
    QVERIFY(!gAppGetFileId(_dir->filePath(QStringLiteral("missing")), id));
    QVERIFY(id.isEmpty());
    QString fileSystem;
    QVERIFY(gAppIsDiskCanGetFileId(_dir->path(), fileSystem));
    QVERIFY(!fileSystem.isEmpty());
}

void TestFileSystem::fileIdFailureNamesTheVolume()
{
    // No volume can be asked about an empty path: the failure says the disk keeps no ids.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^CreateFile \\(\\) failed with: ")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^, $")));
    QTest::ignoreMessage(QtDebugMsg, "The disk is not NTFS");
    QString id = QStringLiteral("unchanged");
    QVERIFY(!gAppGetFileId(QString(), id));
    QVERIFY(id.isEmpty());
}

void TestFileSystem::checksum()
{
    QCOMPARE(gAppFileChecksum(write(QStringLiteral("abc"), "abc")), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    QCOMPARE(gAppFileChecksum(write(QStringLiteral("empty"), "")), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    // Larger than one read block.
    QByteArray big(20000, 'z');
    QCOMPARE(gAppFileChecksum(write(QStringLiteral("big"), big)),
             QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex());
}

void TestFileSystem::checksumOfUnreadableFileIsAnError()
{
    QVERIFY(gAppFileChecksum(_dir->filePath(QStringLiteral("missing"))).isEmpty());
    QVERIFY(gAppFileChecksum(_dir->path()).isEmpty());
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
        QVERIFY(QFile::link(kind == QLatin1String("device") ? QStringLiteral("/dev/null") : pipe, path));
    }
    // Not a file whose bytes can be hashed: an error, and the pipe is never waited on.
    PipeWatch watch(pipe);
    QVERIFY(gAppFileChecksum(path).isEmpty());
    QVERIFY(!watch.stop());
}

void TestFileSystem::ignoredSuffixes()
{
    QCOMPARE(gAppIgnoredFileSuffixes(), (QStringList{".$$$", ".%%%", ".@@@", ".___", "._mp", ".lnk", ".tmp", ".~mp"}));
}

void TestFileSystem::listDirectory()
{
    write(QStringLiteral("f.txt"));
    write(QStringLiteral(".hidden"));
    QDir().mkpath(_dir->filePath(QStringLiteral("folder")));
    QStringList entries = gAppListDirectory(_dir->path());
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
    QTest::newRow("holds .vek") << "used" << true << false;
    QTest::newRow("hidden") << ".secret" << false << false;
    QTest::newRow("missing") << "missing" << false << false;
    QTest::newRow("missing, new folder allowed") << "missing/deeper" << true << true;
    QTest::newRow("a file") << "full/f.txt" << true << false;
    QTest::newRow("symbolic link") << "link" << false << false;
    QTest::newRow("inside another account's folder") << "other/inner" << true << false;
    QTest::newRow("root") << "/" << true << false;
    QTest::newRow("relative") << "rel" << true << false;
}

void TestFileSystem::syncDirValidation()
{
    QFETCH(QString, relative);
    QFETCH(bool, allowNew);
    QDir().mkpath(_dir->filePath(QStringLiteral("empty")));
    QDir().mkpath(_dir->filePath(QStringLiteral(".secret")));
    QDir().mkpath(_dir->filePath(QStringLiteral("used/.vek")));
    QDir().mkpath(_dir->filePath(QStringLiteral("other")));
    write(QStringLiteral("full/f.txt"));
    QFile::link(_dir->filePath(QStringLiteral("empty")), _dir->filePath(QStringLiteral("link")));
    const QString path = relative == QLatin1String("/") ? relative
        : relative == QLatin1String("rel")              ? QStringLiteral("relative/sync")
                                                        : _dir->path() + QLatin1Char('/') + relative;
    const QStringList others{_dir->filePath(QStringLiteral("other"))};
    QTEST(gAppIsValidSyncDirPath(path, allowNew, others), "valid");
}

void TestFileSystem::subPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");
    QTest::newRow("itself") << "/x/sync" << "/x/sync" << true;
    QTest::newRow("trailing separators") << "/x/sync/" << "/x/sync/" << true;
    QTest::newRow("below") << "/x/sync" << "/x/sync/a/b.txt" << true;
    QTest::newRow("sibling with the same prefix") << "/x/sync" << "/x/sync2" << false;
    QTest::newRow("sibling file with the same prefix") << "/x/sync" << "/x/sync.txt" << false;
    QTest::newRow("parent") << "/x/sync" << "/x" << false;
    QTest::newRow("case differs") << "/x/Sync" << "/x/sync/a" << false;
    QTest::newRow("dot-dot escapes") << "/x/sync" << "/x/sync/../other" << false;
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
    QVERIFY(!gAppRemoveLocalPathIfSame(file, QString()));

    // An item whose id cannot be read (a dangling link) is not known to be the recorded one.
    const QString link = _dir->filePath(QStringLiteral("dangling"));
    QVERIFY(QFile::link(_dir->filePath(QStringLiteral("nowhere")), link));
    QVERIFY(gAppRemoveLocalPathIfSame(link, id));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(gAppRemoveLocalPathIfSame(link, QString()));
    QVERIFY(!QFileInfo(link).isSymLink());

    write(QStringLiteral("tree/a/b.txt"));
    QVERIFY(gAppRemoveLocalPathIfSame(_dir->filePath(QStringLiteral("tree")), QString()));
    QVERIFY(!QFileInfo::exists(_dir->filePath(QStringLiteral("tree"))));
}

void TestFileSystem::shellOperations()
{
    write(QStringLiteral("src/a/one.txt"), "1");
    const QString source = _dir->filePath(QStringLiteral("src"));
    const QString copy = _dir->filePath(QStringLiteral("copy"));
    QVERIFY(gAppShellFileOperation(source, copy, QString(), FO_COPY));
    QCOMPARE(gAppFileChecksum(copy + QStringLiteral("/a/one.txt")), gAppFileChecksum(source + QStringLiteral("/a/one.txt")));
    QVERIFY(!gAppShellFileOperation(source, copy, QString(), FO_COPY)); // the target exists

    const QString moved = _dir->filePath(QStringLiteral("moved"));
    QVERIFY(gAppShellFileOperation(source, moved, QString(), FO_MOVE));
    QVERIFY(!QFileInfo::exists(source));
    QVERIFY(QFileInfo::exists(moved + QStringLiteral("/a/one.txt")));

    QVERIFY(gAppShellFileOperation(moved, QString(), QString(), FO_DELETE));
    QVERIFY(!QFileInfo::exists(moved));
    QVERIFY(!gAppShellFileOperation(QString(4200, QLatin1Char('a')), copy, QString(), FO_COPY));
    QVERIFY(!gAppShellFileOperation(copy, QString(), QString(), 99));
}

void TestFileSystem::copyRefusesItsOwnSubfolder()
{
    write(QStringLiteral("src/a/one.txt"), "1");
    const QString source = _dir->filePath(QStringLiteral("src"));
    QVERIFY(!gAppShellFileOperation(source, source + QStringLiteral("/inner"), QString(), FO_COPY));
    QVERIFY(!QFileInfo::exists(source + QStringLiteral("/inner")));
    QVERIFY(!gAppShellFileOperation(source, source + QStringLiteral("/a/deeper"), QString(), FO_MOVE));
    QVERIFY(QFileInfo::exists(source + QStringLiteral("/a/one.txt")));
    // A sibling whose name begins with the source's name is not inside it.
    QVERIFY(gAppShellFileOperation(source, source + QStringLiteral("2"), QString(), FO_COPY));
    QVERIFY(QFileInfo::exists(source + QStringLiteral("2/a/one.txt")));
}

void TestFileSystem::copyRefusesSpecialFiles()
{
    write(QStringLiteral("src/one.txt"), "1");
    const QString pipe = _dir->filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY(QFile::link(pipe, _dir->filePath(QStringLiteral("src/link"))));
    PipeWatch watch(pipe);
    QVERIFY(!gAppShellFileOperation(_dir->filePath(QStringLiteral("src")), _dir->filePath(QStringLiteral("copy")),
                                    QString(), FO_COPY));
    QVERIFY(!watch.stop());
    QVERIFY(QFileInfo::exists(pipe));
}

void TestFileSystem::inUseKeepsPermissions()
{
    const QString path = write(QStringLiteral("ro.txt"));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    const QFileDevice::Permissions before = QFileInfo(path).permissions();
    QVERIFY(!gAppIsFileInUse(path));
    QCOMPARE(QFileInfo(path).permissions(), before);

    QFile holder(path);
    QVERIFY(holder.open(QIODevice::ReadOnly));
    QVERIFY(gAppIsFileInUse(path));
    holder.close();
    QVERIFY(!gAppIsFileInUse(path));
    QVERIFY(gAppIsFileInUse(_dir->filePath(QStringLiteral("missing"))));
}

void TestFileSystem::inUseFollowsLinksAndNeverWaits()
{
    const QString path = write(QStringLiteral("target.txt"));
    const QString link = _dir->filePath(QStringLiteral("link.txt"));
    QVERIFY(QFile::link(path, link));
    QVERIFY(!gAppIsFileInUse(link));
    QFile holder(path);
    QVERIFY(holder.open(QIODevice::ReadOnly));
    QVERIFY(gAppIsFileInUse(link));
    holder.close();

    const QString pipe = _dir->filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    PipeWatch watch(pipe);
    gAppIsFileInUse(pipe);
    QVERIFY(!watch.stop());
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
    QTest::newRow("name with backslash cannot sync") << "/s/sync/a\\b" << QString() << false;
}

void TestFileSystem::itemPaths()
{
    QFETCH(QString, local);
    QFETCH(QString, item);
    QFETCH(bool, reversible);
    const QString syncDir = QStringLiteral("/s/sync");
    QCOMPARE(gAppItemPathFromLocal(syncDir, local), item);
    if (reversible)
        QCOMPARE(gAppLocalPathFromItem(syncDir + QLatin1Char('/'), item), local);
}

void TestFileSystem::checkedJoin_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("joined");
    QTest::newRow("name") << "a.txt" << "/base/a.txt";
    QTest::newRow("nested with either separator") << "a/b\\c.txt" << "/base/a/b/c.txt";
    QTest::newRow("absolute") << "/etc/passwd" << QString();
    QTest::newRow("item-path form") << "\\a" << QString();
    QTest::newRow("dot-dot") << "a/../../x" << QString();
    QTest::newRow("dot") << "./a" << QString();
    QTest::newRow("empty name") << "a//b" << QString();
    QTest::newRow("empty") << "" << QString();
    QTest::newRow("NUL") << QString::fromUtf8("a\0b", 3) << QString();
}

void TestFileSystem::checkedJoin()
{
    QFETCH(QString, relative);
    QTEST(gAppJoinChecked(QStringLiteral("/base/"), relative), "joined");
    QVERIFY(gAppLocalPathFromItem(QStringLiteral("/s"), QStringLiteral("\\..\\etc")).isNull());
    QVERIFY(gAppJoinName(QStringLiteral("/base"), QStringLiteral("a/b")).isNull());
    QCOMPARE(gAppJoinName(QStringLiteral("/base"), QStringLiteral("a b")), QStringLiteral("/base/a b"));
}

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"

#include "FileSystemHelpers.h"
#include "TestFiles.h"

#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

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

// File object ids (FileObjectId) and the file-system facts behind them, through the helpers the client calls.
class TestFileObjectId : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void fileIdSurvivesRename();
    void fileIdChangesOnRecreateAndCopy();
    void fileIdKeptWhenWriteAccessComesLater();
    void fileIdOfMissingPath();
    void fileIdFailureNamesTheVolume();

private:
    QString write(const QString &relative, const QByteArray &content = "x");
    std::unique_ptr<QTemporaryDir> _dir;
};

void TestFileObjectId::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

QString TestFileObjectId::write(const QString &relative, const QByteArray &content)
{
    return gTestWriteFile(_dir->path(), relative, content);
}

void TestFileObjectId::fileIdSurvivesRename()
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

void TestFileObjectId::fileIdChangesOnRecreateAndCopy()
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

void TestFileObjectId::fileIdKeptWhenWriteAccessComesLater()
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

void TestFileObjectId::fileIdOfMissingPath()
{
    QString id = QStringLiteral("unchanged");
    QVERIFY(!gAppGetFileId(_dir->filePath(QStringLiteral("missing")), id));
    QVERIFY(id.isEmpty());
    QString fileSystem;
    QVERIFY(gAppIsDiskCanGetFileId(_dir->path(), fileSystem));
    QVERIFY(!fileSystem.isEmpty());
}

void TestFileObjectId::fileIdFailureNamesTheVolume()
{
    // No volume can be asked about an empty path: the failure says the disk keeps no ids.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^CreateFile \\(\\) failed with: ")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^, $")));
    QTest::ignoreMessage(QtDebugMsg, "The disk is not NTFS");
    QString id = QStringLiteral("unchanged");
    QVERIFY(!gAppGetFileId(QString(), id));
    QVERIFY(id.isEmpty());
}

QTEST_GUILESS_MAIN(TestFileObjectId)
#include "tst_fileobjectid.moc"

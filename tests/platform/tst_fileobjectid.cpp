#include "FileObjectId.h"
#include "FileStatus.h"
#include "FileSystemHelpers.h"
#include "TestFiles.h"

#include <QUuid>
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

const char kAttribute[] = "user.vek.fileid";

// The stored attribute as it is, empty when there is none.
QByteArray storedAttribute(const QString &path)
{
    char buffer[256];
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), kAttribute, buffer, sizeof buffer);
    return size > 0 ? QByteArray(buffer, int(size)) : QByteArray();
}

bool hasStoredFileId(const QString &path)
{
    return !storedAttribute(path).isEmpty();
}

bool storeAttribute(const QString &path, const QByteArray &value)
{
    return ::setxattr(QFile::encodeName(path).constData(), kAttribute, value.constData(), size_t(value.size()), 0) == 0;
}

// The id a stored attribute names, in registry form.
QString idInAttribute(const QByteArray &attribute)
{
    return attribute.size() < 16 ? QString() : QUuid::fromRfc4122(attribute.left(16)).toString().toUpper();
}

QString fileIdOf(const QString &path)
{
    QString id;
    return gAppGetFileId(path, id) ? id : QString();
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
    void copiedAttributeIsNotTheCopysId_data();
    void copiedAttributeIsNotTheCopysId();
    void attributeOfTheShortFormKeepsItsIdAndIsRewritten();
    void fileIdFailureNamesTheVolume();
    void listedEntryReplacedByLinkLeavesTheLinkTargetAlone();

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

void TestFileObjectId::copiedAttributeIsNotTheCopysId_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("overExisting"); // copied onto a file that had an id of its own
    QTest::addColumn<bool>("readOnly");     // the copy's attribute cannot be rewritten

    QTest::newRow("file") << false << false << false;
    QTest::newRow("folder") << true << false << false;
    QTest::newRow("onto an existing file") << false << true << false;
    QTest::newRow("copy the reader may not change") << false << false << true;
}

// cp -a, rsync -X and file managers copy the attribute with the content: the copy is
// another file all the same, and the original keeps its id.
void TestFileObjectId::copiedAttributeIsNotTheCopysId()
{
    QFETCH(bool, folder);
    QFETCH(bool, overExisting);
    QFETCH(bool, readOnly);
    const UnprivilegedFileId unprivileged;
    if (readOnly && !unprivileged.whyUnavailable().isEmpty())
        QSKIP(qPrintable(unprivileged.whyUnavailable()));
    // A folder the unprivileged reader may enter but not change.
    QVERIFY(QFile::setPermissions(_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadOther | QFileDevice::ExeOther));

    const QString original = folder ? _dir->filePath(QStringLiteral("original")) : write(QStringLiteral("original.txt"));
    const QString copy = _dir->filePath(folder ? QStringLiteral("copy") : QStringLiteral("copy.txt"));
    QVERIFY(!folder || QDir().mkpath(original));
    const QString originalId = fileIdOf(original);
    QVERIFY(!originalId.isEmpty());

    QString ownIdBefore;
    if (folder)
        QVERIFY(QDir().mkpath(copy));
    else
        QVERIFY(!write(QStringLiteral("copy.txt"), "copied content").isEmpty());
    if (overExisting)
        ownIdBefore = fileIdOf(copy);
    const QByteArray copiedAttribute = storedAttribute(original);
    QVERIFY(storeAttribute(copy, copiedAttribute));
    if (readOnly)
        QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadOther));

    const QString copyId = readOnly ? unprivileged.of(copy) : fileIdOf(copy);
    QVERIFY(!copyId.isEmpty());
    QVERIFY(copyId != originalId);
    QCOMPARE(readOnly ? unprivileged.of(copy) : fileIdOf(copy), copyId);
    if (overExisting) // the file the copy landed on is still the file it was
        QCOMPARE(copyId, ownIdBefore);
    // Where it can, the copy's own id takes the place of the copied attribute.
    QCOMPARE(storedAttribute(copy) == copiedAttribute, readOnly);
    if (!readOnly)
        QCOMPARE(idInAttribute(storedAttribute(copy)), copyId);

    QCOMPARE(fileIdOf(original), originalId);
    QCOMPARE(storedAttribute(original), copiedAttribute);
}

// Files synced before the attribute named the file it belongs to keep their ids.
void TestFileObjectId::attributeOfTheShortFormKeepsItsIdAndIsRewritten()
{
    const QString path = write(QStringLiteral("synced.txt"));
    const QByteArray shortForm = QUuid::createUuid().toRfc4122(); // older versions made ids at random
    QVERIFY(storeAttribute(path, shortForm));
    const QString id = fileIdOf(path);
    QCOMPARE(id, idInAttribute(shortForm));

    const QByteArray rewritten = storedAttribute(path);
    QVERIFY(rewritten.size() > shortForm.size());
    QCOMPARE(rewritten.left(shortForm.size()), shortForm);
    QCOMPARE(fileIdOf(path), id);

    const QString renamed = _dir->filePath(QStringLiteral("renamed.txt"));
    QVERIFY(QFile::rename(path, renamed));
    QCOMPARE(fileIdOf(renamed), id);
    QCOMPARE(storedAttribute(renamed), rewritten);

    // Now that the attribute names its file, a copy of it no longer passes for the file.
    const QString copy = write(QStringLiteral("copy.txt"));
    QVERIFY(storeAttribute(copy, rewritten));
    QVERIFY(fileIdOf(copy) != id);
}

// The folder walker reads ids with the status its listing took of each entry itself. An entry
// replaced by a symbolic link since then is not followed: the attribute never lands on what
// the link leads to, which may lie outside the sync folder.
void TestFileObjectId::listedEntryReplacedByLinkLeavesTheLinkTargetAlone()
{
    const QString entry = write(QStringLiteral("synced/entry.txt"));
    const QString outside = write(QStringLiteral("outside.txt"));
    const QByteArray nativeEntry = QFile::encodeName(entry);
    const FileStatus listed = FileStatus::of(nativeEntry);
    QVERIFY(listed.isFile());
    QVERIFY(QFile::remove(entry));
    QVERIFY(QFile::link(outside, entry));

    FileObjectId::getOrCreate(nativeEntry, listed.info());
    QVERIFY(!hasStoredFileId(outside));
}

QTEST_GUILESS_MAIN(TestFileObjectId)
#include "tst_fileobjectid.moc"

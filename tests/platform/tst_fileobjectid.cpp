#include "FileSystemHelpers.h"
#include "TestFiles.h"

#include <QtTest>

// File object ids (FileObjectId) and the file-system facts behind them, through the helpers the client calls.
class TestFileObjectId : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void fileIdSurvivesRename();
    void fileIdChangesOnRecreateAndCopy();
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

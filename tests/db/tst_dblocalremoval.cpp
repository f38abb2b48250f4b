#include "FileSystemHelpers.h"
#include "LocalItemRemoval.h"
#include "UserDatabase.h"

#include <QtTest>

// Removed items go to the desktop trash. The test's home and data folders are its own
// temporary folder, so nothing reaches the real user's trash: Qt uses the trash of the
// data folder ($XDG_DATA_HOME/Trash) for items on the file system of the home folder.
class TestLocalRemoval : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void removesOnlyTheRecordedItem();
    void keepsItemTheSnapshotNeverSawLocally();
    void keepsItemWithoutSnapshotRow();
    void removedItemsGoToTheTrash();
    void closedDatabaseKeepsTheItem();

private:
    QString trashedPath(const QString &name) const { return _home.filePath(QStringLiteral("data/Trash/files/") + name); }
    static void writeFile(const QString &path, const QByteArray &content = "x");

    QTemporaryDir _home;
};

void TestLocalRemoval::initTestCase()
{
    QVERIFY(_home.isValid());
    qputenv("HOME", QFile::encodeName(_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(_home.filePath(QStringLiteral("data"))));
}

void TestLocalRemoval::writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

void TestLocalRemoval::removesOnlyTheRecordedItem()
{
    QTemporaryDir dir;
    UserDatabase database(dir.filePath(QStringLiteral("vek.db")));
    const QString path = dir.filePath(QStringLiteral("doc.txt"));
    auto writeFile = [&] {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    writeFile();
    QString originalId;
    QVERIFY(gAppGetFileId(path, originalId));

    // The item was replaced locally since the snapshot recorded it: the server's delete
    // of the old one must not take the new one with it.
    FSNode node;
    node.rid = QStringLiteral("r1");
    node.item_path = QStringLiteral("\\doc.txt");
    node.fileid = QStringLiteral("{00000000-0000-0000-0000-0000000000AA}");
    QVERIFY(database.updateMetadata(node));
    QVERIFY(gAppRemoveLocalPath(path, QStringLiteral("r1"), database));
    QVERIFY(QFileInfo::exists(path));

    node.fileid = originalId;
    QVERIFY(database.updateMetadata(node));
    QVERIFY(gAppRemoveLocalPath(path, QStringLiteral("r1"), database));
    QVERIFY(!QFileInfo::exists(path));

    // A missing item is a failure.
    QVERIFY(!gAppRemoveLocalPath(path, QStringLiteral("r1"), database));
}

void TestLocalRemoval::keepsItemTheSnapshotNeverSawLocally()
{
    QTemporaryDir dir;
    UserDatabase database(dir.filePath(QStringLiteral("vek.db")));
    const QString path = dir.filePath(QStringLiteral("doc.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("local work");
    }
    // The snapshot knows r1 only as a server file that was never fetched (no file id):
    // the file now at its path was made locally and is not the one the server deleted.
    FSNode node;
    node.rid = QStringLiteral("r1");
    node.item_path = QStringLiteral("\\doc.txt");
    node.file_downloaded = false;
    QVERIFY(database.updateMetadata(node));
    QVERIFY(database.isFileFirstDownload(node.rid));
    QVERIFY(gAppRemoveLocalPath(path, node.rid, database));
    QVERIFY(QFileInfo::exists(path));
}

void TestLocalRemoval::keepsItemWithoutSnapshotRow()
{
    // The server deletes an item this client never synced: whatever lies at the path was
    // made here, and the delete counts as done without touching it.
    QTemporaryDir dir(_home.filePath(QStringLiteral("sync-XXXXXX")));
    UserDatabase database(dir.filePath(QStringLiteral("vek.db")));
    const QString path = dir.filePath(QStringLiteral("mine.txt"));
    writeFile(path, "local work");
    QVERIFY(gAppRemoveLocalPath(path, QStringLiteral("unknown"), database));
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(trashedPath(QStringLiteral("mine.txt"))));
}

void TestLocalRemoval::removedItemsGoToTheTrash()
{
    QTemporaryDir dir(_home.filePath(QStringLiteral("sync-XXXXXX")));
    UserDatabase database(dir.filePath(QStringLiteral("vek.db")));
    const QString file = dir.filePath(QStringLiteral("report.txt"));
    writeFile(file, "synced text");
    QString fileId;
    QVERIFY(gAppGetFileId(file, fileId));
    FSNode node;
    node.rid = QStringLiteral("r1");
    node.item_path = QStringLiteral("\\report.txt");
    node.fileid = fileId;
    QVERIFY(database.updateMetadata(node));

    QVERIFY(gAppRemoveLocalPath(file, node.rid, database));
    QVERIFY(!QFileInfo::exists(file));
    QFile trashed(trashedPath(QStringLiteral("report.txt")));
    QVERIFY(trashed.open(QIODevice::ReadOnly));
    QCOMPARE(trashed.readAll(), QByteArray("synced text"));
    QVERIFY(QFileInfo::exists(_home.filePath(QStringLiteral("data/Trash/info/report.txt.trashinfo"))));

    // A folder goes whole; without a remote id nothing is checked, and it still goes to
    // the trash rather than away for ever.
    const QString folder = dir.filePath(QStringLiteral("Docs"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    writeFile(folder + QStringLiteral("/sub/a.txt"), "a");
    QVERIFY(gAppRemoveLocalPath(folder, QString()));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QFileInfo::exists(trashedPath(QStringLiteral("Docs/sub/a.txt"))));
}

void TestLocalRemoval::closedDatabaseKeepsTheItem()
{
    // Without the snapshot nothing tells whether the item is the one the server meant.
    QTemporaryDir dir(_home.filePath(QStringLiteral("sync-XXXXXX")));
    const QString path = dir.filePath(QStringLiteral("doc.txt"));
    writeFile(path);
    UserDatabase closed{QString()};
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No user database")));
    QVERIFY(!gAppRemoveLocalPath(path, QStringLiteral("r1"), closed));
    QVERIFY(QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(TestLocalRemoval)
#include "tst_dblocalremoval.moc"

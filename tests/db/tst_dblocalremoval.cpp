#include "FileSystemHelpers.h"
#include "LocalItemRemoval.h"
#include "UserDatabase.h"

#include <QtTest>

class TestLocalRemoval : public QObject
{
    Q_OBJECT
private slots:
    void removesOnlyTheRecordedItem();
    void keepsItemTheSnapshotNeverSawLocally();
};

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

    // Without a snapshot row the item goes; a missing item is a failure.
    writeFile();
    QVERIFY(gAppRemoveLocalPath(path, QStringLiteral("unknown"), database));
    QVERIFY(!QFileInfo::exists(path));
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

QTEST_GUILESS_MAIN(TestLocalRemoval)
#include "tst_dblocalremoval.moc"

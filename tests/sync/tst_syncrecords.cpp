// The synced-item record and the sync log record, alone and through the user database.

#include "FSNode.h"
#include "FileSyncLog.h"
#include "SyncFolderFixture.h"
#include "UserDatabase.h"

#include <QtTest>

// Checks the defaults, copying and ordering of the in-memory sync records, then what survives a
// trip through the user database. The first three tests work on FSNode and FileSyncLog values
// alone. The last two each open a UserDatabase on a fresh SyncFolderFixture, so they share no rows
// and can run in any order.
class TestSyncRecords : public QObject
{
    Q_OBJECT
private slots:
    void nodeDefaultsAndIdentity();
    void folderCopiesItsWholeTree();
    void mapsIterateByCodeUnits();
    void snapshotRoundTripKeepsTransferredBytes();
    void syncLogKeepsConflictsAndFailures();
};

void TestSyncRecords::nodeDefaultsAndIdentity()
{
    // Taken before the nodes are built, so it is a lower bound for their speed_time; the check
    // below allows one second in case the clock ticks in between.
    const quint32 before = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
    const FSNode first;
    const FSNode second(QStringLiteral("\\docs"), true);
    QVERIFY(first.file_downloaded);
    QCOMPARE(first.file_size + first.file_transferred + first.file_revision + first.file_conflict + first.state
                 + first.upordown + first.last_modified + first.speed,
             0);
    QVERIFY(first.speed_time >= before && first.speed_time <= before + 1);
    QVERIFY(first.id != second.id); // same second, another UUID
    QCOMPARE(second.item_path, QStringLiteral("\\docs"));
    QVERIFY(second.is_dir);
    QVERIFY(second.fileid.isEmpty() && second.rid.isEmpty());
    // A copy keeps the id: only constructing a node anew gives a fresh one.
    const FSNode copy = second;
    QCOMPARE(copy.id, second.id);

    const FileSyncLog log;
    QCOMPARE(log.state, int(FileSyncLog::Synced));
    QCOMPARE(log.flag, int(FileSyncLog::Created));
    // The flag is read back from the database as a number, so renumbering the enum would change
    // what stored rows mean.
    QCOMPARE(int(FileSyncLog::ChangedFileTransferred), 1);
}

void TestSyncRecords::folderCopiesItsWholeTree()
{
    FSNode folder(QStringLiteral("\\a"), true);
    FSNode sub(QStringLiteral("\\a\\b"), true);
    sub.child_files.insert(QStringLiteral("\\a\\b\\x.txt"), FSNode(QStringLiteral("\\a\\b\\x.txt"), false));
    folder.child_dirs.insert(sub.item_path, sub);

    // The child maps hold nodes by value, so a write two levels down in the copy (size 7) must
    // leave the original's size at 0.
    FSNode copy = folder;
    copy.child_dirs[QStringLiteral("\\a\\b")].child_files[QStringLiteral("\\a\\b\\x.txt")].file_size = 7;
    QCOMPARE(copy.child_dirs.value("\\a\\b").child_files.value("\\a\\b\\x.txt").file_size, qint64(7));
    QCOMPARE(folder.child_dirs.value("\\a\\b").child_files.value("\\a\\b\\x.txt").file_size, qint64(0));
}

void TestSyncRecords::mapsIterateByCodeUnits()
{
    FSNodeMap map;
    map.insert(QStringLiteral("\\a.txt"), FSNode());
    map.insert(QStringLiteral("\\B.txt"), FSNode());
    // "B" is 0x42 and "a" is 0x61, so "\B.txt" comes first; a case-insensitive or locale order
    // would put "\a.txt" first.
    QCOMPARE(map.firstKey(), QStringLiteral("\\B.txt"));
}

void TestSyncRecords::snapshotRoundTripKeepsTransferredBytes()
{
    SyncFolderFixture sync;
    QVERIFY(sync.isValid());
    UserDatabase database(sync.databasePath());
    FSNode node(QStringLiteral("\\f.bin"), false);
    node.rid = QStringLiteral("9");
    // Child nodes are not part of the stored record: this one must be missing when the row is read
    // back.
    node.child_files.insert(QStringLiteral("\\never"), FSNode());
    QVERIFY(database.updateMetadata(node));
    QVERIFY(database.setFileTransferred(node.rid, 4096));

    std::unique_ptr<FSNode> read;
    QVERIFY(database.getMetadataByrid(node.rid, read));
    QVERIFY(read->child_files.isEmpty() && read->child_dirs.isEmpty());
    // A stale count in a node must not overwrite stored progress: updateMetadata leaves the 4096
    // written by setFileTransferred in place.
    read->file_transferred = 1;
    QVERIFY(database.updateMetadata(*read));
    QVERIFY(database.getMetadataByrid(node.rid, read));
    QCOMPARE(read->file_transferred, qint64(4096));
}

void TestSyncRecords::syncLogKeepsConflictsAndFailures()
{
    SyncFolderFixture sync;
    QVERIFY(sync.isValid());
    UserDatabase database(sync.databasePath());
    const QString path = QStringLiteral("\\x.txt");
    // Five rows for one path, one per state; inserting does not replace an earlier row.
    for (int state : {1, 2, 4, 8, 16}) {
        FileSyncLog log;
        log.item_path = path;
        log.state = state;
        log.is_dir = true;
        log.flag = FileSyncLog::ChangedFileTransferred;
        QVERIFY(database.insertFileSyncLog(log));
    }
    // The argument is not a mask of states: 3 finds nothing although rows with states 1 and 2
    // exist.
    QVERIFY(database.findFileSyncLogList(3).isEmpty());
    const QList<FileSyncLog> all = database.findFileSyncLogList(SyncLogAll);
    // SyncLogAll leaves conflicts out: it lists two of the five rows, and the other three are the
    // conflicts that outlive the clearing below.
    QCOMPARE(all.size(), 2);
    QVERIFY(!all.first().is_dir); // not read back
    QCOMPARE(all.first().flag, int(FileSyncLog::ChangedFileTransferred));

    QVERIFY(database.clearFileSyncLogExceptConflict());
    QCOMPARE(database.findFileSyncLogList(SyncLogConflicts).size(), 3);
    QVERIFY(database.findFileSyncLogList(SyncLogAll).isEmpty());

    FileSyncLog failure;
    failure.item_path = path;
    failure.state = FileSyncLog::SyncFailed;
    QVERIFY(database.insertFileSyncLog(failure));
    // Removal by path takes the three conflict rows but spares the failure row of the same path.
    QVERIFY(database.removeFileSyncLogByItemPath(path));
    QCOMPARE(database.findFileSyncLogList(SyncLogFailures).size(), 1);
    QVERIFY(database.findFileSyncLogList(SyncLogConflicts).isEmpty());
}

QTEST_GUILESS_MAIN(TestSyncRecords)
#include "tst_syncrecords.moc"

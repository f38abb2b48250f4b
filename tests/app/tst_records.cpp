/*
 * Checks the plain records that the sync and transfer code passes around: the values a
 * default-constructed one starts with, the ids it gets, and the lookup of its type by name. The
 * last test sends a task and a node map from a worker thread to this one through queued
 * connections, then compares what arrived with what was sent.
 */
#include "FSNode.h"
#include "FileSyncLog.h"
#include "FileTransferTask.h"
#include "MetaTypes.h"
#include "RecentSessionRecord.h"

#include <QtTest>

namespace {

// Sends a record through a queued connection across threads, as the engines do.
class Relay : public QObject
{
    Q_OBJECT
signals:
    void taskChanged(const FileTransferTask &task);
    void nodesWalked(const FSNodeMap &nodes);
};

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the test slots, so the lookups by name find the types registered.
    void initTestCase() { gAppRegisterMetaTypes(); }
    void defaults();
    void taskIdsAreUnique();
    void metaTypesAreRegisteredByName();
    void recordsCrossThreads();
};

void TestRecords::defaults()
{
    const FileTransferTask task;
    QVERIFY(task.pid.isEmpty() && task.path.isEmpty());
    QCOMPARE(task.state, 0);
    QCOMPARE(task.created, 0u);
    QVERIFY(!task.isdir);

    const FSNode node;
    QVERIFY(node.file_downloaded);
    QVERIFY(node.fileid.isNull());
    QCOMPARE(node.file_size, 0);
    // A fresh node already has an id: digits, a hash sign, then a lower-case UUID in braces.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+#\\{[0-9a-f-]{36}\\}$")).match(node.id).hasMatch());

    const FileSyncLog log;
    QCOMPARE(log.state, 1);
    QCOMPARE(log.flag, 0);
    QCOMPARE(log.id, 0);

    const RecentSessionRecord session;
    QCOMPARE(session.unread, 0);
    QVERIFY(session.session_id.isEmpty());

    QVERIFY(FileTransferTask::isFinishedState(FileTransferTask::Done));
    QVERIFY(FileTransferTask::isFinishedState(FileTransferTask::Cancelled));
    QVERIFY(!FileTransferTask::isFinishedState(FileTransferTask::Paused));
}

void TestRecords::taskIdsAreUnique()
{
    QSet<QString> ids;
    for (int i = 0; i < 1000; ++i)
        ids.insert(FileTransferTask().id);
    QCOMPARE(ids.size(), 1000);
}

void TestRecords::metaTypesAreRegisteredByName()
{
    for (const char *name : {"FileTransferTask", "FileTransferTaskList", "FSNodeMap", "FSFileMap", "FileSyncLog",
                             "RecentSessionRecord"})
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    // Both names must resolve to one type id, so they are aliases of a single map type.
    QCOMPARE(QMetaType::type("FSNodeMap"), QMetaType::type("FSFileMap"));
}

void TestRecords::recordsCrossThreads()
{
    QThread worker;
    Relay sender;
    sender.moveToThread(&worker);
    worker.start();

    FileTransferTask received;
    FSNodeMap receivedNodes;
    QObject receiver;
    // The receiver is the context object, so the lambda runs in this thread's event loop and not
    // in the worker.
    connect(&sender, &Relay::taskChanged, &receiver, [&](const FileTransferTask &task) { received = task; },
            Qt::QueuedConnection);
    connect(&sender, &Relay::nodesWalked, &receiver, [&](const FSNodeMap &nodes) { receivedNodes = nodes; },
            Qt::QueuedConnection);

    FileTransferTask task;
    task.path = QStringLiteral("/home/a/doc.txt");
    // Above 4294967296, so a size cut to 32 bits would arrive as 705032704.
    task.file_size = 5000000000LL;
    FSNode node;
    node.item_path = QStringLiteral("\\doc.txt");
    // The sender lives in the worker, so this call is queued and both signals are emitted there.
    QMetaObject::invokeMethod(&sender, [&] {
        emit sender.taskChanged(task);
        emit sender.nodesWalked({{node.item_path, node}});
    });
    // Waiting spins the event loop that delivers the queued calls. The received task starts with a
    // different id, so a match means the copy has arrived.
    QTRY_COMPARE(received.id, task.id);
    QCOMPARE(received.file_size, task.file_size);
    QTRY_COMPARE(receivedNodes.value(QStringLiteral("\\doc.txt")).id, node.id);
    // The thread must have ended before its QThread object is destroyed.
    worker.quit();
    worker.wait();
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"

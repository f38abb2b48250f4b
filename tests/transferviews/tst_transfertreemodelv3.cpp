#include "DialogAutoAnswer.h"
#include "FileTransferTaskQueue.h"
#include "FileTransferTaskUp.h"
#include "FileTransferTreeItem.h"
#include "FileTransferTreeModelV3.h"
#include "FormatHelpers.h"
#include "ItemDataRoles.h"
#include "LogCapture.h"
#include "MetaTypes.h"
#include "SyncFolderFixture.h"
#include "TransferFigures.h"
#include "TransferListsFixture.h"
#include "TransferViewRecords.h"
#include "UserDatabase.h"

#include <QDialog>
#include <QSignalSpy>
#include <QtTest>

namespace {

int lastCount(const QSignalSpy &spy)
{
    return spy.isEmpty() ? -1 : spy.last().at(0).toInt();
}

// The list as a user reads it: the names, a folder's files indented under it.
QStringList shown(const FileTransferTreeModelV3 &model)
{
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex top = model.index(row, 1);
        lines << model.data(top).value<tag_TransferName>().name;
        for (int child = 0; child < model.rowCount(top.siblingAtColumn(0)); ++child)
            lines << QStringLiteral("  ") + model.data(model.index(child, 1, top.siblingAtColumn(0))).value<tag_TransferName>().name;
    }
    return lines;
}

QModelIndex indexOfTask(const FileTransferTreeModelV3 &model, const QString &id, int column = 0,
                        const QModelIndex &parent = QModelIndex())
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, column, parent);
        if (model.data(index, ItemDataRole::TaskIdRole).toString() == id)
            return index;
        const QModelIndex below = indexOfTask(model, id, column, index.siblingAtColumn(0));
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

QStringList finishedIds()
{
    QStringList ids;
    for (const FileTransferTask &task : UserDatabase().finishedTransferTasks())
        ids << task.path.section(QLatin1Char('/'), -1);
    return ids;
}

DialogAutoAnswer::Answerer answering(int result)
{
    return [result](QDialog *) { return result; };
}

} // namespace

// The main window's transfer lists over a real queue and the user's database: loading and
// following the queue's reports, the figures of a row, and the actions of its buttons.
class TestTransferTreeModelV3 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void progressFigures_data();
    void progressFigures();
    void folderChildSpeedIsMeasured();
    void folderRowFollowsItsFiles();
    void folderFiguresFollowReports();
    void runningListSequence();
    void historyListSequence();
    void runningFolderDeleteCancelsEachChildOnce_data();
    void runningFolderDeleteCancelsEachChildOnce();
    void actionsWithoutQueueDoNothing_data();
    void actionsWithoutQueueDoNothing();
};

void TestTransferTreeModelV3::initTestCase()
{
    gAppRegisterMetaTypes();
}

void TestTransferTreeModelV3::progressFigures_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("transferred");
    QTest::addColumn<int>("state");
    QTest::addColumn<QVariant>("progress");
    QTest::addColumn<qint64>("detailBytes"); // the bytes the running detail line shows

    QTest::newRow("0 B") << qint64(0) << qint64(0) << 1 << QVariant(0) << qint64(0);
    QTest::newRow("50 B with 25") << qint64(50) << qint64(25) << 1 << QVariant(qint64(50)) << qint64(25);
    QTest::newRow("1000 B with 999") << qint64(1000) << qint64(999) << 1 << QVariant(99.9) << qint64(999);
    QTest::newRow("transferred above size") << qint64(1000) << qint64(1500) << 1 << QVariant(100) << qint64(1500);
    QTest::newRow("running at full size") << qint64(1000) << qint64(1000) << 1 << QVariant(100.0) << qint64(990);
    QTest::newRow("failed at 100") << qint64(1000) << qint64(1000) << 4 << QVariant(99) << qint64(990);
}

void TestTransferTreeModelV3::progressFigures()
{
    QFETCH(qint64, size);
    QFETCH(qint64, transferred);
    QFETCH(int, state);
    QFETCH(QVariant, progress);
    QFETCH(qint64, detailBytes);
    Lists lists;
    FileTransferTreeModelV3 model(UploadList);
    FileTransferTask task = lists.task(QStringLiteral("f.bin"), QString(), state);
    task.file_size = size;
    task.file_transferred = transferred;
    emit lists.queue.stateChanged(task);

    const QModelIndex cell = model.index(0, 2);
    const QVariant shownProgress = model.data(cell, ItemDataRole::ProgressRole);
    QCOMPARE(shownProgress.userType(), progress.userType());
    QCOMPARE(shownProgress, progress);
    QCOMPARE(model.data(cell, ItemDataRole::TaskStateRole).toInt(), state);
    QCOMPARE(model.data(model.index(0, 1)).value<tag_TransferName>().detail,
             QStringLiteral("%1 / %2").arg(gAppFormatFileSize(detailBytes, false, 3), gAppFormatFileSize(size, false, 3)));
    const QString icon = state == FileTransferTask::Failed ? QStringLiteral("btn_start") : QStringLiteral("btn_pause");
    QCOMPARE(model.data(model.index(0, 4), ItemDataRole::ActionIconRole).value<QIcon>().pixmap(25, 25).toImage(),
             QIcon(QStringLiteral(":/images/fileTransferManage/%1.png").arg(icon)).pixmap(25, 25).toImage());
}

// A file under a folder row shows a speed measured from its own bytes, like a top-level file:
// nothing until its first sample, then the sampled figure.
void TestTransferTreeModelV3::folderChildSpeedIsMeasured()
{
    Lists lists;
    FileTransferTreeModelV3 model(UploadList);
    FileTransferTask task = lists.stored(lists.task(QStringLiteral("photos/a.jpg"), kPhotos, FileTransferTask::Running));
    task.file_size = 100000000;
    emit lists.queue.stateChanged(task);
    QCOMPARE(shown(model), QStringList({"photos", "  a.jpg"}));
    const QModelIndex speed = indexOfTask(model, task.id, 3);
    QCOMPARE(model.data(speed).toString(), QStringLiteral("0B/s"));

    // The reports carry no speed; bytes grow by 1000 a report until a second has passed.
    QVERIFY(QTest::qWaitFor(
        [&] {
            task.file_transferred += 1000;
            emit lists.queue.stateChanged(task);
            return model.data(speed).toString() != QLatin1String("0B/s");
        },
        10000));
    // One sample: half the bytes moved since the row appeared (its previous speed was 0).
    QCOMPARE(model.data(speed).toString(), gAppTransferSpeedText(quint32(task.file_transferred / 2)));
    QCOMPARE(model.data(model.index(0, 3)).toString(), QStringLiteral("1/1"));
}

// A folder row that a report creates holds its files one level down (their icons in the name
// cell, as for every folder file), and its bar counts its finished files and the bytes its
// listed files last reported, not the stored progress that lags behind them.
void TestTransferTreeModelV3::folderRowFollowsItsFiles()
{
    Lists lists;
    FileTransferTreeModelV3 model(UploadList);
    FileTransferTask done = lists.stored(lists.task(QStringLiteral("photos/a.jpg"), kPhotos, FileTransferTask::Done));
    done.file_transferred = done.file_size;
    UserDatabase().updateTransferTask(done);
    FileTransferTask running = lists.stored(lists.task(QStringLiteral("photos/b.jpg"), kPhotos, FileTransferTask::Running));
    lists.stored(lists.task(QStringLiteral("photos/c.jpg"), kPhotos));
    running.file_transferred = 500;
    emit lists.queue.stateChanged(running);
    QCOMPARE(shown(model), QStringList({"photos", "  b.jpg"}));

    const QModelIndex child = indexOfTask(model, running.id, 1);
    QVERIFY(!model.data(child).value<tag_TransferName>().icon.isNull());
    QVERIFY(model.data(child.siblingAtColumn(0), Qt::DecorationRole).isNull());
    const QModelIndex folderBar = model.index(0, 2);
    QCOMPARE(model.data(folderBar, ItemDataRole::ProgressRole).toInt(), 50); // (1000 + 500) of 3000

    // The row takes new bytes with its next speed sample; the folder row with it.
    running.file_transferred = 1000;
    QVERIFY(QTest::qWaitFor(
        [&] {
            emit lists.queue.stateChanged(running);
            return model.data(folderBar, ItemDataRole::ProgressRole).toInt() != 50;
        },
        10000));
    QCOMPARE(model.data(folderBar, ItemDataRole::ProgressRole).toInt(), 67); // (1000 + 1000) of 3000, rounded
}

// A folder row reads its files from the table once, when it is made; after that its figures
// follow the queue's reports (a report costs the same however large the folder): a file reported
// before its row is stored counts at once, one stored behind the list's back not at all.
void TestTransferTreeModelV3::folderFiguresFollowReports()
{
    Lists lists;
    FileTransferTreeModelV3 model(UploadList);
    FileTransferTask a = lists.stored(lists.task(QStringLiteral("photos/a.jpg"), kPhotos, FileTransferTask::Done));
    a.file_transferred = a.file_size;
    UserDatabase().updateTransferTask(a);
    FileTransferTask b = lists.stored(lists.task(QStringLiteral("photos/b.jpg"), kPhotos));
    FileTransferTask c = lists.task(QStringLiteral("photos/c.jpg"), kPhotos);
    FileTransferTask unreported = lists.task(QStringLiteral("photos/x.jpg"), kPhotos);

    const int running = FileTransferTask::Running;
    const int paused = FileTransferTask::Paused;
    const int waiting = FileTransferTask::Waiting;
    const int done = FileTransferTask::Done;
    const struct
    {
        FileTransferTask *file;
        int state;
        qint64 transferred;
        const char *files;    // the folder row's detail line
        const char *listed;   // its listed / all files
        int progress; // -1: not checked
        int folderState;
    } steps[] = {
        {&b, running, 500, "总共2个文件", "1/2", 75, running},
        // x is stored now, unreported: b's pause does not count it.
        {&b, paused, 500, "总共2个文件", "1/2", 75, paused},
        // c is reported before its row is stored, as the queue does.
        {&c, waiting, 0, "总共3个文件", "2/3", 50, paused},
        {&c, running, 0, "总共3个文件", "2/3", 50, running},
        {&b, done, 1000, "总共3个文件", "1/3", -1, running},
        {&c, paused, 0, "总共3个文件", "1/3", 67, paused}, // (2000 + 0) of 3000
    };
    for (const auto &step : steps) {
        step.file->state = step.state;
        step.file->file_transferred = step.transferred;
        if (step.state == done)
            lists.leave(*step.file, done);
        else
            emit lists.queue.stateChanged(*step.file);
        if (step.file == &b && step.state == running)
            lists.stored(unreported);

        const QString what = QStringLiteral("%1 now %2").arg(step.file->path.section(QLatin1Char('/'), -1)).arg(step.state);
        QVERIFY2(model.rowCount() == 1, qPrintable(what));
        QCOMPARE(model.data(model.index(0, 1)).value<tag_TransferName>().detail, QString::fromUtf8(step.files));
        QCOMPARE(model.data(model.index(0, 3)).toString(), QLatin1String(step.listed));
        if (step.progress >= 0)
            QCOMPARE(model.data(model.index(0, 2), ItemDataRole::ProgressRole).toInt(), step.progress);
        model.data(model.index(0, 0), Qt::DecorationRole); // painted
        QCOMPARE(model.data(model.index(0, 2), ItemDataRole::TaskStateRole).toInt(), step.folderState);
    }
    // The last file takes the folder row with it.
    lists.leave(c, done);
    QCOMPARE(model.rowCount(), 0);
}

void TestTransferTreeModelV3::runningListSequence()
{
    Lists lists;
    FileTransferTask a = lists.stored(lists.task(QStringLiteral("photos/a.jpg"), kPhotos));
    FileTransferTask b = lists.stored(lists.task(QStringLiteral("photos/b.jpg"), kPhotos));
    FileTransferTask c = lists.stored(lists.task(QStringLiteral("photos/c.jpg"), kPhotos));
    FileTransferTask p = lists.stored(lists.task(QStringLiteral("p.txt")));
    lists.stored(lists.task(QStringLiteral("down.bin"), QString(), FileTransferTask::Waiting, FileTransferTask::Download));
    FileTransferTreeModelV3 uploads(UploadList);
    FileTransferTreeModelV3 history(HistoryList);
    QSignalSpy upCounts(&uploads, &FileTransferTreeModelV3::taskFinished);
    QSignalSpy historyCounts(&history, &FileTransferTreeModelV3::taskFinished);

    // Loaded a second after construction: a folder's files under its row, in reverse read order.
    QTRY_VERIFY(!upCounts.isEmpty() && !historyCounts.isEmpty());
    QCOMPARE(lastCount(upCounts), 4);
    QCOMPARE(lastCount(historyCounts), 0);
    QCOMPARE(shown(uploads), QStringList({"photos", "  c.jpg", "  b.jpg", "  a.jpg", "p.txt"}));
    QCOMPARE(uploads.data(uploads.index(0, 1)).value<tag_TransferName>().detail, QStringLiteral("总共3个文件"));
    QCOMPARE(uploads.data(uploads.index(0, 3)).toString(), QStringLiteral("3/3"));
    QCOMPARE(uploads.data(uploads.index(0, 0), ItemDataRole::FolderRowRole).toInt(), 1);

    // A new running file comes at the end; the history takes no notice.
    FileTransferTask n = lists.task(QStringLiteral("n.bin"), QString(), FileTransferTask::Running);
    emit lists.queue.stateChanged(n);
    QCOMPARE(shown(uploads), QStringList({"photos", "  c.jpg", "  b.jpg", "  a.jpg", "p.txt", "n.bin"}));
    QCOMPARE(lastCount(upCounts), 5);
    QCOMPARE(historyCounts.count(), 1);

    // Finished files leave the running list and come at the top of the history and of their folder row.
    lists.leave(a, FileTransferTask::Done);
    QCOMPARE(lastCount(upCounts), 4);
    QCOMPARE(shown(history), QStringList({"photos", "  a.jpg"}));
    QCOMPARE(lastCount(historyCounts), 1);
    lists.leave(b, FileTransferTask::Done);
    QCOMPARE(shown(uploads), QStringList({"photos", "  c.jpg", "p.txt", "n.bin"}));
    // The last file of a folder takes the folder row with it.
    lists.leave(c, FileTransferTask::Done);
    QCOMPARE(shown(uploads), QStringList({"p.txt", "n.bin"}));
    QCOMPARE(lastCount(upCounts), 2);
    QCOMPARE(shown(history), QStringList({"photos", "  c.jpg", "  b.jpg", "  a.jpg"}));
    QCOMPARE(lastCount(historyCounts), 3);
    lists.leave(p, FileTransferTask::Cancelled);
    QCOMPARE(shown(uploads), QStringList({"n.bin"}));
    QCOMPARE(lastCount(upCounts), 1);
    QCOMPARE(shown(history), QStringList({"p.txt", "photos", "  c.jpg", "  b.jpg", "  a.jpg"}));
    QCOMPARE(lastCount(historyCounts), 4);
    QCOMPARE(history.data(history.index(0, 2)).toString(), QStringLiteral("上传取消"));
    QCOMPARE(history.data(history.index(1, 2)).toString(), QStringLiteral("上传3个文件"));

    // A report of a row no longer listed ends silently.
    const int reports = upCounts.count();
    emit lists.queue.stateChanged(p);
    QCOMPARE(upCounts.count(), reports);
}

void TestTransferTreeModelV3::historyListSequence()
{
    Lists lists;
    const FileTransferTask x1 = lists.stored(lists.task(QStringLiteral("photos/x1.jpg"), kPhotos, FileTransferTask::Done));
    const FileTransferTask x2 = lists.stored(lists.task(QStringLiteral("photos/x2.jpg"), kPhotos, FileTransferTask::Done));
    const FileTransferTask x3 = lists.stored(lists.task(QStringLiteral("photos/x3.jpg"), kPhotos, FileTransferTask::Done));
    const FileTransferTask y = lists.stored(lists.task(QStringLiteral("docs/y.doc"), QStringLiteral("T2|f8|docs"),
                                                       FileTransferTask::Cancelled, FileTransferTask::Download));
    const FileTransferTask z = lists.stored(lists.task(QStringLiteral("z.txt"), QString(), FileTransferTask::Done));
    lists.stored(lists.task(QStringLiteral("w.txt"), QString(), FileTransferTask::Done));
    FileTransferTreeModelV3 history(HistoryList);
    QSignalSpy counts(&history, &FileTransferTreeModelV3::taskFinished);
    QTRY_VERIFY(!counts.isEmpty());
    // Newest first.
    QCOMPARE(shown(history), QStringList({"w.txt", "z.txt", "docs", "  y.doc", "photos", "  x1.jpg", "  x2.jpg", "  x3.jpg"}));
    QCOMPARE(lastCount(counts), 6);
    QCOMPARE(history.data(history.index(2, 2)).toString(), QStringLiteral("下载1个文件"));

    {
        DialogAutoAnswer::Scope declined(answering(QDialog::Rejected));
        history.secondClicked(indexOfTask(history, z.id));
    }
    QCOMPARE(counts.count(), 2);
    QCOMPARE(lastCount(counts), 6);
    QCOMPARE(finishedIds().size(), 6);

    DialogAutoAnswer::Scope accepted(answering(QDialog::Accepted));
    history.secondClicked(indexOfTask(history, z.id));
    QCOMPARE(lastCount(counts), 5);
    QVERIFY(!finishedIds().contains("z.txt"));

    // One of several files: the folder row stays, smaller.
    const QModelIndex photos = history.index(2, 0);
    history.secondClicked(indexOfTask(history, x2.id));
    QCOMPARE(lastCount(counts), 4);
    QCOMPARE(shown(history), QStringList({"w.txt", "docs", "  y.doc", "photos", "  x1.jpg", "  x3.jpg"}));
    QCOMPARE(history.rowAt(photos)->task().file_size, 2000);

    // The only file of a folder: the folder row goes with it.
    history.secondClicked(indexOfTask(history, y.id));
    QCOMPARE(lastCount(counts), 3);
    QCOMPARE(shown(history), QStringList({"w.txt", "photos", "  x1.jpg", "  x3.jpg"}));

    // A folder row: all its files.
    history.secondClicked(history.index(1, 4));
    QCOMPARE(lastCount(counts), 1);
    QCOMPARE(shown(history), QStringList({"w.txt"}));
    QCOMPARE(finishedIds(), QStringList({"w.txt"}));
    Q_UNUSED(x1)
    Q_UNUSED(x3)

    history.clearHistory();
    QCOMPARE(lastCount(counts), 0);
    QCOMPARE(history.rowCount(), 0);
    QVERIFY(finishedIds().isEmpty());
}

// A folder row's delete cancels each of its files once, also when one of them cannot be
// cancelled any more (its transfer has just ended and its outcome is still on the way).
void TestTransferTreeModelV3::runningFolderDeleteCancelsEachChildOnce_data()
{
    QTest::addColumn<bool>("oneEnded");
    QTest::newRow("files with and without a transfer") << false;
    QTest::newRow("the first file's transfer has just ended") << true;
}

void TestTransferTreeModelV3::runningFolderDeleteCancelsEachChildOnce()
{
    QFETCH(bool, oneEnded);
    Lists lists;
    QList<FileTransferTask> files;
    for (const char *name : {"w1.bin", "w2.bin", "w3.bin", "w4.bin"})
        files << lists.stored(lists.task(QStringLiteral("photos/") + QLatin1String(name), kPhotos));
    FileTransferTreeModelV3 uploads(UploadList);
    uploads.loadData();
    QCOMPARE(shown(uploads), QStringList({"photos", "  w4.bin", "  w3.bin", "  w2.bin", "  w1.bin"}));
    // Two of them have a (waiting) transfer; the first one shown may have one that has just ended.
    QVERIFY(lists.queue.addTask(files.at(0)));
    QVERIFY(lists.queue.addTask(files.at(1)));
    const FileTransferTask first = files.at(3);
    if (oneEnded) {
        auto *ended = new FileTransferTaskUp;
        ended->_taskId = first.id;
        ended->_localPath = first.path;
        ended->_state = FileTransfer::Done;
        QVERIFY(lists.queue.addLoader(ended));
    }
    QCOMPARE(lists.queue.loaderCount(), oneEnded ? 3 : 2);
    QSignalSpy reports(&lists.queue, &FileTransferTaskQueue::stateChanged);
    QSignalSpy counts(&uploads, &FileTransferTreeModelV3::taskFinished);

    DialogAutoAnswer::Scope accepted(answering(QDialog::Accepted));
    uploads.secondClicked(uploads.index(0, 4));

    QMap<QString, int> cancels;
    for (const QList<QVariant> &report : reports) {
        const FileTransferTask task = report.at(0).value<FileTransferTask>();
        if (task.state == FileTransferTask::Cancelled)
            ++cancels[task.id];
    }
    for (const FileTransferTask &file : files)
        QCOMPARE(cancels.value(file.id), oneEnded && file.id == first.id ? 0 : 1);
    QCOMPARE(shown(uploads), oneEnded ? QStringList({"photos", "  w4.bin"}) : QStringList());
    QCOMPARE(lastCount(counts), oneEnded ? 1 : 0);
    // Stored as cancelled, also the ones without a transfer.
    for (int i = 0; i < 3; ++i)
        QTRY_COMPARE(UserDatabase().getTaskById(files.at(i).id).state, int(FileTransferTask::Cancelled));
}

// Signed out, or while the sync folder moves, there is no transfer queue: the buttons do
// nothing (logged) and no row or record changes.
void TestTransferTreeModelV3::actionsWithoutQueueDoNothing_data()
{
    QTest::addColumn<int>("listType");
    QTest::addColumn<QString>("action");
    QTest::newRow("start button") << int(UploadList) << "first";
    QTest::newRow("delete button") << int(UploadList) << "second";
    QTest::newRow("start all") << int(UploadList) << "start all";
    QTest::newRow("pause all") << int(UploadList) << "pause all";
    QTest::newRow("history delete") << int(HistoryList) << "second";
    QTest::newRow("clear history") << int(HistoryList) << "clear";
}

void TestTransferTreeModelV3::actionsWithoutQueueDoNothing()
{
    QFETCH(int, listType);
    QFETCH(QString, action);
    Lists lists;
    const FileTransferTask paused = lists.stored(lists.task(QStringLiteral("p.bin"), QString(), FileTransferTask::Paused));
    const FileTransferTask done = lists.stored(lists.task(QStringLiteral("d.bin"), QString(), FileTransferTask::Done));
    FileTransferTreeModelV3 model(listType);
    model.loadData();
    QCOMPARE(model.rowCount(), 1);
    lists.sync.session().setTransferTaskQueue(nullptr);
    QSignalSpy counts(&model, &FileTransferTreeModelV3::taskFinished);
    QSignalSpy queueReports(&lists.queue, &FileTransferTaskQueue::stateChanged);
    LogCapture log;
    DialogAutoAnswer::Scope accepted(answering(QDialog::Accepted));

    const QModelIndex row = model.index(0, 4);
    if (action == QLatin1String("first"))
        model.firstClicked(row);
    else if (action == QLatin1String("second"))
        model.secondClicked(row);
    else if (action == QLatin1String("clear"))
        model.clearHistory();
    else
        QVERIFY(model.allTasksPausedOrExecuteHandle(action == QLatin1String("pause all")));

    QVERIFY(log.contains(QStringLiteral("no transfer queue")));
    QVERIFY(counts.isEmpty());
    QVERIFY(queueReports.isEmpty());
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(UserDatabase().getTaskById(paused.id).state, int(FileTransferTask::Paused));
    QCOMPARE(UserDatabase().getTaskById(done.id).state, int(FileTransferTask::Done));
}

QTEST_MAIN(TestTransferTreeModelV3)
#include "tst_transfertreemodelv3.moc"

/*
 * Drives a transfer queue and the V3 list models against a server process and checks what a delete
 * or a finished transfer leaves behind. One server and one signed-in session serve the whole
 * class, while each test gets a fresh queue and zeroed request counts. The cancel tests delay the
 * server to keep a transfer running, wait for the wanted state, delete the row through the model
 * and then read the server's request counts and file list. The last test compares a history list
 * that followed a transfer with one loaded afterwards.
 */
#include "CircleResourceRest.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "DialogAutoAnswer.h"
#include "FileTransferTaskQueue.h"
#include "FileTransferTreeItem.h"
#include "FileTransferTreeModelV3.h"
#include "FileTransferUp.h"
#include "HTTPRequestQueue.h"
#include "ItemDataRoles.h"
#include "LogCapture.h"
#include "MetaTypes.h"
#include "SyncFolderFixture.h"
#include "TransferTestKit.h"
#include "TransferViewRecords.h"
#include "UserDatabase.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <utime.h>

namespace {

// Test files are sized from this: 3 * kBlock + 7, for example, is 6291463 bytes, three full blocks
// and a short one.
const qint64 kBlock = 2097152;
// These are route patterns, passed to requestCount() with the braces left in; they are not filled
// with an id first.
const QString kDeleteOwnFile = QStringLiteral("DELETE /pda/{uid}/file/{id}");
const QString kDeleteCircleFile = QStringLiteral("DELETE /pda/{uid}/circle/{cid}/file/{id}");
const QString kFileVersions = QStringLiteral("GET /pda/{uid}/file/{id}");

QString uid()
{
    return QString::fromLatin1(DemoAccounts::DemoUserId);
}

// The first report that matches; one without a path when none does.
FileTransferTask reportOf(const QSignalSpy &reports, const std::function<bool(const FileTransferTask &)> &matches)
{
    // Scans from the oldest report on, so the result is the task as it was when it first matched,
    // not as it is now. Polling callers repeat the whole scan each time.
    for (const QList<QVariant> &report : reports) {
        const FileTransferTask task = report.at(0).value<FileTransferTask>();
        if (matches(task))
            return task;
    }
    FileTransferTask none;
    // An empty path is what callers test for, so it is cleared here and does not depend on what a
    // new task starts with.
    none.path.clear();
    return none;
}

} // namespace

// The transfer lists against the devserver. Deleting a running transfer: the server copy goes
// only when the cancelled upload made it. The finished list: when each transfer ended.
// Promise: a local or server copy the user owns is never lost by a cancel.
class TestTransferListDelete : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void cancelRunningUploadDeletesOnlyItsOwnNewFile_data();
    void cancelRunningUploadDeletesOnlyItsOwnNewFile();
    void cancelNewUploadKeepsAFileWithAFinishedVersion_data();
    void cancelNewUploadKeepsAFileWithAFinishedVersion();
    void cancelDownloadSendsNoDelete();
    void finishedListShowsWhenTransfersEnded_data();
    void finishedListShowsWhenTransfersEnded();

private:
    // The path carries %1 for the user id. The delay stays in force until cleanup() clears the
    // faults.
    void slowDown(const QString &path, const char *method);
    // The file of that id on the top of the own disk, as the server lists it: its MD5 or empty.
    QString serverMd5(const QString &rid);
    // Deletes the first row of the list, confirmed.
    void deleteFirstRow(FileTransferTreeModelV3 &model);

    SyncFolderFixture _sync;
    CryptoInitializer _crypto;
    DevServerProcess _server;
    QTemporaryDir _work;
    // Made anew in init() and destroyed in cleanup(), so a transfer of one test cannot report into
    // the next.
    std::unique_ptr<FileTransferTaskQueue> _queue;
};

void TestTransferListDelete::initTestCase()
{
    // Comes before the first spy on stateChanged, because a spy can record a FileTransferTask
    // argument only if its type is registered.
    gAppRegisterMetaTypes();
    QString error;
    // The server has to be up before the sign-in below, which uses its address.
    QVERIFY2(_server.start(&error), qPrintable(error));
    QVERIFY(_sync.signInAsDemoAccount(_server.host()));
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestTransferListDelete::init()
{
    _queue = std::make_unique<FileTransferTaskQueue>(true);
    _sync.session().setTransferTaskQueue(_queue.get());
    // The sign-in and earlier tests have sent requests as well, so counting starts again here.
    QVERIFY(_server.resetRequestCounts());
}

void TestTransferListDelete::cleanup()
{
    // The session holds a plain pointer to the queue, so it has to let go before the queue is
    // destroyed.
    _sync.session().setTransferTaskQueue(nullptr);
    _queue.reset();
    // A delay left in force would also slow the preparatory uploads of the next test.
    _server.admin(QStringLiteral("fault/clear"));
    _server.printLogTailIfTestFailed();
}

void TestTransferListDelete::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

void TestTransferListDelete::slowDown(const QString &path, const char *method)
{
    _server.admin(QStringLiteral("fault"), {{"path", path.arg(uid())}, {"method", method}, {"delay_ms", 3000}});
}

QString TestTransferListDelete::serverMd5(const QString &rid)
{
    // Asks the server directly, apart from the queue and the models. The path matches none of the
    // faults set in these tests, so the answer is neither delayed nor replaced by an error.
    const QVariantMap reply = _server.signedJson("GET", QStringLiteral("/pda/%1/my_disk/-1?get_sync_type=2").arg(uid()), {},
                                                 QString::fromLatin1(DemoAccounts::DemoUser),
                                                 QString::fromLatin1(DemoAccounts::Password),
                                                 QString::fromLatin1(DemoAccounts::MainCompanyId));
    // Missing keys give empty maps and lists, so an unusable reply skips the loop and ends in the
    // empty string, just as an unknown id does.
    for (const QVariant &entry : reply.value("my_disk").toMap().value("files").toList()) {
        if (entry.toMap().value("remote_id").toString() == rid)
            return entry.toMap().value("file_md5").toString();
    }
    return QString();
}

void TestTransferListDelete::deleteFirstRow(FileTransferTreeModelV3 &model)
{
    // Confirms the question for as long as this helper runs; an unanswered modal dialog would
    // block the test.
    DialogAutoAnswer::Scope accepted([](QDialog *) { return int(QDialog::Accepted); });
    QSignalSpy counts(&model, &FileTransferTreeModelV3::taskFinished);
    // Calls the slot that a click on the row's delete button leads to. The list must hold exactly
    // one row, since it has to be empty afterwards.
    model.secondClicked(model.index(0, 4));
    // The cancel is done when the delete returns: the row has gone.
    QCOMPARE(model.rowCount(), 0);
    // The last number announced has to agree with the empty list.
    QCOMPARE(counts.last().at(0).toInt(), 0);
}

void TestTransferListDelete::cancelRunningUploadDeletesOnlyItsOwnNewFile_data()
{
    QTest::addColumn<QString>("existing"); // what the server holds of the name before: "", "same name", "version"
    // Matters only for a new version, where it selects target 5 over 7; a plain upload is expected
    // to have target 3.
    QTest::addColumn<bool>("newVersion5");
    QTest::addColumn<bool>("deletes");
    QTest::newRow("new file") << "" << false << true;
    QTest::newRow("new version (target 5)") << "version" << true << false;
    QTest::newRow("new version (target 7)") << "version" << false << false;
    // Starts as a new file, with target 3, yet lands on the id the server already has, so a cancel
    // must leave the server copy alone.
    QTest::newRow("new file onto an existing name") << "same name" << false << false;
}

void TestTransferListDelete::cancelRunningUploadDeletesOnlyItsOwnNewFile()
{
    QFETCH(QString, existing);
    QFETCH(bool, newVersion5);
    QFETCH(bool, deletes);
    // Gives each table row its own file name and content: the first writes upload-1.bin with
    // content number 101.
    static int round = 0;
    const QString file = _work.filePath(QStringLiteral("upload-%1.bin").arg(++round));
    TransferFiles::Uploaded before;
    QString beforeMd5;
    // Puts the user's earlier file on the server while nothing is slowed down yet. Its id, version
    // and MD5 are what the later checks compare with.
    if (!existing.isEmpty()) {
        beforeMd5 = TransferFiles::write(file, kBlock + 11, 5);
        before = TransferFiles::uploadToOwnDisk(file);
        QVERIFY(!before.rid.isEmpty());
        QCOMPARE(serverMd5(before.rid), beforeMd5);
    }
    const bool newVersion = existing == QLatin1String("version");
    // Content the server has never seen (else it would complete the upload at once).
    TransferFiles::write(file, 3 * kBlock + 7, 100 + round);
    slowDown(QStringLiteral("/pda/%1/fcommon/upload/*"), "POST");
    // Needed again after init(), because the preparatory upload above may have been counted.
    QVERIFY(_server.resetRequestCounts());

    // The list and the spy are both in place before the upload starts, so neither misses its first
    // reports.
    FileTransferTreeModelV3 uploads(UploadList);
    uploads.loadData();
    QSignalSpy reports(_queue.get(), &FileTransferTaskQueue::stateChanged);
    // A new version names the existing file's id and version number; otherwise the id is empty and
    // the version "0".
    QVERIFY(_queue->uploadFileToCircle("-1", QString(), file, false, true, QString(), QString(),
                                       newVersion ? before.rid : QString(),
                                       newVersion ? QString::number(before.version) : QStringLiteral("0"), newVersion5));
    // Running, past the server's answer about the file (its id known), its blocks held back.
    const auto pastAnswer = [](const FileTransferTask &task) {
        // Running alone would be too early: the id and createdOnServer are compared below, and
        // they depend on the server's answer.
        return task.state == FileTransferTask::Running
               && (task.internal_state == FileTransferUp::PhaseListKnown || task.internal_state == FileTransferUp::PhaseBlocks);
    };
    QTRY_VERIFY_WITH_TIMEOUT(!reportOf(reports, pastAnswer).path.isEmpty(), 30000);
    const FileTransferTask answered = reportOf(reports, pastAnswer);
    QCOMPARE(answered.target, newVersion ? (newVersion5 ? 5 : 7) : 3);
    // Tells an upload that made the server file from one that joined an existing file; only the
    // first row of the table expects true.
    QCOMPARE(answered.createdOnServer, deletes);
    QCOMPARE(uploads.rowCount(), 1);
    // The row must already carry the server's id, without which a delete could not name the file.
    QCOMPARE(uploads.rowAt(uploads.index(0, 0))->task().rid, answered.rid);
    if (!existing.isEmpty())
        QCOMPARE(answered.rid, before.rid);

    // The object belongs to the model and is found as its child. The spy is attached before the
    // delete so that a quick answer is not missed.
    auto *rest = uploads.findChild<CircleResourceRest *>();
    QVERIFY(rest);
    QSignalSpy deleted(rest, &CircleResourceRest::didFinished);
    deleteFirstRow(uploads);
    // The row's disappearance is not enough: the queue must have reported this very task, matched
    // by id, as cancelled.
    QVERIFY(!reportOf(reports, [&](const FileTransferTask &task) {
                 return task.id == answered.id && task.state == FileTransferTask::Cancelled;
             }).path.isEmpty());
    if (deletes) {
        // The partial file this upload made is gone from the server (the model lives on until then).
        QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 1, 30000);
        QCOMPARE(_server.requestCount(kDeleteOwnFile), 1);
        return;
    }
    // Nothing is asked of the server: the user's file keeps its content.
    QTest::qWait(1000);
    // Counts cannot be negative, so a sum of 0 proves that neither delete route was called.
    QCOMPARE(_server.requestCount(kDeleteOwnFile) + _server.requestCount(kDeleteCircleFile), 0);
    QVERIFY(deleted.isEmpty());
    // Only rows with an existing file get this far, so before.rid and beforeMd5 are filled.
    QCOMPARE(serverMd5(before.rid), beforeMd5);
}

void TestTransferListDelete::cancelNewUploadKeepsAFileWithAFinishedVersion_data()
{
    QTest::addColumn<bool>("otherUploadFinishes"); // a second upload of the same new name finishes first
    QTest::addColumn<bool>("versionsUnanswered");  // the server answers the versions question with an error
    // The two rows give different grounds for keeping the file: in the first it has a finished
    // version, in the second the server's answer is an error.
    QTest::newRow("another upload of the name finished") << true << false;
    QTest::newRow("versions not answered") << false << true;
}

// Two uploads of one new name share one server file and both hear "version 1": cancelling the
// one still running must not remove the content the other finished; nor may a cancel remove
// anything while the server has not confirmed the file is unfinished.
void TestTransferListDelete::cancelNewUploadKeepsAFileWithAFinishedVersion()
{
    QFETCH(bool, otherUploadFinishes);
    QFETCH(bool, versionsUnanswered);
    // A counter separate from the one in the test above. Content numbers from 301 and 401 differ
    // from the 101 to 104 used there.
    static int round = 0;
    const QString name = QStringLiteral("shared-name-%1.bin").arg(++round);
    // Two folders let two local files carry one name, and the shared name is what brings both
    // uploads to one server file.
    QDir(_work.path()).mkpath(QStringLiteral("first"));
    QDir(_work.path()).mkpath(QStringLiteral("second"));
    const QString first = _work.filePath(QStringLiteral("first/") + name);
    const QString second = _work.filePath(QStringLiteral("second/") + name);
    // The second's content is on the server already (under another name), so its upload
    // finishes at its question while the first one's blocks are held back.
    const QString secondMd5 = TransferFiles::write(second, kBlock + 5, 300 + round);
    const QString seed = _work.filePath(QStringLiteral("seed-%1.bin").arg(round));
    // Uploaded under its own name, so the server holds the content while the shared name is still
    // new to it.
    QFile::copy(second, seed);
    QVERIFY(!TransferFiles::uploadToOwnDisk(seed).rid.isEmpty());
    TransferFiles::write(first, 3 * kBlock + 7, 400 + round);
    slowDown(QStringLiteral("/pda/%1/fcommon/upload/*"), "POST");
    if (versionsUnanswered)
        _server.admin(QStringLiteral("fault"),
                      {{"path", QStringLiteral("/pda/%1/file/*").arg(uid())}, {"method", "GET"}, {"result", 5000}});
    // Drops what the seed upload added, so that the single versions request expected at the end
    // covers only what follows.
    QVERIFY(_server.resetRequestCounts());

    FileTransferTreeModelV3 uploads(UploadList);
    uploads.loadData();
    QSignalSpy reports(_queue.get(), &FileTransferTaskQueue::stateChanged);
    QVERIFY(_queue->uploadFileToCircle("-1", QString(), first, false, true, QString(), QString(), QString(),
                                       QStringLiteral("0"), false));
    const auto pastAnswer = [](const FileTransferTask &task) {
        return task.state == FileTransferTask::Running
               && (task.internal_state == FileTransferUp::PhaseListKnown || task.internal_state == FileTransferUp::PhaseBlocks);
    };
    QTRY_VERIFY_WITH_TIMEOUT(!reportOf(reports, pastAnswer).path.isEmpty(), 30000);
    const FileTransferTask answered = reportOf(reports, pastAnswer);
    // The flag is true in both rows although the file must be kept, so it cannot decide alone; the
    // versions question has to settle it.
    QVERIFY(answered.createdOnServer);
    if (otherUploadFinishes) {
        const TransferFiles::Uploaded other = TransferFiles::uploadToOwnDisk(second);
        // Equal ids prove that both uploads share one server file, without which this row would
        // test nothing.
        QCOMPARE(other.rid, answered.rid);
        QCOMPARE(other.version, 1); // the same number the first one heard
        QCOMPARE(serverMd5(answered.rid), secondMd5);
    }

    auto *rest = uploads.findChild<CircleResourceRest *>();
    QVERIFY(rest);
    QSignalSpy deleted(rest, &CircleResourceRest::didFinished);
    // Captures from before the delete, as the line waited for below may be logged at any time
    // after it.
    LogCapture log;
    deleteFirstRow(uploads);
    // Any of three signs ends the wait. The log line is the wanted one; a delete sent or answered
    // is the unwanted one, and watching for it lets the checks below fail at once instead of after
    // 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("nothing was deleted")) || !deleted.isEmpty()
                                 || _server.requestCount(kDeleteOwnFile) > 0,
                             30000);
    QCOMPARE(_server.requestCount(kDeleteOwnFile) + _server.requestCount(kDeleteCircleFile), 0);
    QVERIFY(deleted.isEmpty());
    // The versions question is put once in either row, and an error in reply does not make it come
    // again.
    QCOMPARE(_server.requestCount(kFileVersions), 1);
    if (otherUploadFinishes)
        QCOMPARE(serverMd5(answered.rid), secondMd5);
}

void TestTransferListDelete::cancelDownloadSendsNoDelete()
{
    const QString file = _work.filePath(QStringLiteral("to-download.bin"));
    const QString md5 = TransferFiles::write(file, 2 * kBlock + 3, 7);
    const TransferFiles::Uploaded stored = TransferFiles::uploadToOwnDisk(file);
    QVERIFY(!stored.rid.isEmpty());
    // Set after the preparatory upload, and for GET, since here it is the reading that must be
    // held back.
    slowDown(QStringLiteral("/pda/%1/fcommon/*"), "GET");
    QVERIFY(_server.resetRequestCounts());

    FileTransferTreeModelV3 downloads(DownloadList);
    downloads.loadData();
    QTemporaryDir folder;
    // The size passed is that of the file written above, 2 * kBlock + 3 = 4194307 bytes.
    QVERIFY(_queue->downloadFileFromCircle(stored.rid, "-1", QStringLiteral("to-download.bin"), 2 * kBlock + 3,
                                           folder.path(), false, true, stored.version));
    // Polls the model and not the queue's reports, so the list itself is known to show a running
    // download when its row is deleted.
    QTRY_COMPARE_WITH_TIMEOUT(downloads.data(downloads.index(0, 2), ItemDataRole::TaskStateRole).toInt(),
                              int(FileTransferTask::Running), 30000);
    QCOMPARE(downloads.rowAt(downloads.index(0, 0))->task().rid, stored.rid);

    deleteFirstRow(downloads);
    QTest::qWait(1000);
    QCOMPARE(_server.requestCount(kDeleteOwnFile) + _server.requestCount(kDeleteCircleFile), 0);
    // The download only reads the user's file, so cancelling it must leave the content as it was
    // uploaded.
    QCOMPARE(serverMd5(stored.rid), md5);
}

void TestTransferListDelete::finishedListShowsWhenTransfersEnded_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("upload of an old file") << int(FileTransferTask::Upload);
    QTest::newRow("download of an old file into an old folder") << int(FileTransferTask::Download);
}

// A transfer made now of a file last written years ago is listed as ended now, above what ended
// before it, however long ago each of those began.
void TestTransferListDelete::finishedListShowsWhenTransfersEnded()
{
    QFETCH(int, type);
    static int round = 0;
    const QString name = QStringLiteral("old-%1.bin").arg(++round);
    const QString file = _work.filePath(name);
    TransferFiles::write(file, kBlock + 13, 500 + round);
    // Far enough back to be unmistakable: if the time of the file or folder reached the list, it
    // would show as 01-02-03 04:05.
    const QDateTime old(QDate(2001, 2, 3), QTime(4, 5));
    const auto makeOld = [&old](const QString &path) {
        // Sets access and modification time alike; utime() returns 0 on success, which the lambda
        // turns into true.
        const utimbuf times{old.toSecsSinceEpoch(), old.toSecsSinceEpoch()};
        return ::utime(QFile::encodeName(path).constData(), &times) == 0;
    };
    QVERIFY(makeOld(file));
    QTemporaryDir folder;
    QVERIFY(makeOld(folder.path()));
    TransferFiles::Uploaded stored;
    // A download needs its source on the server first. This comes before the finished records are
    // cleared, so no record it might leave adds to the three rows expected.
    if (type == FileTransferTask::Download) {
        stored = TransferFiles::uploadToOwnDisk(file);
        QVERIFY(!stored.rid.isEmpty());
    }
    // Two earlier transfers: the one begun first ended last.
    UserDatabase database;
    // The lists are checked for exactly three rows, two stored here and one transferred, so older
    // records have to go.
    QVERIFY(database.clearFinishedTransferTasks());
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    // The first record runs from 7200 to 600 seconds ago, the second from 3600 to 3000 seconds
    // ago. By end the first is on top, by start the second would be, so a wrong sort key shows.
    // Their modified time is the same and cannot separate them.
    FileTransferTask longer;
    longer.path = _work.filePath(QStringLiteral("longer.bin"));
    longer.state = FileTransferTask::Done;
    longer.created = now - 7200;
    longer.modified = now;
    longer.setEndTime(now - 600);
    FileTransferTask shorter = longer;
    // The copy took over the id too, and the ids are what the final order is compared by.
    shorter.id = FileTransferTask::newTaskId();
    shorter.path = _work.filePath(QStringLiteral("shorter.bin"));
    shorter.created = now - 3600;
    shorter.setEndTime(now - 3000);
    // The update follows the insert so that the records are stored with their figures, which a
    // newly inserted row does not hold.
    for (const FileTransferTask &earlier : {longer, shorter})
        QVERIFY(database.insertTransferTask(earlier) && database.updateTransferTask(earlier));

    // Loaded with the two earlier records before the transfer begins; the third has to reach it
    // through the queue's report.
    FileTransferTreeModelV3 followed(HistoryList);
    followed.loadData();
    QSignalSpy reports(_queue.get(), &FileTransferTaskQueue::stateChanged);
    const QDateTime before = QDateTime::currentDateTime();
    if (type == FileTransferTask::Upload)
        QVERIFY(_queue->uploadFileToCircle("-1", QString(), file, false, true, QString(), QString(), QString(),
                                           QStringLiteral("0"), false));
    else
        QVERIFY(_queue->downloadFileFromCircle(stored.rid, "-1", name, kBlock + 13, folder.path(), false, true,
                                               stored.version));
    const auto ended = [](const FileTransferTask &task) { return FileTransferTask::isFinishedState(task.state); };
    QTRY_VERIFY_WITH_TIMEOUT(!reportOf(reports, ended).path.isEmpty(), 30000);
    const QDateTime after = QDateTime::currentDateTime();
    const FileTransferTask made = reportOf(reports, ended);
    // The wait accepts whatever isFinishedState() counts as finished, so Done is checked on its
    // own and a failure shows its error text.
    QVERIFY2(made.state == FileTransferTask::Done, qPrintable(made.error_desc));

    const auto timeShown = [](const QDateTime &time) { return time.toString(QStringLiteral("yy-MM-dd hh:mm")); };
    // The list shows whole minutes, and a transfer may cross into the next. Begun at 10:04:59 and
    // ended at 10:05:01, it shows 10:05 while the first text reads 10:04, so either is accepted.
    const QStringList nowShown{timeShown(before), timeShown(after)};
    // Reads all three records from the database only now. Giving the same result as the list that
    // followed shows that a live report and a reload sort and date alike.
    FileTransferTreeModelV3 loaded(HistoryList);
    loaded.loadData();
    for (FileTransferTreeModelV3 *list : {&followed, &loaded}) {
        QCOMPARE(list->rowCount(), 3);
        QStringList ids;
        QStringList times;
        for (int row = 0; row < 3; ++row) {
            ids.append(list->rowAt(list->index(row, 0))->task().id);
            times.append(list->data(list->index(row, 3)).value<tag_FinishedRecord>().time);
        }
        // Latest end first: the transfer just made, then the one that ended 600 seconds ago, then
        // the one from 3000 seconds ago.
        QCOMPARE(ids, QStringList({made.id, longer.id, shorter.id}));
        QVERIFY2(nowShown.contains(times.at(0)), qPrintable(times.join(QLatin1Char(' '))));
        QCOMPARE(times.at(1), timeShown(QDateTime::fromSecsSinceEpoch(now - 600)));
        QCOMPARE(times.at(2), timeShown(QDateTime::fromSecsSinceEpoch(now - 3000)));
    }
}

QTEST_MAIN(TestTransferListDelete)
#include "tst_transferlistdelete.moc"

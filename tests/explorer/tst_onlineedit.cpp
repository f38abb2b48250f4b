#include "CloudFileEditHandle.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "DirWalkerOnlineEdit.h"
#include "DirWatcher.h"
#include "FileSystemHelpers.h"
#include "FileTransfer.h"
#include "FileTransferTaskQueue.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "ServerFolderModifier.h"
#include "SyncFolderFixture.h"
#include "UserDatabase.h"

#include <QCryptographicHash>
#include <QtTest>

#include <memory>

namespace {

const int kWaitMs = 60000;

QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A cloud file opened for editing: its copy under ".vek/localedit/<rid>/" and its record.
struct EditedDoc
{
    QString name;     // on the server, in the sync disk's top folder
    QString rid;      // on the server
    QString treePath; // of the local copy, for the local modifier
    QString path;     // of the local copy
};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The user saves cloud documents opened for editing; the handler hears the folder watcher,
// walks the recorded copies and uploads what changed through the login's transfer queue, to
// the devserver. Each case starts from documents on the server, their local copies and
// their records, as the main window leaves them after opening them.
class TestOnlineEdit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void threeQuickSavesOneWalkOneUpload();
    void timeOnlyChangeUploadsNothing();
    void ownDiskAndCircle_data();
    void ownDiskAndCircle();
    void recordFollowsAFinishedUpload();
    void failedUploadIsTriedAgain();
    void pendingUploadIsNotQueuedTwice();
    void saveDuringAnUploadIsUploadedAfterIt();
    void editorTemporaryFileIsNotUploaded();
    void saveDuringAWalkIsUploaded();
    void editorRenameAndRewriteKeepsTheRecord();
    void goneFileLosesItsRecordAtTheNextWalk();
    void twoSavesInOneSecondBothUploaded();
    void colleaguesNewerVersionIsNotOverwritten();
    void fileRenamedOnTheServerGetsTheVersion();

private:
    // On the server with content, copied and recorded locally (revision 1, circle cid).
    EditedDoc openForEditing(const QString &name, const QByteArray &content, const QString &cid = QStringLiteral("-1"));
    // The watcher and the handler wired as the hub wires them.
    void startHandler();
    bool save(const EditedDoc &doc, const QByteArray &content);
    FileTransferTask record(const EditedDoc &doc);
    // The next request of the demo user's path (after "/pda/<uid>/fcommon/") gets this fault.
    void faultNext(const QString &route, const QVariantMap &fault);
    // The next question to the server about an upload of the document.
    void faultNextUpload(const EditedDoc &doc, const QVariantMap &fault)
    {
        faultNext(doc.rid + QStringLiteral("/get_super_file_blocks"), fault);
    }
    void delayNextUpload(const EditedDoc &doc, int ms) { faultNextUpload(doc, {{QStringLiteral("delay_ms"), ms}}); }
    QString serverMd5(const QString &name);
    int serverVersion(const QString &name);

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
    std::unique_ptr<SyncFolderFixture> _sync;
    std::unique_ptr<ServerFolderModifier> _remote;
    std::unique_ptr<FileTransferTaskQueue> _queue;
    std::unique_ptr<DirWatcher> _watcher;
    std::unique_ptr<CloudFileEditHandle> _handler;
    std::unique_ptr<QSignalSpy> _walks;
    std::unique_ptr<QSignalSpy> _finished;
    std::unique_ptr<QSignalSpy> _queued;
    int _docs = 0;
};

void TestOnlineEdit::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestOnlineEdit::init()
{
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    QVERIFY(_sync->signInAsDemoAccount(_server.host()));
    _remote = std::make_unique<ServerFolderModifier>(_server, QString::fromLatin1(DemoAccounts::DemoUserId));
    _queue = std::make_unique<FileTransferTaskQueue>(true);
    _sync->session().setTransferTaskQueue(_queue.get());
    _finished = std::make_unique<QSignalSpy>(_queue.get(), &FileTransferTaskQueue::uploadFinish);
    _queued = std::make_unique<QSignalSpy>(_queue.get(), &FileTransferTaskQueue::stateChanged);
}

void TestOnlineEdit::cleanup()
{
    // Uploads still under way end before their queue does.
    if (_queue && _queued) {
        QTRY_VERIFY_WITH_TIMEOUT(!_queue->hasRunningLoaders(), kWaitMs);
    }
    _walks.reset();
    _handler.reset();
    _watcher.reset();
    _finished.reset();
    _queued.reset();
    if (_sync)
        _sync->session().setTransferTaskQueue(nullptr);
    _queue.reset();
    _remote.reset();
    _sync.reset();
    _server.admin(QStringLiteral("fault/clear"));
}

void TestOnlineEdit::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

EditedDoc TestOnlineEdit::openForEditing(const QString &name, const QByteArray &content, const QString &cid)
{
    // Each case has documents of its own on the one devserver.
    const QString serverName = QStringLiteral("%1-%2-%3").arg(QTest::currentTestFunction()).arg(++_docs).arg(name);
    EditedDoc doc;
    doc.name = serverName;
    if (!_remote->create(serverName, content))
        return doc;
    const QString rid = _remote->remoteId(serverName);
    doc.rid = rid;
    doc.treePath = QStringLiteral(".vek/localedit/%1/%2").arg(rid, serverName);
    doc.path = _sync->localPath(doc.treePath);
    if (rid.isEmpty() || !_sync->local().create(doc.treePath, content))
        return {};
    FileTransferTask task;
    task.path = doc.path;
    task.rid = rid;
    task.prid = _remote->syncDiskId();
    task.cid = cid;
    task.file_revision = 1;
    task.file_checksum = md5(content);
    task.modified = gAppWriteTime(QFileInfo(doc.path));
    task.sessionid = QStringLiteral("0");
    if (!UserDatabase(_sync->databasePath()).insertFileEditLog(task))
        return {};
    return doc;
}

void TestOnlineEdit::startHandler()
{
    _watcher = std::make_unique<DirWatcher>(_sync->syncDir());
    QSignalSpy started(_watcher.get(), &DirWatcher::watchStarted);
    _watcher->start();
    QVERIFY(started.wait(kWaitMs));
    _handler = std::make_unique<CloudFileEditHandle>(_sync->syncDir());
    _handler->watchFolder(_watcher.get());
    _walks = std::make_unique<QSignalSpy>(_handler->walker(), &DirWalkerOnlineEdit::dirWalkResult);
}

bool TestOnlineEdit::save(const EditedDoc &doc, const QByteArray &content)
{
    return _sync->local().write(doc.treePath, content);
}

FileTransferTask TestOnlineEdit::record(const EditedDoc &doc)
{
    return UserDatabase(_sync->databasePath()).getTasksByFileDir(QFileInfo(doc.path).absolutePath()).value(doc.path);
}

void TestOnlineEdit::faultNext(const QString &route, const QVariantMap &fault)
{
    QVariantMap body = fault;
    body.insert(QStringLiteral("path"),
                QStringLiteral("/pda/%1/fcommon/%2").arg(QString::fromLatin1(DemoAccounts::DemoUserId), route));
    body.insert(QStringLiteral("times"), 1);
    QCOMPARE(_server.admin(QStringLiteral("fault"), body).value(QStringLiteral("result")).toInt(), 200);
}

QString TestOnlineEdit::serverMd5(const QString &name)
{
    for (const QVariant &value : _remote->items()) {
        const QVariantMap item = value.toMap();
        if (item.value(QStringLiteral("path")).toString() == name)
            return item.value(QStringLiteral("md5")).toString();
    }
    return QString();
}

int TestOnlineEdit::serverVersion(const QString &name)
{
    for (const QVariant &value : _remote->items()) {
        const QVariantMap item = value.toMap();
        if (item.value(QStringLiteral("path")).toString() == name)
            return item.value(QStringLiteral("version")).toInt();
    }
    return 0;
}

void TestOnlineEdit::threeQuickSavesOneWalkOneUpload()
{
    const EditedDoc doc = openForEditing(QStringLiteral("plan.txt"), "v1");
    QVERIFY(!doc.path.isEmpty());
    startHandler();
    QVERIFY(save(doc, "v2"));
    QVERIFY(save(doc, "v3"));
    QVERIFY(save(doc, "v4"));
    QTRY_COMPARE_WITH_TIMEOUT(_finished->size(), 1, kWaitMs);
    QCOMPARE(_finished->first().first().value<FileTransferTask>().state, int(FileTransferTask::Done));
    QCOMPARE(_walks->size(), 1);
    QCOMPARE(serverVersion(doc.name), 2);
    QCOMPARE(serverMd5(doc.name), md5("v4"));
}

void TestOnlineEdit::timeOnlyChangeUploadsNothing()
{
    const EditedDoc doc = openForEditing(QStringLiteral("same.txt"), "same bytes");
    QVERIFY(!doc.path.isEmpty());
    const FileTransferTask before = record(doc);
    startHandler();
    // Written again with the same bytes: a new time, the same content.
    QVERIFY(save(doc, "same bytes"));
    QVERIFY(_sync->local().setTime(doc.treePath, QDateTime::fromSecsSinceEpoch(before.modified - 60)));
    QTRY_COMPARE_WITH_TIMEOUT(_walks->size(), 1, kWaitMs);
    QVERIFY(_walks->first().first().value<FileTransferTaskList>().isEmpty());
    QVERIFY(_queued->isEmpty());
    const FileTransferTask after = record(doc);
    QCOMPARE(after.modified, before.modified);
    QCOMPARE(after.file_checksum, before.file_checksum);
    QCOMPARE(after.file_revision, before.file_revision);
}

void TestOnlineEdit::ownDiskAndCircle_data()
{
    QTest::addColumn<QString>("cid");
    QTest::addColumn<int>("target");
    QTest::newRow("own disk") << QStringLiteral("-1") << int(FileTransfer::NewVersion);
    QTest::newRow("circle disk") << QStringLiteral("c1") << int(FileTransfer::CircleDisk);
}

// The queue's task says where the upload goes (the devserver refuses circle uploads of
// unknown circles, so the target is read from the queue, not from the server).
void TestOnlineEdit::ownDiskAndCircle()
{
    QFETCH(QString, cid);
    QFETCH(int, target);
    const EditedDoc doc = openForEditing(QStringLiteral("where.txt"), "v1", cid);
    QVERIFY(!doc.path.isEmpty());
    startHandler();
    QVERIFY(save(doc, "v2"));
    QTRY_VERIFY_WITH_TIMEOUT(!_queued->isEmpty(), kWaitMs);
    const FileTransferTask task = _queued->first().first().value<FileTransferTask>();
    QCOMPARE(task.path, doc.path);
    QCOMPARE(task.cid, cid);
    QCOMPARE(task.prid, record(doc).prid);
    // A new version of the recorded file, based on the recorded version.
    QCOMPARE(task.rid, doc.rid);
    QCOMPARE(task.file_revision, 1);
    QCOMPARE(task.target, target);
    QTRY_COMPARE_WITH_TIMEOUT(_finished->size(), 1, kWaitMs);
}

void TestOnlineEdit::recordFollowsAFinishedUpload()
{
    const EditedDoc doc = openForEditing(QStringLiteral("record.txt"), "v1");
    QVERIFY(!doc.path.isEmpty());
    startHandler();
    QSignalSpy balloons(_queue.get(), &FileTransferTaskQueue::showTrayToolTip);
    QVERIFY(save(doc, "version two"));
    QTRY_COMPARE_WITH_TIMEOUT(_finished->size(), 1, kWaitMs);
    QCOMPARE(balloons.size(), 1);
    QCOMPARE(balloons.first().first().toString(), QStringLiteral("正在上传 %1").arg(doc.name));
    const FileTransferTask after = record(doc);
    QCOMPARE(after.file_revision, 2);
    QCOMPARE(after.file_checksum, md5("version two"));
    QCOMPARE(after.modified, gAppWriteTime(QFileInfo(doc.path)));
    QCOMPARE(serverVersion(doc.name), 2);

    // The next walk (a file of the editor beside it) finds nothing to upload.
    QVERIFY(_sync->local().create(QFileInfo(doc.treePath).path() + QStringLiteral("/other.tmp"), "x"));
    QTRY_COMPARE_WITH_TIMEOUT(_walks->size(), 2, kWaitMs);
    QVERIFY(_walks->last().first().value<FileTransferTaskList>().isEmpty());
    QCOMPARE(record(doc).file_revision, 2);
}

void TestOnlineEdit::failedUploadIsTriedAgain()
{
    const EditedDoc first = openForEditing(QStringLiteral("first.txt"), "v1");
    const EditedDoc second = openForEditing(QStringLiteral("second.txt"), "v1");
    QVERIFY(!first.path.isEmpty() && !second.path.isEmpty());
    const FileTransferTask before = record(first);
    startHandler();
    faultNextUpload(first, {{QStringLiteral("result"), 500}});
    QVERIFY(save(first, "first v2"));
    QTRY_COMPARE_WITH_TIMEOUT(_finished->size(), 1, kWaitMs);
    QCOMPARE(_finished->first().first().value<FileTransferTask>().state, int(FileTransferTask::Failed));
    // Not recorded as uploaded: the record still names what the server has.
    const FileTransferTask kept = record(first);
    QCOMPARE(kept.file_revision, before.file_revision);
    QCOMPARE(kept.file_checksum, before.file_checksum);
    QCOMPARE(kept.modified, before.modified);

    // The next walk, started by a save of another document, uploads both.
    QVERIFY(save(second, "second v2"));
    QTRY_COMPARE_WITH_TIMEOUT(_finished->size(), 3, kWaitMs);
    QCOMPARE(serverMd5(first.name), md5("first v2"));
    QCOMPARE(serverMd5(second.name), md5("second v2"));
    QCOMPARE(record(first).file_revision, 2);
}

// A walk while the file's upload is still under way finds it changed again (its record
// follows only the finished upload); it is not queued a second time.
void TestOnlineEdit::pendingUploadIsNotQueuedTwice()
{
    const EditedDoc doc = openForEditing(QStringLiteral("slow.txt"), "v1");
    QVERIFY(!doc.path.isEmpty());
    startHandler();
    delayNextUpload(doc, 4000);
    QVERIFY(save(doc, "v2"));
    QTRY_VERIFY_WITH_TIMEOUT(!_queued->isEmpty(), kWaitMs);
    QVERIFY(_sync->local().create(QFileInfo(doc.treePath).path() + QStringLiteral("/nudge.tmp"), "x"));
    QTRY_COMPARE_WITH_TIMEOUT(_walks->size(), 2, kWaitMs);
    QCOMPARE(_walks->last().first().value<FileTransferTaskList>().size(), 1); // reported again
    QTRY_COMPARE_WITH_TIMEOUT(_finished->size(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(record(doc).file_revision, 2, kWaitMs);
    QSet<QString> uploads;
    for (const QList<QVariant> &change : qAsConst(*_queued))
        uploads.insert(change.first().value<FileTransferTask>().id);
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(serverVersion(doc.name), 2);
}

// A save while the previous save's upload is on its way: the walk it starts leaves the file
// to that upload, and the upload's end (here: it fails, its file changed under it) walks the
// folder again.
void TestOnlineEdit::saveDuringAnUploadIsUploadedAfterIt()
{
    const EditedDoc doc = openForEditing(QStringLiteral("busy.txt"), "v1");
    QVERIFY(!doc.path.isEmpty());
    startHandler();
    QVERIFY(_server.resetRequestCounts());
    faultNext(QStringLiteral("upload/*"), {{QStringLiteral("delay_ms"), 4000}});
    QVERIFY(save(doc, "busy v2"));
    // Asked and answered: the upload sends the bytes it hashed, held up at the server.
    QTRY_VERIFY_WITH_TIMEOUT(_server.requestCount(QStringLiteral("GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks")) > 0,
                             kWaitMs);
    QVERIFY(save(doc, "busy v3"));
    QTRY_COMPARE_WITH_TIMEOUT(serverMd5(doc.name), md5("busy v3"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(record(doc).file_checksum, md5("busy v3"), kWaitMs);
}

void TestOnlineEdit::editorTemporaryFileIsNotUploaded()
{
    const EditedDoc doc = openForEditing(QStringLiteral("letter.docx"), "v1");
    QVERIFY(!doc.path.isEmpty());
    startHandler();
    QVERIFY(_sync->local().create(QFileInfo(doc.treePath).path() + QStringLiteral("/~$letter.docx"), "lock"));
    QVERIFY(_sync->local().create(QFileInfo(doc.treePath).path() + QStringLiteral("/~a.tmp"), "draft"));
    QTRY_VERIFY_WITH_TIMEOUT(!_walks->isEmpty(), kWaitMs);
    QVERIFY(_walks->first().first().value<FileTransferTaskList>().isEmpty());
    QVERIFY(_queued->isEmpty());
}

// A save that lands while a walk runs, after the walk has passed its file, is uploaded by a
// walk of its own, without waiting for another save.
void TestOnlineEdit::saveDuringAWalkIsUploaded()
{
    const EditedDoc walked = openForEditing(QStringLiteral("walked.txt"), "v1");
    const EditedDoc late = openForEditing(QStringLiteral("late.txt"), "v1");
    QVERIFY(!walked.path.isEmpty() && !late.path.isEmpty());
    startHandler();
    bool held = false;
    // On the walker's thread, at the end of the first walk: every file has been looked at.
    connect(_handler->walker(), &DirWalkerOnlineEdit::dirWalkResult, this, [&] {
        if (held)
            return;
        held = true;
        save(late, "late v2");
        save(walked, "walked v3");
        // Held (a wait, not a check) so that the handler's timer fires while this walk runs.
        QThread::msleep(3000);
    }, Qt::DirectConnection);
    QVERIFY(save(walked, "walked v2"));
    QTRY_COMPARE_WITH_TIMEOUT(serverMd5(late.name), md5("late v2"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(serverMd5(walked.name), md5("walked v3"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(record(walked).file_checksum, md5("walked v3"), kWaitMs);
    // The two uploads finish in either order: each record follows its own.
    QTRY_COMPARE_WITH_TIMEOUT(record(late).file_checksum, md5("late v2"), kWaitMs);
}

// Editors that save by renaming the original away and writing it anew leave it missing for
// a moment; a walk that falls into that moment keeps the record.
void TestOnlineEdit::editorRenameAndRewriteKeepsTheRecord()
{
    const EditedDoc doc = openForEditing(QStringLiteral("renamed.txt"), "v1");
    QVERIFY(!doc.path.isEmpty());
    startHandler();
    QVERIFY(QFile::rename(doc.path, doc.path + QStringLiteral(".bak")));
    QTRY_COMPARE_WITH_TIMEOUT(_walks->size(), 1, kWaitMs);
    QCOMPARE(record(doc).rid, _remote->remoteId(doc.name));

    QVERIFY(_sync->local().create(doc.treePath, "v2 written anew"));
    QTRY_COMPARE_WITH_TIMEOUT(serverMd5(doc.name), md5("v2 written anew"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(record(doc).file_revision, 2, kWaitMs);
}

// A copy deleted for good loses its record: at the second walk that finds it missing.
void TestOnlineEdit::goneFileLosesItsRecordAtTheNextWalk()
{
    const EditedDoc doc = openForEditing(QStringLiteral("gone.txt"), "v1");
    QVERIFY(!doc.path.isEmpty());
    startHandler();
    QVERIFY(QFile::remove(doc.path));
    const QString folder = QFileInfo(doc.treePath).path();
    QVERIFY(_sync->local().create(folder + QStringLiteral("/nudge-1.tmp"), "x"));
    QTRY_COMPARE_WITH_TIMEOUT(_walks->size(), 1, kWaitMs);
    QVERIFY(!record(doc).path.isEmpty());
    QVERIFY(_sync->local().create(folder + QStringLiteral("/nudge-2.tmp"), "x"));
    QTRY_COMPARE_WITH_TIMEOUT(_walks->size(), 2, kWaitMs);
    QVERIFY(record(doc).path.isEmpty());
    QVERIFY(_queued->isEmpty());
}

// Two saves of the same size within one second keep the file's time: the second is found by
// its content.
void TestOnlineEdit::twoSavesInOneSecondBothUploaded()
{
    const EditedDoc doc = openForEditing(QStringLiteral("quick.txt"), "v1");
    QVERIFY(!doc.path.isEmpty());
    startHandler();
    const QDateTime second = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3);
    QVERIFY(save(doc, "save A"));
    QVERIFY(_sync->local().setTime(doc.treePath, second));
    QTRY_COMPARE_WITH_TIMEOUT(record(doc).file_revision, 2, kWaitMs);
    QCOMPARE(record(doc).modified, quint32(second.toSecsSinceEpoch()));

    QVERIFY(save(doc, "save B"));
    QVERIFY(_sync->local().setTime(doc.treePath, second));
    QTRY_COMPARE_WITH_TIMEOUT(serverMd5(doc.name), md5("save B"), kWaitMs);
    QCOMPARE(serverVersion(doc.name), 3);
    QTRY_COMPARE_WITH_TIMEOUT(record(doc).file_revision, 3, kWaitMs);
}

// A colleague saved a newer version after the document was opened: the server refuses the
// edit based on the old one, nothing on the server changes, the edit stays where it is and
// the user is told where; later walks do not offer the same edit again.
void TestOnlineEdit::colleaguesNewerVersionIsNotOverwritten()
{
    const EditedDoc doc = openForEditing(QStringLiteral("shared.txt"), "v1");
    QVERIFY(!doc.path.isEmpty());
    QVERIFY(_remote->write(doc.name, "colleague's v2"));
    QCOMPARE(serverVersion(doc.name), 2);
    const FileTransferTask before = record(doc);
    startHandler();
    QSignalSpy balloons(_queue.get(), &FileTransferTaskQueue::showTrayToolTip);
    QVERIFY(save(doc, "my edit"));
    QTRY_COMPARE_WITH_TIMEOUT(_finished->size(), 1, kWaitMs);
    const FileTransferTask refused = _finished->first().first().value<FileTransferTask>();
    QCOMPARE(refused.state, int(FileTransferTask::Failed));
    QCOMPARE(refused.error_code, 501);
    QCOMPARE(serverVersion(doc.name), 2);
    QCOMPARE(serverMd5(doc.name), md5("colleague's v2"));
    QCOMPARE(contentOf(doc.path), QByteArray("my edit"));
    const FileTransferTask kept = record(doc);
    QCOMPARE(kept.file_revision, before.file_revision);
    QCOMPARE(kept.file_checksum, before.file_checksum);
    QTRY_COMPARE_WITH_TIMEOUT(balloons.size(), 2, kWaitMs); // "正在上传", then the refusal
    const QString told = balloons.last().first().toString();
    QVERIFY2(told.contains(QStringLiteral("更新的版本")) && told.contains(QDir::toNativeSeparators(doc.path)),
             qPrintable(told));

    // The next walk (a file of the editor beside it) leaves the refused edit alone.
    const int queued = _queued->size();
    QVERIFY(_sync->local().create(QFileInfo(doc.treePath).path() + QStringLiteral("/nudge.tmp"), "x"));
    QTRY_COMPARE_WITH_TIMEOUT(_walks->size(), 2, kWaitMs);
    QCOMPARE(_walks->last().first().value<FileTransferTaskList>().size(), 1);
    QCOMPARE(_queued->size(), queued);
    QCOMPARE(balloons.size(), 2);
    QCOMPARE(serverVersion(doc.name), 2);
}

// Renamed on the server after it was opened: the save becomes the renamed file's next
// version, and no file appears under the old name.
void TestOnlineEdit::fileRenamedOnTheServerGetsTheVersion()
{
    const EditedDoc doc = openForEditing(QStringLiteral("old-name.txt"), "v1");
    QVERIFY(!doc.path.isEmpty());
    const QString renamed = doc.name + QStringLiteral(".renamed.txt");
    QVERIFY(_remote->rename(doc.name, renamed));
    startHandler();
    QVERIFY(save(doc, "edited after the rename"));
    QTRY_COMPARE_WITH_TIMEOUT(_finished->size(), 1, kWaitMs);
    QCOMPARE(_finished->first().first().value<FileTransferTask>().state, int(FileTransferTask::Done));
    QCOMPARE(_remote->remoteId(renamed), doc.rid);
    QCOMPARE(serverVersion(renamed), 2);
    QCOMPARE(serverMd5(renamed), md5("edited after the rename"));
    QVERIFY(_remote->remoteId(doc.name).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(record(doc).file_revision, 2, kWaitMs);
}

QTEST_GUILESS_MAIN(TestOnlineEdit)
#include "tst_onlineedit.moc"

#include "AppPaths.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "DirTransferUp.h"
#include "FakeSessionServices.h"
#include "FileTransferTaskQueue.h"
#include "FolderTransfers.h"
#include "HTTPRequestQueue.h"
#include "JsonAdapter.h"
#include "LogCapture.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "TestFiles.h"
#include "TransferTestKit.h"
#include "UserDatabase.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Whether a thread of this process carries the name (Qt names a QThread after its class,
// cut to the system's 15 characters).
bool hasThreadNamed(const QByteArray &name)
{
    const QFileInfoList threads = QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &thread : threads) {
        QFile comm(thread.filePath() + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return true;
    }
    return false;
}

} // namespace

// A local folder tree up to the own disk against the devserver: the server's folders and
// the files' contents, a link loop and a file without content in the tree, and a logout
// while the upload is still being prepared. Files and folders sent into a chat, which never
// join an item of the user's at the top, however late its name was taken.
class TestDirTransferUp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void treeArrivesWithItsContent();
    void logoutEndsTheRun();
    void logoutBetweenChecksumsEndsTheRun();
    void eachFileIsQueuedOnceItsChecksumIsTaken();
    void replyNamingOtherFoldersIsIgnored();
    void chatUploadNeverJoinsAnItemItDidNotMake_data();
    void chatUploadNeverJoinsAnItemItDidNotMake();

private:
    QString syncDiskId();
    // The server ids of the given local folders, by creating them again (the server reuses
    // existing folders of the same name).
    QMap<QString, QString> serverFolderIds(const QStringList &localFolders);
    QVariantMap downloadInfo(const QString &rid);
    // The "files" or "folders" in that folder of demo's disk, by full name.
    QMap<QString, QVariantMap> listedIn(const QString &folderId, const QString &kind);
    int versionCount(const QString &fileId);

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    // What the run logs, so that refusals and an ended run can be seen (made once the test
    // framework has installed its own message handler, which it hands on to).
    std::unique_ptr<LogCapture> _log;
    DevServerProcess _server;
    FakeSessionServices _session;
    QTemporaryDir _sync;
    QTemporaryDir _work;
};

void TestDirTransferUp::initTestCase()
{
    gAppRegisterMetaTypes();
    _log = std::make_unique<LogCapture>();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    User &user = _environment.user();
    gTestUseDemoAccount(user);
    user.setSyncDirPath(_sync.path());
    // The chosen sync folder gets its hidden folder, as at sign-in: nothing later makes it.
    QVERIFY(!gAppEnsureUserHiddenDir().isNull());
    QVERIFY(!gAppEnsureUserCacheDir().isEmpty());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestDirTransferUp::cleanup()
{
    _server.printLogTailIfTestFailed();
    _server.admin(QStringLiteral("fault/clear"));
    _session.setTransferTaskQueue(nullptr);
}

void TestDirTransferUp::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
    _log.reset();
}

QString TestDirTransferUp::syncDiskId()
{
    const QByteArray reply = _server.signedGet(QStringLiteral("/pda/userinfo"), QString::fromLatin1(DemoAccounts::DemoUser),
                                               QString::fromLatin1(DemoAccounts::Password));
    const QVariantList users = gAppJsonParse(reply).toMap().value(QStringLiteral("users")).toList();
    return users.isEmpty() ? QString() : users.first().toMap().value(QStringLiteral("sync_disk_id")).toString();
}

QMap<QString, QString> TestDirTransferUp::serverFolderIds(const QStringList &localFolders)
{
    QVariantList folders;
    for (const QString &folder : localFolders) {
        const QString parent = folder == localFolders.first() ? syncDiskId() : QFileInfo(folder).path();
        folders.append(QVariantMap{{QStringLiteral("folder_local_id"), folder},
                                   {QStringLiteral("name"), QFileInfo(folder).fileName()},
                                   {QStringLiteral("parent_id"), parent}});
    }
    const QVariantMap body{{QStringLiteral("remote_parent_id"), syncDiskId()}, {QStringLiteral("folders"), folders}};
    const QString path = QStringLiteral("/pda/101/folders?save_type=1&disk_type=1&circle_id=-1&dirname=%1")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(localFolders.first()).fileName())));
    const QNetworkRequest request = _server.signedRequest(path, QString::fromLatin1(DemoAccounts::DemoUser),
                                                          QString::fromLatin1(DemoAccounts::Password));
    const QVariantMap reply = _server.send(request, "POST", gAppJsonSerialize(body)).json();
    QMap<QString, QString> ids;
    for (const QVariant &made : reply.value(QStringLiteral("add_folder_result")).toMap().value(QStringLiteral("success")).toList())
        ids.insert(made.toMap().value(QStringLiteral("folder_local_id")).toString(),
                   made.toMap().value(QStringLiteral("remote_id")).toString());
    return ids;
}

QVariantMap TestDirTransferUp::downloadInfo(const QString &rid)
{
    const QString path = QStringLiteral("/pda/101/fcommon/%1/get_download_info?type=3&is_finished=0").arg(rid);
    return gAppJsonParse(_server.signedGet(path, QString::fromLatin1(DemoAccounts::DemoUser),
                                           QString::fromLatin1(DemoAccounts::Password)))
        .toMap();
}

void TestDirTransferUp::treeArrivesWithItsContent()
{
    // A name that only reaches the server intact when percent-encoded in the query.
    const QString root = _work.filePath(QStringLiteral("报告 & a+b#1"));
    const QStringList folders{root, root + QStringLiteral("/sub"), root + QStringLiteral("/empty"),
                              root + QStringLiteral("/sub/deep")};
    for (const QString &folder : folders)
        QVERIFY(QDir().mkpath(folder));
    QMap<QString, QString> md5ByPath;
    const QList<QPair<QString, qint64>> files{{QStringLiteral("/top.bin"), 3000},
                                              {QStringLiteral("/.hidden"), 1},
                                              {QStringLiteral("/sub/zero.bin"), 0},
                                              {QStringLiteral("/sub/blocks.bin"), 2 * 2097152 + 5},
                                              {QStringLiteral("/sub/deep/d.txt"), 70000}};
    quint32 seed = 7;
    for (const auto &file : files)
        md5ByPath.insert(root + file.first, TransferFiles::write(root + file.first, file.second, seed++));
    // A link back up the tree is not followed; a link to nothing has no content to send.
    QVERIFY(QFile::link(root, root + QStringLiteral("/sub/loop")));
    const QString vanished = root + QStringLiteral("/sub/deep/vanished.bin");
    QVERIFY(QFile::link(_work.filePath(QStringLiteral("nothing-here")), vanished));

    FileTransferTaskQueue queue(true);
    _session.setTransferTaskQueue(&queue);
    QMap<QString, FileTransferTask> finished;
    connect(&queue, &FileTransferTaskQueue::uploadFinish, this,
            [&finished](const FileTransferTask &task) { finished.insert(task.path, task); });
    DirTransferUp up;
    QSignalSpy handedOver(&up, &DirTransferUp::allInTransferQueue);
    QSignalSpy failed(&up, &DirTransferUp::anyFailed);
    up.uploadToMyDisk(root, syncDiskId(), QStringLiteral("-1"), 1, QString(), QString());

    QVERIFY(handedOver.wait(60000));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(handedOver.first().first().toInt(), files.size());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), files.size() + 1, 120000);

    // The file without content failed on its own, with a message, and was never stored.
    const FileTransferTask broken = finished.value(vanished);
    QCOMPARE(broken.state, int(FileTransferTask::Failed));
    QVERIFY(!broken.error_desc.isEmpty());
    UserDatabase database;
    QVERIFY(database.getTaskById(broken.id).id != broken.id);

    // Every file lies in the server folder made for its local folder, with its content;
    // the link loop made no folder.
    const QMap<QString, QString> folderIds = serverFolderIds(folders);
    QCOMPARE(folderIds.size(), folders.size());
    for (auto file = md5ByPath.cbegin(); file != md5ByPath.cend(); ++file) {
        const FileTransferTask task = finished.value(file.key());
        QVERIFY2(task.state == FileTransferTask::Done, qPrintable(file.key()));
        QCOMPARE(task.prid, folderIds.value(QFileInfo(file.key()).path()));
        QVERIFY(task.pid.endsWith(QStringLiteral("|%1|%2").arg(folderIds.value(root), QFileInfo(root).fileName())));
        const QVariantMap info = downloadInfo(task.rid);
        QCOMPARE(info.value(QStringLiteral("file_md5")).toString(), file.value());
    }
}

void TestDirTransferUp::logoutEndsTheRun()
{
    const QString root = _work.filePath(QStringLiteral("signed-out"));
    QVERIFY(QDir().mkpath(root));
    TransferFiles::write(root + QStringLiteral("/a.bin"), 100);
    // The folder reply comes late: the session ends before it is read.
    QCOMPARE(_server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/101/folders")}, {"delay_ms", 500}})
                 .value(QStringLiteral("result")).toInt(),
             200);
    auto queue = std::make_unique<FileTransferTaskQueue>(true);
    _session.setTransferTaskQueue(queue.get());
    DirTransferUp up;
    QSignalSpy handedOver(&up, &DirTransferUp::allInTransferQueue);
    _log->clear();
    up.uploadToMyDisk(root, syncDiskId(), QStringLiteral("-1"), 1, QString(), QString());
    _session.setTransferTaskQueue(nullptr);
    queue.reset();

    QTRY_VERIFY_WITH_TIMEOUT(_log->contains(QStringLiteral("the session ended")), 30000);
    QCOMPARE(handedOver.count(), 0);
    UserDatabase database;
    for (const FileTransferTask &task : database.runningTransferTasks() + database.finishedTransferTasks())
        QVERIFY2(!task.path.startsWith(root), qPrintable(task.path));
}

void TestDirTransferUp::logoutBetweenChecksumsEndsTheRun()
{
    const QString root = _work.filePath(QStringLiteral("many"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
    const int files = 200;
    for (int i = 0; i < files; ++i)
        TransferFiles::write(root + (i % 2 ? QStringLiteral("/sub") : QString()) + QStringLiteral("/f%1.bin").arg(i),
                             1000 + i, quint32(i));
    auto queue = std::make_unique<FileTransferTaskQueue>(true);
    _session.setTransferTaskQueue(queue.get());
    DirTransferUp up;
    QSignalSpy taken(&up, &DirTransferUp::checksumTaken);
    QSignalSpy handedOver(&up, &DirTransferUp::allInTransferQueue);
    _log->clear();
    up.uploadToMyDisk(root, syncDiskId(), QStringLiteral("-1"), 1, QString(), QString());

    // Signed out at the first checksum, while the worker is still reading: that file went
    // to the session's queue, none of the others does, and the worker stops.
    connect(&up, &DirTransferUp::checksumTaken, this, [this](int taken) {
        if (taken == 1)
            _session.setTransferTaskQueue(nullptr);
    });
    QVERIFY(taken.wait(30000));
    QCOMPARE(taken.first().at(0).toInt(), 1);
    QCOMPARE(taken.first().at(1).toInt(), files);
    queue.reset();

    QTRY_VERIFY_WITH_TIMEOUT(_log->contains(QStringLiteral("the session ended")), 30000);
    QCOMPARE(taken.count(), 1);
    QCOMPARE(handedOver.count(), 0);
    QTRY_VERIFY(!hasThreadNamed("Md5GenerateThre"));
    UserDatabase database;
    QStringList stored;
    for (const FileTransferTask &task : database.runningTransferTasks() + database.finishedTransferTasks()) {
        if (task.path.startsWith(root))
            stored << task.path;
    }
    QCOMPARE(stored.size(), 1);
}

// The queue gets each file as soon as its checksum is known, in the order of the tree,
// not once every checksum of the folder is taken; one worker thread takes them all.
void TestDirTransferUp::eachFileIsQueuedOnceItsChecksumIsTaken()
{
    const QString root = _work.filePath(QStringLiteral("streamed"));
    QVERIFY(QDir().mkpath(root));
    const int files = 6;
    for (int i = 0; i < files; ++i)
        TransferFiles::write(root + QStringLiteral("/f%1.bin").arg(i), 2000 + i, quint32(100 + i));
    FileTransferTaskQueue queue(true);
    _session.setTransferTaskQueue(&queue);
    DirTransferUp up;
    QStringList events;
    connect(&up, &DirTransferUp::checksumTaken, this,
            [&events](int taken, int) { events << QStringLiteral("sum %1").arg(taken); });
    QSet<QString> queued;
    connect(&queue, &FileTransferTaskQueue::stateChanged, this, [&](const FileTransferTask &task) {
        if (task.path.startsWith(root) && !task.file_checksum.isEmpty() && !queued.contains(task.path)) {
            queued.insert(task.path);
            events << QStringLiteral("queued %1").arg(QFileInfo(task.path).fileName());
        }
    });
    QSignalSpy handedOver(&up, &DirTransferUp::allInTransferQueue);
    up.uploadToMyDisk(root, syncDiskId(), QStringLiteral("-1"), 1, QString(), QString());

    QVERIFY(handedOver.wait(60000));
    QCOMPARE(handedOver.first().first().toInt(), files);
    QCOMPARE(events.size(), 2 * files);
    for (int i = 0; i < files; ++i) {
        QCOMPARE(events.at(2 * i), QStringLiteral("sum %1").arg(i + 1));
        QVERIFY2(events.at(2 * i + 1).startsWith(QStringLiteral("queued ")), qPrintable(events.join(", ")));
    }
    QTRY_VERIFY(!hasThreadNamed("Md5GenerateThre"));
}

void TestDirTransferUp::replyNamingOtherFoldersIsIgnored()
{
    const QString root = _work.filePath(QStringLiteral("echo"));
    QVERIFY(QDir().mkpath(root));
    TransferFiles::write(root + QStringLiteral("/a.bin"), 100);
    // The reply names local folders this upload never sent: none becomes a task or a row.
    const QString outside = root + QStringLiteral("/../outside");
    const QVariantList success{
        QVariantMap{{"folder_local_id", QStringLiteral("/etc")}, {"remote_id", syncDiskId()}, {"parent_remote_id", ""}},
        QVariantMap{{"folder_local_id", outside}, {"remote_id", syncDiskId()}, {"parent_remote_id", ""}}};
    const QVariantMap fault{{"path", QStringLiteral("/pda/101/folders")}, {"result", 200},
                            {"fields", QVariantMap{{"add_folder_result", QVariantMap{{"success", success}}}}}};
    QCOMPARE(_server.admin(QStringLiteral("fault"), fault).value(QStringLiteral("result")).toInt(), 200);
    FileTransferTaskQueue queue(true);
    _session.setTransferTaskQueue(&queue);
    QSignalSpy changes(&queue, &FileTransferTaskQueue::stateChanged);
    DirTransferUp up;
    QSignalSpy handedOver(&up, &DirTransferUp::allInTransferQueue);
    up.uploadToMyDisk(root, syncDiskId(), QStringLiteral("-1"), 1, QString(), QString());

    QVERIFY(handedOver.wait(30000));
    QCOMPARE(handedOver.first().first().toInt(), 0);
    QCOMPARE(changes.count(), 0);
    UserDatabase database;
    for (const FileTransferTask &task : database.runningTransferTasks() + database.finishedTransferTasks())
        QVERIFY2(task.path != QLatin1String("/etc") && task.path != outside, qPrintable(task.path));
}

QMap<QString, QVariantMap> TestDirTransferUp::listedIn(const QString &folderId, const QString &kind)
{
    const QVariantMap reply = _server.signedJson("GET", QStringLiteral("/pda/101/my_disk/%1?get_sync_type=2").arg(folderId),
                                                 {}, QString::fromLatin1(DemoAccounts::DemoUser),
                                                 QString::fromLatin1(DemoAccounts::Password));
    QMap<QString, QVariantMap> entries;
    for (const QVariant &value : reply.value(QStringLiteral("my_disk")).toMap().value(kind).toList()) {
        const QVariantMap entry = value.toMap();
        const QString extension = entry.value(QStringLiteral("ext_type")).toString();
        entries.insert(entry.value(QStringLiteral("name")).toString()
                           + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension),
                       entry);
    }
    return entries;
}

int TestDirTransferUp::versionCount(const QString &fileId)
{
    const QVariantMap reply = _server.signedJson("GET", QStringLiteral("/pda/101/file/%1?file_version=").arg(fileId), {},
                                                 QString::fromLatin1(DemoAccounts::DemoUser),
                                                 QString::fromLatin1(DemoAccounts::Password));
    return reply.value(QStringLiteral("files")).toList().size();
}

namespace {

// When the user's item of the chat upload's name comes to the top.
enum class Taken {
    Never,          // the control: the name stays free
    WhileAsked,     // while the server holds the upload's first request (after the name was listed)
    WhileWaiting,   // while the upload waits in the queue
    WhilePaused,    // after the first question went out and the upload was paused; then resumed
    BeforeRestart,  // the row an earlier run left, named then, resumed by the next run
    WhileRefused,   // while the first request is held, which the server then refuses (an item of
                    // that name the user may not change)
    NeverRefused,   // never, and the first request is refused for another cause
};

const QString kChatPeer = QStringLiteral("102");
const QString kInside = QStringLiteral("说明.txt");
const QByteArray kMine = "mine\n";
// Long enough for the test to put the user's item there while the request is held.
const int kHoldMs = 3000;
const int kRefusedCode = 4003;
const QString kRefusal = QStringLiteral("没有权限");

QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

Q_DECLARE_METATYPE(Taken)

void TestDirTransferUp::chatUploadNeverJoinsAnItemItDidNotMake_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<Taken>("taken");
    QTest::newRow("file, name free") << false << Taken::Never;
    QTest::newRow("file, taken while its first request is held") << false << Taken::WhileAsked;
    QTest::newRow("file, taken while it waits in the queue") << false << Taken::WhileWaiting;
    QTest::newRow("file, taken while it is paused") << false << Taken::WhilePaused;
    QTest::newRow("file, taken before a restart resumes it") << false << Taken::BeforeRestart;
    QTest::newRow("file, taken while its first request is held, then refused") << false << Taken::WhileRefused;
    QTest::newRow("file, name free, first request refused") << false << Taken::NeverRefused;
    QTest::newRow("folder, name free") << true << Taken::Never;
    QTest::newRow("folder, taken while its first request is held") << true << Taken::WhileAsked;
    QTest::newRow("folder, name free, its folder may not be made") << true << Taken::NeverRefused;
}

// A file or folder sent into a chat goes to the top of the own disk under a name no item
// there has when its first request reaches the server, however late the user's item of that
// name came: the user's file keeps its one version and his folder its entries, and the chat's
// item is a new one of its own, under the next free name. A refusal that is not about the
// name stands for a file; a folder the user may not make there goes up under the name listed.
void TestDirTransferUp::chatUploadNeverJoinsAnItemItDidNotMake()
{
    QFETCH(bool, folder);
    QFETCH(Taken, taken);
    static int serial = 0;
    const QString top = syncDiskId();
    QVERIFY(!top.isEmpty());
    _session.setSyncDiskId(top);
    const QString own = folder ? QStringLiteral("资料 %1").arg(++serial) : QStringLiteral("报告 %1.txt").arg(++serial);
    const QString free = folder ? own + QStringLiteral(" (1)") : QStringLiteral("报告 %1 (1).txt").arg(serial);
    const QByteArray content = "sent into the chat " + QByteArray::number(serial) + "\n";
    const QString root = _work.filePath(QStringLiteral("chat %1").arg(serial));
    const QString local = folder ? gTestWriteFile(root + QLatin1Char('/') + own, kInside, content)
                                 : gTestWriteFile(root, own, content);
    QVERIFY(!local.isEmpty());
    const QString tag = kChatPeer + QStringLiteral("|%1").arg(serial);

    // The user's own item of that name: a file of one version, or a folder holding one.
    QString mineId;
    QString mineFileId;
    const auto takeTheName = [&] {
        if (!folder) {
            mineFileId = mineId = _server.addFileWithVersions(top, own, {kMine});
            return !mineId.isEmpty();
        }
        mineId = _server.addFolder(top, own);
        mineFileId = mineId.isEmpty() ? QString() : _server.addFileWithVersions(mineId, kInside, {kMine});
        return !mineFileId.isEmpty();
    };
    const QString question = QStringLiteral("GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks");
    // The first request that names the target: the folder made for a chat's folder, or its
    // tree (where none is made first); a file's question.
    const auto holdFirstRequest = [&](bool refuse) {
        const QStringList paths = folder ? QStringList{QStringLiteral("/pda/101/folder"), QStringLiteral("/pda/101/folders")}
                                         : QStringList{QStringLiteral("/pda/101/fcommon/-1/get_super_file_blocks")};
        for (const QString &path : paths) {
            QVariantMap rule{{"path", path}, {"delay_ms", kHoldMs}, {"times", 1}};
            if (refuse && path == paths.first()) {
                rule.insert(QStringLiteral("result"), kRefusedCode);
                rule.insert(QStringLiteral("message"), kRefusal);
            }
            if (_server.admin(QStringLiteral("fault"), rule).value(QStringLiteral("result")).toInt() != 200)
                return false;
        }
        return true;
    };
    const bool held = taken == Taken::WhileAsked || taken == Taken::WhilePaused || taken == Taken::WhileRefused;
    const bool refused = taken == Taken::WhileRefused || taken == Taken::NeverRefused;
    const auto firstRequestArrived = [&] {
        if (!folder)
            return _server.requestCount(question) > 0;
        return _server.requestCount(QStringLiteral("POST /pda/{uid}/folder"))
            + _server.requestCount(QStringLiteral("POST /pda/{uid}/folders")) > 0;
    };
    QVERIFY(_server.resetRequestCounts());

    // An earlier run named the file and stored its row, then ended before its question.
    FileTransferTask left;
    if (taken == Taken::BeforeRestart) {
        left.id = FileTransferTask::newTaskId();
        left.type = FileTransferTask::Upload;
        left.path = local;
        left.cid = QStringLiteral("-1");
        left.prid = QStringLiteral("-1");
        left.uid = kChatPeer;
        left.sessionid = tag;
        left.target = FileTransfer::OwnDisk;
        left.is_common_download = true;
        left.file_size = content.size();
        left.file_checksum = md5(content);
        left.modified = quint32(QFileInfo(local).lastModified().toSecsSinceEpoch());
        left.created = left.modified;
        left.final_path = own;
        left.state = FileTransferTask::Running;
        // Its name is in the row since its first update, as for a row paused or failed then.
        QVERIFY(UserDatabase().insertTransferTask(left));
        QVERIFY(UserDatabase().updateTransferTask(left));
        QCOMPARE(UserDatabase().getTaskById(left.id).final_path, own);
        QVERIFY(takeTheName());
    }
    if (held || refused)
        QVERIFY(holdFirstRequest(refused));

    FileTransferTaskQueue queue(taken != Taken::WhileWaiting);
    _session.setTransferTaskQueue(&queue);
    QMap<QString, FileTransferTask> last;
    QMap<QString, FileTransferTask> ended;
    connect(&queue, &FileTransferTaskQueue::stateChanged, this,
            [&last](const FileTransferTask &task) { last.insert(task.id, task); });
    connect(&queue, &FileTransferTaskQueue::uploadFinish, this,
            [&ended](const FileTransferTask &task) { ended.insert(task.id, task); });
    FolderTransfers folders;
    QSignalSpy folderFailed(&folders, &FolderTransfers::uploadFailed);
    if (taken == Taken::BeforeRestart) {
        QCOMPARE(UserDatabase().getTaskById(left.id).state, int(FileTransferTask::Failed));
        QVERIFY(queue.resumeTask(UserDatabase().getTaskById(left.id)));
    } else if (folder) {
        folders.uploadFolderToChat(root + QLatin1Char('/') + own, top, QStringLiteral("-1"), 0, true, tag, kChatPeer);
    } else {
        QVERIFY(queue.uploadFileToChat(QStringLiteral("-1"), local, tag, kChatPeer));
    }

    if (held) {
        QTRY_VERIFY_WITH_TIMEOUT(firstRequestArrived(), 30000);
        if (taken == Taken::WhilePaused) {
            QCOMPARE(last.size(), 1);
            QVERIFY(queue.pauseTask(last.first()));
        }
        QVERIFY(takeTheName());
        if (taken == Taken::WhilePaused) {
            QTRY_COMPARE_WITH_TIMEOUT(last.first().state, int(FileTransferTask::Paused), 30000);
            QVERIFY(queue.resumeTask(last.first()));
        }
    } else if (taken == Taken::WhileWaiting) {
        QTRY_COMPARE_WITH_TIMEOUT(queue.pendingCount(), 1, 30000);
        QVERIFY(takeTheName());
        queue.loadNextInQueueDelayed();
    }

    // Every file of the upload has ended.
    const auto allEnded = [&] { return !ended.isEmpty() && ended.size() == last.size(); };
    QTRY_VERIFY_WITH_TIMEOUT(allEnded() || !folderFailed.isEmpty(), 60000);
    QCOMPARE(folderFailed.count(), 0);
    QCOMPARE(ended.size(), 1);
    const FileTransferTask end = ended.first();
    if (taken == Taken::NeverRefused && !folder) {
        QCOMPARE(end.state, int(FileTransferTask::Failed));
        QCOMPARE(end.error_desc, kRefusal);
        QVERIFY(!listedIn(top, QStringLiteral("files")).contains(own));
        return;
    }
    QVERIFY2(end.state == FileTransferTask::Done, qPrintable(end.error_desc));

    // The user's item is as it was.
    const QString mineMd5 = md5(kMine);
    if (!mineId.isEmpty()) {
        const QVariantMap mine = listedIn(top, folder ? QStringLiteral("folders") : QStringLiteral("files")).value(own);
        QCOMPARE(mine.value(QStringLiteral("id")).toString(), mineId);
        const QMap<QString, QVariantMap> files = folder ? listedIn(mineId, QStringLiteral("files"))
                                                        : QMap<QString, QVariantMap>{{own, mine}};
        QCOMPARE(files.keys(), QStringList{folder ? kInside : own});
        QCOMPARE(files.first().value(QStringLiteral("id")).toString(), mineFileId);
        QCOMPARE(files.first().value(QStringLiteral("file_md5")).toString(), mineMd5);
        QCOMPARE(versionCount(mineFileId), 1);
        if (folder)
            QVERIFY(listedIn(mineId, QStringLiteral("folders")).isEmpty());
    }

    // The chat's item is a new one of its own, under its own name where that stayed free.
    const QString stored = mineId.isEmpty() ? own : free;
    const QVariantMap made = listedIn(top, folder ? QStringLiteral("folders") : QStringLiteral("files")).value(stored);
    QVERIFY2(!made.isEmpty(), qPrintable(stored));
    const QString madeId = made.value(QStringLiteral("id")).toString();
    QVERIFY(madeId != mineId);
    if (folder) {
        // The chat sends the folder named by the group key: its id and its name at the top.
        QVERIFY2(end.pid.endsWith(QStringLiteral("|%1|%2").arg(madeId, stored)), qPrintable(end.pid));
        QCOMPARE(end.prid, madeId);
        const QMap<QString, QVariantMap> files = listedIn(madeId, QStringLiteral("files"));
        QCOMPARE(files.keys(), QStringList{kInside});
        QCOMPARE(files.first().value(QStringLiteral("id")).toString(), end.rid);
    } else {
        QCOMPARE(end.rid, madeId);
        QCOMPARE(end.final_path, stored);
        QCOMPARE(UserDatabase().getTaskById(end.id).final_path, stored);
    }
    QCOMPARE(versionCount(end.rid), 1);
    QCOMPARE(downloadInfo(end.rid).value(QStringLiteral("file_md5")).toString(), md5(content));
}

QTEST_MAIN(TestDirTransferUp)
#include "tst_dirtransferup.moc"

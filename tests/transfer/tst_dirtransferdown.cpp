/*
 * Downloads folders and single files from a local server process through a
 * DirsAndFilesTransferDown coordinator and checks what arrives on disk, in the task queue and in
 * the user database. A test creates items on the server through admin calls, queues them on a
 * coordinator and starts the chain; the coordinator reports its hand-over, and the task queue
 * reports each download as it ends. The server, the database and both temporary folders last for
 * the whole run, while the task queue is made anew for each test. Tests therefore work in numbered
 * local folders and look up database rows by path or id, not by row count.
 */
#include "AppPaths.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "DirTransferUp.h"
#include "DirsAndFilesTransferDown.h"
#include "FSNode.h"
#include "FakeSessionServices.h"
#include "FileSystemHelpers.h"
#include "FileTransferTaskQueue.h"
#include "HTTPRequestQueue.h"
#include "JsonAdapter.h"
#include "LogCapture.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "TransferTestKit.h"
#include "UserDatabase.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace DemoAccounts;

// Everything below a folder as a user compares it: relative path -> MD5 of a file, or "/"
// for a folder.
QMap<QString, QString> treeOf(const QString &folder)
{
    QMap<QString, QString> tree;
    // Hidden entries are listed too, so a leftover temporary or dot file shows up as a difference
    // between two trees instead of passing unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Relative paths make trees under different roots comparable: "/w/target-2/a/f.dat" below
        // "/w/target-2" becomes "a/f.dat".
        const QString relative = QDir(folder).relativeFilePath(path);
        // "/" can never equal a hex MD5, so a file standing where a folder should be, or the
        // reverse, makes the maps differ.
        tree.insert(relative, it.fileInfo().isDir() ? QStringLiteral("/") : TransferFiles::md5Of(path));
    }
    return tree;
}

// Gives the digest as lower-case hex, so that expected content can be written as text in a test
// and compared with the MD5 of the file on disk.
QString md5OfText(const QByteArray &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

} // namespace

// Folders of the server down into local folders, against the devserver: a tree that went
// up with the folder upload comes back the same; names of the server that would leave the
// local folder are refused; a folder another user shares and circle folders (members
// only); the "(n)" names; a logout while the tree is on its way; a reused coordinator; a
// synced file with unsent changes is never replaced.
class TestDirTransferDown : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void uploadedTreeComesBackTheSame();
    void existingFolderGetsFreeName_data();
    void existingFolderGetsFreeName();
    void emptyTreeIsReportedDone();
    void folderThatCannotBeMadeStopsTheChain();
    void serverNamesStayInsideTheFolder();
    void sharedAndCircleFolders_data();
    void sharedAndCircleFolders();
    void logoutEndsTheDownload();
    void reusedCoordinatorQueuesOnlyItsChain();
    void singleFileGoesThroughTheChain();
    void stopDropsPendingFolders();
    void stopAfterHandOver_data();
    void stopAfterHandOver();
    void unsyncedLocalFileIsKept_data();
    void unsyncedLocalFileIsKept();

private:
    QString rootOf(const char *user);
    // The three helpers below return an empty id when the admin answer carries none, which is why
    // callers check the result with isEmpty where it matters.
    QString serverFolder(const QString &parentId, const QString &name);
    QString serverFile(const QString &folderId, const QString &name, const QByteArray &content);
    // Returns two ids in one string, "circle id|folder id"; callers split it at the bar.
    QString circleFolder(const QVariantList &members, const QString &name);
    // Waits for the chain's hand-over and for that many downloads to end; the finished
    // downloads by path.
    bool runChain(DirsAndFilesTransferDown &coordinator, int expectedFiles,
                  QMap<QString, FileTransferTask> *finished = nullptr);
    // Returns an empty string when the folder cannot be made.
    QString newFolder(const QString &name);

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    // What the run logs, so that refusals and an ended run can be seen (made once the test
    // framework has installed its own message handler, which it hands on to).
    std::unique_ptr<LogCapture> _log;
    DevServerProcess _server;
    FakeSessionServices _session;
    QTemporaryDir _sync;
    QTemporaryDir _work;
    // Owned here; the session only gets the raw pointer, so it must be set to null there before
    // the queue is destroyed.
    std::unique_ptr<FileTransferTaskQueue> _queue;
    // Number appended to the last folder newFolder made. It is not reset between tests, because
    // _work keeps the folders of earlier ones.
    int _names = 0;
};

void TestDirTransferDown::initTestCase()
{
    // Comes before any QSignalSpy: the spies record FileTransferTask and HTTPErrorSP arguments as
    // QVariants, which needs those types known to Qt's meta type system.
    gAppRegisterMetaTypes();
    _log = std::make_unique<LogCapture>();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    // The host can be read only once the server runs, so this follows the start.
    gAppSetServerHost(_server.host());
    User &user = _environment.user();
    gTestUseDemoAccount(user);
    // The user and the session services must name the same sync folder; the tests on local edits
    // download straight into it.
    user.setSyncDirPath(_sync.path());
    _session.setSyncDirPath(_sync.path());
    // The chosen sync folder gets its hidden folder, as at sign-in: nothing later makes it.
    QVERIFY(!gAppEnsureUserHiddenDir().isNull());
    QVERIFY(!gAppEnsureUserCacheDir().isEmpty());
    // One request queue serves the whole run, unlike the task queue, which init replaces for every
    // test.
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestDirTransferDown::init()
{
    // Tests search the log for refusals and for the ended session; a message left from an earlier
    // test would satisfy them wrongly.
    _log->clear();
    // With a new queue, loader counts start at zero and no connection made to an earlier test's
    // queue can still deliver.
    _queue = std::make_unique<FileTransferTaskQueue>(true);
    _session.setTransferTaskQueue(_queue.get());
}

void TestDirTransferDown::cleanup()
{
    _server.printLogTailIfTestFailed();
    // A delay set by one test would otherwise slow the requests of the next, also when the test
    // stopped early at a failed check.
    _server.admin(QStringLiteral("fault/clear"));
    // The session lets go before the queue is destroyed, so it never holds a dangling pointer.
    // After the logout test both steps have been done already and simply repeat without effect.
    _session.setTransferTaskQueue(nullptr);
    _queue.reset();
}

void TestDirTransferDown::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
    // Released last, so that whatever is logged while the server stops still passes through the
    // capture.
    _log.reset();
}

// Asks as the given user, with the request signed in that user's name, and takes the disk id of
// the first entry in the answer. An answer without users gives an empty string.
QString TestDirTransferDown::rootOf(const char *user)
{
    const QByteArray reply = _server.signedGet(QStringLiteral("/pda/userinfo"), QString::fromLatin1(user),
                                               QString::fromLatin1(Password));
    const QVariantList users = gAppJsonParse(reply).toMap().value(QStringLiteral("users")).toList();
    return users.isEmpty() ? QString() : users.first().toMap().value(QStringLiteral("sync_disk_id")).toString();
}

// Goes through the admin interface and not through the client's own code, so a test can plant
// names such as ".." or "x/../../y" that the download must then deal with.
QString TestDirTransferDown::serverFolder(const QString &parentId, const QString &name)
{
    return _server.admin(QStringLiteral("folder"), {{"parent_id", parentId}, {"name", name}})
        .value(QStringLiteral("folder_id")).toString();
}

QString TestDirTransferDown::serverFile(const QString &folderId, const QString &name, const QByteArray &content)
{
    // Base64 carries the content as text within the request, whatever bytes it holds.
    return _server.admin(QStringLiteral("file"), {{"folder_id", folderId}, {"name", name},
                                                  {"content_base64", QString::fromLatin1(content.toBase64())}})
        .value(QStringLiteral("file_id")).toString();
}

// Makes a circle and, inside the circle's own folder, a subfolder of the same name; the second id
// is that of the subfolder. Members are taken as given, so the signed-in user belongs to the
// circle only when the caller lists them.
QString TestDirTransferDown::circleFolder(const QVariantList &members, const QString &name)
{
    const QVariantMap circle = _server.admin(QStringLiteral("circle"), {{"name", name}, {"members", members}});
    return circle.value(QStringLiteral("circle_id")).toString() + QLatin1Char('|')
        + serverFolder(circle.value(QStringLiteral("folder_id")).toString(), name);
}

QString TestDirTransferDown::newFolder(const QString &name)
{
    // The counter goes up before use: the first two calls in a run, for "source" and "target",
    // would give "source-1" and "target-2".
    const QString path = _work.filePath(QStringLiteral("%1-%2").arg(name).arg(++_names));
    return QDir().mkpath(path) ? path : QString();
}

// Returns true when there was exactly one hand-over, it announced expectedFiles, and that many
// downloads ended in time. A download that ended in failure still counts as ended and is only
// logged, so callers that need success check the task's state or the file's content.
bool TestDirTransferDown::runChain(DirsAndFilesTransferDown &coordinator, int expectedFiles,
                                   QMap<QString, FileTransferTask> *finished)
{
    // Keyed by local path: a path that is reported twice counts once toward the expected number.
    QMap<QString, FileTransferTask> ended;
    // Connected before the chain starts, since downloads may end while the hand-over is still
    // being waited for. Folder tasks and tasks without a server id are left out, as the expected
    // number counts files only.
    const QMetaObject::Connection connection = connect(
        _queue.get(), &FileTransferTaskQueue::downloadFinish, this,
        [&ended](const FileTransferTask &task) { if (!task.isdir && !task.rid.isEmpty()) ended.insert(task.path, task); });
    QSignalSpy handedOver(&coordinator, &DirsAndFilesTransferDown::allInTransferQueue);
    coordinator.startNext();
    // A chain of single files is handed over within startNext.
    const bool handed = (!handedOver.isEmpty() || handedOver.wait(60000)) && handedOver.count() == 1
        && handedOver.first().first().toInt() == expectedFiles;
    if (!handed)
        qWarning() << "hand-over:" << handedOver;
    // When the hand-over was wrong this is skipped, so a broken chain fails at once and does not
    // use up the three minutes.
    const bool allEnded = handed && QTest::qWaitFor([&] { return ended.size() >= expectedFiles; }, 180000);
    // The lambda holds a reference to the local map; a download ending after this method returned
    // would write into a dead object.
    disconnect(connection);
    for (const FileTransferTask &task : qAsConst(ended)) {
        if (task.state != FileTransferTask::Done)
            qWarning() << "download failed:" << task.path << task.error_desc;
    }
    // Filled on failure too, with whatever had ended by then.
    if (finished)
        *finished = ended;
    return allEnded;
}

// Sends a local tree up, downloads it into another folder and compares both sides as whole trees,
// so missing, additional, misplaced and altered entries all show.
void TestDirTransferDown::uploadedTreeComesBackTheSame()
{
    // A few hundred small files in nested folders, a few files of several blocks, empty
    // files and an empty folder.
    const QString source = newFolder(QStringLiteral("source"));
    const QString root = source + QStringLiteral("/项目 & tree");
    const QStringList folders{root, root + QStringLiteral("/a"), root + QStringLiteral("/a/b"),
                              root + QStringLiteral("/a/b/c"), root + QStringLiteral("/empty")};
    for (const QString &folder : folders)
        QVERIFY(QDir().mkpath(folder));
    // Counted along with the writes and later compared with both hand-overs: 300 small files, 3
    // large and 2 empty ones give 305.
    int files = 0;
    quint32 seed = 1;
    for (int i = 0; i < 300; ++i) {
        // The remainder picks among the first four folders only, which leaves the fifth, "/empty",
        // without files. For i = 5 the file is "/a/f005.dat" with 100 + 5 * 37 = 285 bytes.
        const QString folder = folders.at(i % 4);
        TransferFiles::write(QStringLiteral("%1/f%2.dat").arg(folder).arg(i, 3, 10, QLatin1Char('0')), 100 + i * 37, seed++);
        ++files;
    }
    // The sizes lie around multiples of 2097152: five bytes over two, exactly one, and one byte
    // short of three, so both a short last piece and a full one occur. The seed keeps rising, so
    // each of these files gets a seed of its own.
    for (const qint64 size : {qint64(2 * 2097152 + 5), qint64(2097152), qint64(3 * 2097152 - 1)})
        TransferFiles::write(QStringLiteral("%1/a/big%2.bin").arg(root).arg(size), size, seed++), ++files;
    for (const QString &empty : {QStringLiteral("/zero.bin"), QStringLiteral("/a/b/c/zero.txt")})
        TransferFiles::write(root + empty, 0), ++files;

    // Collected from before the upload starts, because early files can be finished while later
    // ones are still being handed over.
    QMap<QString, FileTransferTask> uploaded;
    connect(_queue.get(), &FileTransferTaskQueue::uploadFinish, this,
            [&uploaded](const FileTransferTask &task) { uploaded.insert(task.path, task); });
    DirTransferUp up;
    QSignalSpy upHandedOver(&up, &DirTransferUp::allInTransferQueue);
    up.uploadToMyDisk(root, rootOf(DemoUser), QStringLiteral("-1"), 1, QString(), QString());
    QVERIFY(upHandedOver.wait(120000));
    // The hand-over tells how many files the queue took, not that they are uploaded; their ends
    // are waited for separately below.
    QCOMPARE(upHandedOver.first().first().toInt(), files);
    QTRY_COMPARE_WITH_TIMEOUT(uploaded.size(), files, 240000);
    for (const FileTransferTask &task : qAsConst(uploaded))
        QVERIFY2(task.state == FileTransferTask::Done, qPrintable(task.path + task.error_desc));
    // "tag|server id of the folder|its name"
    const QString remoteRoot = uploaded.first().pid.section(QLatin1Char('|'), 1, 1);
    // Without this check an empty id would go into the download and fail there for a less obvious
    // reason.
    QVERIFY(!remoteRoot.isEmpty());

    const QString target = newFolder(QStringLiteral("target"));
    DirsAndFilesTransferDown down(true);
    QSignalSpy failed(&down, &DirsAndFilesTransferDown::anyFailed);
    QVERIFY(down.downloadDirFromCloudDisk(remoteRoot, QString::fromLatin1(DemoUserId), target, true, QString()));
    QMap<QString, FileTransferTask> downloaded;
    QVERIFY(runChain(down, files, &downloaded));
    QCOMPARE(failed.count(), 0);
    for (const FileTransferTask &task : qAsConst(downloaded)) {
        QVERIFY2(task.state == FileTransferTask::Done, qPrintable(task.path));
        // Section 1 to the end is the id and the name together, so every file, however deep in the
        // tree, must name the downloaded top folder as its group.
        QCOMPARE(task.pid.section(QLatin1Char('|'), 1), QStringLiteral("%1|项目 & tree").arg(remoteRoot));
    }
    // Both folders are the parents of "项目 & tree", so the name of the top folder is compared as
    // well, and so is the empty folder.
    QCOMPARE(treeOf(target), treeOf(source));
}

// The entries in "existing" are folders to make before the download; the prefix "file:" asks for a
// file of that name instead.
void TestDirTransferDown::existingFolderGetsFreeName_data()
{
    QTest::addColumn<bool>("commonDownload");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    const QString name = QStringLiteral("报告");
    QTest::newRow("nothing there") << true << QStringList() << name;
    QTest::newRow("taken") << true << QStringList{name} << QStringLiteral("报告 (1)");
    QTest::newRow("next free number") << true << QStringList{name, QStringLiteral("报告 (1)")} << QStringLiteral("报告 (2)");
    QTest::newRow("taken by a file") << true << QStringList{QStringLiteral("file:报告")} << QStringLiteral("报告 (1)");
    // Without commonDownload the folder that is there is reused, and the files go into it under
    // the original name.
    QTest::newRow("reused without the flag") << false << QStringList{name} << name;
}

void TestDirTransferDown::existingFolderGetsFreeName()
{
    QFETCH(bool, commonDownload);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    const QString top = serverFolder(rootOf(DemoUser), QStringLiteral("报告"));
    const QString sub = serverFolder(top, QStringLiteral("sub"));
    QVERIFY(!serverFile(sub, QStringLiteral("r.txt"), "report").isEmpty());
    const QString target = newFolder(QStringLiteral("rename"));
    for (const QString &name : existing) {
        // mid(5) cuts off the five characters of "file:", so "file:报告" becomes a three-byte file
        // named "报告".
        if (name.startsWith(QLatin1String("file:")))
            TransferFiles::write(target + QLatin1Char('/') + name.mid(5), 3);
        else
            QVERIFY(QDir(target).mkdir(name));
    }

    DirsAndFilesTransferDown down(true);
    QVERIFY(down.downloadDirFromCloudDisk(top, QString::fromLatin1(DemoUserId), target, commonDownload, QString()));
    QMap<QString, FileTransferTask> finished;
    QVERIFY(runChain(down, 1, &finished));
    const QString expectedPath = QStringLiteral("%1/%2/sub/r.txt").arg(target, expected);
    // Comparing the complete key list also rules out a second copy under the original name.
    QCOMPARE(finished.keys(), QStringList{expectedPath});
    QCOMPARE(TransferFiles::md5Of(expectedPath), md5OfText("report"));
    // The files of the tree follow the folder's new name: its local name is the group's.
    QVERIFY(finished.first().pid.endsWith(QLatin1Char('|') + expected));
}

// Watches the signals itself instead of using runChain, which passes over folder tasks, and those
// are all that a tree without files produces.
void TestDirTransferDown::emptyTreeIsReportedDone()
{
    const QString top = serverFolder(rootOf(DemoUser), QStringLiteral("空"));
    // Nested calls build "inner/deeper": the inner call's id is the parent of the outer one.
    serverFolder(serverFolder(top, QStringLiteral("inner")), QStringLiteral("deeper"));
    const QString target = newFolder(QStringLiteral("empty"));
    QSignalSpy changes(_queue.get(), &FileTransferTaskQueue::stateChanged);
    QSignalSpy finished(_queue.get(), &FileTransferTaskQueue::downloadFinish);
    DirsAndFilesTransferDown down(true);
    QSignalSpy created(&down, &DirsAndFilesTransferDown::createDirFinished);
    QSignalSpy handedOver(&down, &DirsAndFilesTransferDown::allInTransferQueue);
    QVERIFY(down.downloadDirFromCloudDisk(top, QString::fromLatin1(DemoUserId), target, true, QString()));
    down.startNext();

    QVERIFY(handedOver.wait(30000));
    QCOMPARE(handedOver.first().first().toInt(), 0);
    QVERIFY(QFileInfo(target + QStringLiteral("/空/inner/deeper")).isDir());
    QCOMPARE(created.count(), 1);
    // The argument is the error text, so an empty string means that the folders were made.
    QCOMPARE(created.first().first().toString(), QString());
    // The top folder is stored and shown as a finished download, and offered to the caller.
    QCOMPARE(changes.count(), 1);
    const FileTransferTask folderTask = changes.first().first().value<FileTransferTask>();
    QVERIFY(folderTask.isdir);
    QCOMPARE(folderTask.state, int(FileTransferTask::Done));
    // Read back by id through a new database object, which shows that the row was stored and not
    // merely announced by the signal.
    QCOMPARE(UserDatabase().getTaskById(folderTask.id).path, target + QStringLiteral("/空"));
    QCOMPARE(finished.count(), 1);
    const FileTransferTask offered = finished.first().first().value<FileTransferTask>();
    QCOMPARE(offered.rid, top);
    QCOMPARE(offered.path, target + QStringLiteral("/空"));
}

// Checks that a failure on the local disk ends the chain with an error text and without handing
// over any file.
void TestDirTransferDown::folderThatCannotBeMadeStopsTheChain()
{
    const QString top = serverFolder(rootOf(DemoUser), QStringLiteral("blocked"));
    QVERIFY(!serverFile(top, QStringLiteral("b.txt"), "b").isEmpty());
    const QString target = newFolder(QStringLiteral("blocked"));
    // A file holds the place of the folder, which is reused (no free name) and cannot be made.
    TransferFiles::write(target + QStringLiteral("/blocked"), 1);
    DirsAndFilesTransferDown down(true);
    QSignalSpy created(&down, &DirsAndFilesTransferDown::createDirFinished);
    QSignalSpy handedOver(&down, &DirsAndFilesTransferDown::allInTransferQueue);
    QVERIFY(down.downloadDirFromCloudDisk(top, QString::fromLatin1(DemoUserId), target, false, QString()));
    down.startNext();

    QVERIFY(created.wait(30000));
    QCOMPARE(created.first().first().toString(), QStringLiteral("文件夹路径过长，下载失败！"));
    QCOMPARE(handedOver.count(), 0);
    // The file in the way must survive: the failed attempt may not remove or replace it.
    QVERIFY(QFileInfo(target + QStringLiteral("/blocked")).isFile());
}

// Promise: a path leaving the sync folder — folder downloads join every server name checked.
void TestDirTransferDown::serverNamesStayInsideTheFolder()
{
    // One acceptable file stands among the refused names. It shows that a refusal leaves out just
    // that entry and that the rest of the folder still arrives.
    const QString top = serverFolder(rootOf(DemoUser), QStringLiteral("names"));
    QVERIFY(!serverFile(top, QStringLiteral("ok.txt"), "fine").isEmpty());
    QVERIFY(!serverFile(top, QStringLiteral("../escaped.txt"), "up").isEmpty());
    QVERIFY(!serverFile(top, QStringLiteral("a\\b.txt"), "backslash").isEmpty());
    QVERIFY(!serverFile(top, QStringLiteral(".."), "dots").isEmpty());
    // What lies below this folder has harmless names, so it stays out only if refusing a folder
    // drops everything beneath it.
    const QString dotdot = serverFolder(top, QStringLiteral(".."));
    QVERIFY(!serverFile(dotdot, QStringLiteral("under-dotdot.txt"), "up").isEmpty());
    QVERIFY(!serverFile(serverFolder(dotdot, QStringLiteral("deeper")), QStringLiteral("x.txt"), "up").isEmpty());
    const QString slashed = serverFolder(top, QStringLiteral("x/../../y"));
    QVERIFY(!serverFile(slashed, QStringLiteral("in-slashed.txt"), "up").isEmpty());
    QVERIFY(!serverFolder(top, QString()).isEmpty());

    // The download goes two levels deep, so that a name climbing out would land in _work.
    const QString target = newFolder(QStringLiteral("outer")) + QStringLiteral("/inner");
    QVERIFY(QDir().mkpath(target));
    // Covers all of _work, including what earlier tests left. A file "../escaped.txt" joined to
    // "inner/names" would land in "inner", inside the area compared.
    const QMap<QString, QString> before = treeOf(_work.path());
    DirsAndFilesTransferDown down(true);
    QVERIFY(down.downloadDirFromCloudDisk(top, QString::fromLatin1(DemoUserId), target, false, QString()));
    QMap<QString, FileTransferTask> finished;
    QVERIFY(runChain(down, 1, &finished));

    // take removes the two permitted entries as it checks them, and a missing one gives an empty
    // string that fails the comparison. What is left must equal the state before the download.
    QMap<QString, QString> after = treeOf(_work.path());
    const QString inner = QDir(_work.path()).relativeFilePath(target);
    QCOMPARE(after.take(inner + QStringLiteral("/names/ok.txt")), md5OfText("fine"));
    QCOMPARE(after.take(inner + QStringLiteral("/names")), QStringLiteral("/"));
    QCOMPARE(after, before);
    QVERIFY(_log->contains(QStringLiteral("refuses the folder name ..")));
    QVERIFY(_log->contains(QStringLiteral("refuses the file name ../escaped.txt")));

    // A single file under a name of the server is refused in the same way.
    QVERIFY(!down.downloadFileFromOtherShared(QStringLiteral("1"), QStringLiteral("../x.txt"), 1, target, true));
    // "a/b" does not climb out of the folder, yet a separator alone is enough for refusal. Both
    // calls answer false when the file is queued, before any chain starts.
    QVERIFY(!down.downloadFileFromCircle(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("a/b"), 1, target,
                                         true, false, 1, QString(), QString()));
}

// The refusal column is the error code the failed chain must report; in the granted rows it is not
// looked at.
void TestDirTransferDown::sharedAndCircleFolders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<int>("refusal");
    QTest::newRow("shared with me") << "shared" << true << 0;
    QTest::newRow("not shared with me") << "shared" << false << 601;
    QTest::newRow("circle, member") << "circle" << true << 0;
    QTest::newRow("circle, non-member") << "circle" << false << 4003;
}

// A folder of another user's disk through "share_user_id", and circle folders: the files
// arrive where the user may read them; otherwise the chain fails and nothing is made.
void TestDirTransferDown::sharedAndCircleFolders()
{
    QFETCH(QString, kind);
    QFETCH(bool, granted);
    QFETCH(int, refusal);
    const QString colleague = QString::fromLatin1(ColleagueUserId);
    const QString target = newFolder(kind);
    DirsAndFilesTransferDown down(true);
    QString folder;
    if (kind == QLatin1String("shared")) {
        folder = serverFolder(rootOf(ColleagueUser), QStringLiteral("李四的资料"));
        if (granted)
            QCOMPARE(_server.admin(QStringLiteral("share"), {{"folder_id", folder}, {"user_id", DemoUserId}})
                         .value(QStringLiteral("result")).toInt(), 200);
        QVERIFY(down.downloadDirFromOtherShared(folder, colleague, target, true));
    } else {
        // The colleague is a member in both circle rows; only the signed-in user's membership
        // varies.
        QVariantList members{colleague};
        if (granted)
            members.append(QString::fromLatin1(DemoUserId));
        const QStringList circleAndFolder = circleFolder(members, QStringLiteral("圈子资料")).split(QLatin1Char('|'));
        folder = circleAndFolder.last();
        QVERIFY(down.downloadDirFromCircle(folder, QStringLiteral("-1"), circleAndFolder.first(), target, true, QString()));
    }
    const QString content = kind + QStringLiteral(" content");
    // The folder is filled after its download was queued but before the chain starts. That works
    // because the tree is requested only once the chain runs.
    QVERIFY(!serverFile(serverFolder(folder, QStringLiteral("sub")), QStringLiteral("f.txt"), content.toUtf8()).isEmpty());

    if (granted) {
        QMap<QString, FileTransferTask> finished;
        QVERIFY(runChain(down, 1, &finished));
        const FileTransferTask task = finished.first();
        QCOMPARE(task.state, int(FileTransferTask::Done));
        QCOMPARE(task.target, kind == QLatin1String("shared") ? 4 : 2);
        // Section 1 onward drops the top folder's local name: "圈子资料/sub/f.txt" becomes
        // "sub/f.txt", so the same check fits both kinds.
        QCOMPARE(QDir(target).relativeFilePath(task.path).section(QLatin1Char('/'), 1), QStringLiteral("sub/f.txt"));
        QCOMPARE(TransferFiles::md5Of(task.path), md5OfText(content.toUtf8()));
        // Everything below applies to the refused rows alone.
        return;
    }
    QSignalSpy failed(&down, &DirsAndFilesTransferDown::anyFailed);
    QSignalSpy handedOver(&down, &DirsAndFilesTransferDown::allInTransferQueue);
    down.startNext();
    QVERIFY(failed.wait(30000));
    QCOMPARE(failed.first().first().value<HTTPErrorSP>()->code(), refusal);
    QCOMPARE(handedOver.count(), 0);
    // Not even the top folder may exist: it must not be made before the server has granted the
    // tree.
    QVERIFY(QDir(target).isEmpty());
}

// Takes the task queue away while the folder's tree is being fetched and checks that the late
// answer creates no folder, no hand-over and no row.
void TestDirTransferDown::logoutEndsTheDownload()
{
    const QString top = serverFolder(rootOf(DemoUser), QStringLiteral("signed-out"));
    QVERIFY(!serverFile(top, QStringLiteral("a.txt"), "a").isEmpty());
    // The tree comes late: the session ends before it is read.
    QCOMPARE(_server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/101/folder/%1").arg(top)},
                                                     {"delay_ms", 500}})
                 .value(QStringLiteral("result")).toInt(),
             200);
    const QString target = newFolder(QStringLiteral("logout"));
    DirsAndFilesTransferDown down(true);
    QSignalSpy handedOver(&down, &DirsAndFilesTransferDown::allInTransferQueue);
    QVERIFY(down.downloadDirFromCloudDisk(top, QString::fromLatin1(DemoUserId), target, true, QString()));
    down.startNext();
    // Same order as in cleanup: the session drops the pointer first, then the queue is destroyed.
    _session.setTransferTaskQueue(nullptr);
    _queue.reset();

    // The log line is the sign that the late answer was dealt with; checking the counts earlier
    // would pass simply because nothing had happened yet.
    QTRY_VERIFY_WITH_TIMEOUT(_log->contains(QStringLiteral("the session ended")), 30000);
    QCOMPARE(handedOver.count(), 0);
    QVERIFY(QDir(target).isEmpty());
    UserDatabase database;
    // The database still holds rows of other tests, so rows are judged by whether their path lies
    // under this test's target.
    for (const FileTransferTask &task : database.runningTransferTasks() + database.finishedTransferTasks())
        QVERIFY2(!task.path.startsWith(target), qPrintable(task.path));
}

// Two folders queued before one start are fetched in turn and handed over together; the
// next chain of the same coordinator hands over only its own tasks, also after the
// finished rows of the first were cleared.
void TestDirTransferDown::reusedCoordinatorQueuesOnlyItsChain()
{
    const QString demo = QString::fromLatin1(DemoUserId);
    QStringList circles;
    // Circles 0 and 1 make up the first chain, circle 2 the second; each folder holds a single
    // file.
    for (int i = 0; i < 3; ++i) {
        const QStringList circleAndFolder =
            circleFolder({demo}, QStringLiteral("圈%1").arg(i)).split(QLatin1Char('|'));
        QVERIFY(!serverFile(circleAndFolder.last(), QStringLiteral("c%1.txt").arg(i), "c").isEmpty());
        circles.append(circleAndFolder.join(QLatin1Char('|')));
    }
    auto queueCircle = [&](DirsAndFilesTransferDown &down, int i, const QString &target) {
        const QStringList circleAndFolder = circles.at(i).split(QLatin1Char('|'));
        return down.downloadDirFromCircle(circleAndFolder.last(), QStringLiteral("-1"), circleAndFolder.first(),
                                          target, true, QString());
    };
    const QString target = newFolder(QStringLiteral("reused"));
    DirsAndFilesTransferDown down(true);
    QVERIFY(queueCircle(down, 0, target));
    QVERIFY(queueCircle(down, 1, target));
    // Reset after queuing, so the two requests counted below are those the running chain made, one
    // for each folder.
    _server.resetRequestCounts();
    QMap<QString, FileTransferTask> first;
    QVERIFY(runChain(down, 2, &first));
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/circle/{cid}/folder/{id}/download")), 2);
    // With the first chain's finished rows gone, the second hand-over must still announce exactly
    // its own single file.
    QVERIFY(UserDatabase().clearFinishedTransferTasks());

    QVERIFY(queueCircle(down, 2, target));
    QMap<QString, FileTransferTask> second;
    QVERIFY(runChain(down, 1, &second));
    QCOMPARE(second.keys(), QStringList{target + QStringLiteral("/圈2/c2.txt")});
}

// A single file queued on the coordinator is handed over and downloaded like a folder's files.
void TestDirTransferDown::singleFileGoesThroughTheChain()
{
    // The real length is passed as the file size below, so the queued task and the server's file
    // agree.
    const QByteArray content(70000, 's');
    const QString rid = serverFile(rootOf(DemoUser), QStringLiteral("single.bin"), content);
    const QString target = newFolder(QStringLiteral("single"));
    DirsAndFilesTransferDown down(true);
    QVERIFY(down.downloadFileFromCircle(rid, QStringLiteral("-1"), QStringLiteral("single.bin"), content.size(), target,
                                        true, true, 0, QStringLiteral("s1"), QString::fromLatin1(DemoUserId)));
    QMap<QString, FileTransferTask> finished;
    QVERIFY(runChain(down, 1, &finished));
    const QString path = target + QStringLiteral("/single.bin");
    QCOMPARE(finished.keys(), QStringList{path});
    QCOMPARE(finished.first().state, int(FileTransferTask::Done));
    // The session id given when queuing must still be on the task when it ends, after its way
    // through coordinator and queue.
    QCOMPARE(finished.first().sessionid, QStringLiteral("s1"));
    QCOMPARE(TransferFiles::md5Of(path), md5OfText(content));
}

// A stop while the first folder's tree is on its way: that folder and the one queued after it
// never reach the queue or the disk, and the coordinator serves a new chain as before.
void TestDirTransferDown::stopDropsPendingFolders()
{
    const QString root = rootOf(DemoUser);
    QStringList tops;
    // Each folder holds a file named after it, so a path tells at once which folder got through.
    for (const QString name : {QStringLiteral("stop-a"), QStringLiteral("stop-b"), QStringLiteral("stop-c")}) {
        tops.append(serverFolder(root, name));
        QVERIFY(!serverFile(tops.last(), name + QStringLiteral(".txt"), name.toUtf8()).isEmpty());
    }
    const int lateMs = 1000;
    // The path contains the first folder's id, so only that tree is held back; "stop-c" is
    // answered without delay.
    QCOMPARE(_server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/101/folder/%1").arg(tops.at(0))},
                                                     {"delay_ms", lateMs}})
                 .value(QStringLiteral("result")).toInt(),
             200);
    const QString target = newFolder(QStringLiteral("stopped"));
    const QString demo = QString::fromLatin1(DemoUserId);
    DirsAndFilesTransferDown down(true);
    QSignalSpy failed(&down, &DirsAndFilesTransferDown::anyFailed);
    QVERIFY(down.downloadDirFromCloudDisk(tops.at(0), demo, target, true, QString()));
    QVERIFY(down.downloadDirFromCloudDisk(tops.at(1), demo, target, true, QString()));
    _server.resetRequestCounts();
    down.startNext();
    // Stopped while the server holds the request.
    QTRY_COMPARE_WITH_TIMEOUT(_server.requestCount(QStringLiteral("GET /pda/{uid}/folder/{id}")), 1, 30000);
    // The first request is open at this moment and the second folder has not been asked for, so
    // the stop has to deal with both states.
    down.stop();

    QVERIFY(down.downloadDirFromCloudDisk(tops.at(2), demo, target, true, QString()));
    // Expecting a single file also checks that the new chain did not pick up the two folders
    // dropped by the stop.
    QMap<QString, FileTransferTask> finished;
    QVERIFY(runChain(down, 1, &finished));
    QCOMPARE(finished.keys(), QStringList{target + QStringLiteral("/stop-c/stop-c.txt")});
    // The late tree of the first folder would have come by now.
    QTest::qWait(lateMs + 500);
    // Without this wait of 1500 ms for an answer delayed by 1000 ms, a late tree that still
    // created "stop-a" would go unnoticed.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("stop-c")});
    // The two requests are those for "stop-a" and "stop-c"; "stop-b" was never asked for. The stop
    // also counts as no failure, as the next check shows.
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/folder/{id}")), 2);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(_queue->loaderCount(), 0);
}

void TestDirTransferDown::stopAfterHandOver_data()
{
    QTest::addColumn<bool>("atHandOver"); // before the queue has stored the new rows
    QTest::newRow("at the hand-over") << true;
    QTest::newRow("while the files download") << false;
}

// The files the queue took already are cancelled by folder, waiting and running ones alike;
// another download goes on.
void TestDirTransferDown::stopAfterHandOver()
{
    QFETCH(bool, atHandOver);
    const QString root = rootOf(DemoUser);
    const QString top = serverFolder(root, QStringLiteral("cancelled-%1").arg(atHandOver));
    // Two more files than the queue runs at once, so some must be waiting while others run. If
    // maxCount were 3, there would be 5 files, and with the kept download in one slot at most 2
    // could run.
    const int files = _queue->maxCount() + 2;
    for (int i = 0; i < files; ++i)
        QVERIFY(!serverFile(top, QStringLiteral("f%1.txt").arg(i), QByteArray(20000, char('a' + i))).isEmpty());
    const QString other = serverFolder(root, QStringLiteral("kept-%1").arg(atHandOver));
    const QString otherFile = serverFile(other, QStringLiteral("kept.txt"), "kept");
    // Every download is slow, so the folder's files are still waiting or running when stopped.
    _server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/101/fcommon/*")}, {"method", "GET"},
                                            {"delay_ms", 1500}});
    const QString target = newFolder(QStringLiteral("cancelled"));
    const QString keptTarget = newFolder(QStringLiteral("kept"));
    // The download that must survive has a coordinator of its own and starts first, so stopping
    // the other one cannot reach it.
    DirsAndFilesTransferDown keptDown(true);
    QVERIFY(keptDown.downloadFileFromCircle(otherFile, QStringLiteral("-1"), QStringLiteral("kept.txt"), 4,
                                            keptTarget, true, true, 0, QString(), QString()));
    QVERIFY(keptDown.startNext());

    DirsAndFilesTransferDown down(true);
    QVERIFY(down.downloadDirFromCloudDisk(top, QString::fromLatin1(DemoUserId), target, true, QString()));
    // Matches by the server id in the second part of pid, since names may repeat. value(1) gives
    // an empty string when there is no second part, so such a task does not match.
    const auto ofFolder = [top](const FileTransferTask &task) {
        return task.type == FileTransferTask::Download && task.pid.split(QLatin1Char('|')).value(1) == top;
    };
    // Stays -1 if the cancelling never ran, which the comparison with the number of files then
    // shows.
    int cancelled = -1;
    const auto cancel = [&] {
        // The coordinator stops first, so it can hand over nothing more; then the tasks the queue
        // has taken are cancelled.
        down.stop();
        cancelled = _queue->cancelTasks(ofFolder);
    };
    QSignalSpy handedOver(&down, &DirsAndFilesTransferDown::allInTransferQueue);
    // The cancelling runs within the signal itself, as sender and receiver live in the same
    // thread.
    if (atHandOver)
        connect(&down, &DirsAndFilesTransferDown::allInTransferQueue, this, cancel);
    QSignalSpy finished(_queue.get(), &FileTransferTaskQueue::downloadFinish);
    down.startNext();
    QVERIFY(handedOver.wait(30000));
    QCOMPARE(handedOver.first().first().toInt(), files);
    if (!atHandOver) {
        // Waits until every slot is taken, so the cancelling meets running downloads as well as
        // waiting ones.
        QTRY_VERIFY_WITH_TIMEOUT(_queue->runningCount() == _queue->maxCount(), 30000);
        cancel();
    }
    QCOMPARE(cancelled, files);
    // The one loader left belongs to the kept file.
    QCOMPARE(_queue->loaderCount(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(_queue->loaderCount() == 0, 60000);
    // One finished download in all: the cancelled files are not reported as finished, neither as
    // done nor as failed.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    const FileTransferTask kept = finished.first().first().value<FileTransferTask>();
    QCOMPARE(kept.state, int(FileTransferTask::Done));
    QCOMPARE(kept.path, keptTarget + QStringLiteral("/kept.txt"));
    // The folder itself may remain; what must not be there is any file in it, complete or partial.
    QCOMPARE(QDir(target + QStringLiteral("/cancelled-%1").arg(atHandOver)).entryList(QDir::Files), QStringList());
    UserDatabase database;
    for (const FileTransferTask &task : database.runningTransferTasks())
        QVERIFY2(!task.path.startsWith(target), qPrintable(task.path));
}

void TestDirTransferDown::unsyncedLocalFileIsKept_data()
{
    QTest::addColumn<QString>("snapshot"); // none, same, changed
    QTest::addColumn<bool>("kept");
    QTest::newRow("unknown to the snapshot") << "none" << true;
    QTest::newRow("changed since the snapshot") << "changed" << true;
    QTest::newRow("as the snapshot recorded") << "same" << false;
}

// Promise: a local edit overwritten by the server's version — a download into the sync folder
// without a free name replaces a file only when the file is what the snapshot recorded;
// otherwise both are kept.
void TestDirTransferDown::unsyncedLocalFileIsKept()
{
    QFETCH(QString, snapshot);
    QFETCH(bool, kept);
    const QString top = serverFolder(rootOf(DemoUser), QStringLiteral("sync-%1").arg(snapshot));
    QVERIFY(!serverFile(top, QStringLiteral("doc.txt"), "server").isEmpty());
    // Exactly the place where the download puts the folder, since its target is the sync folder
    // and the names match. Each row has its own name because _sync lasts for the whole run.
    const QString folder = _sync.filePath(QStringLiteral("sync-%1").arg(snapshot));
    QVERIFY(QDir().mkpath(folder));
    const QString local = folder + QStringLiteral("/doc.txt");
    const QString localMd5 = TransferFiles::write(local, 40, 9);
    // The row "none" writes no snapshot entry at all, so the local file is unknown to the
    // database.
    if (snapshot != QLatin1String("none")) {
        FSNode node;
        // Snapshot paths start at the sync folder and use backslashes, unlike the local path
        // above.
        node.item_path = QStringLiteral("\\sync-%1\\doc.txt").arg(snapshot);
        node.rid = QStringLiteral("local-%1").arg(snapshot);
        node.file_size = 40;
        node.last_modified = quint32(QFileInfo(local).lastModified().toSecsSinceEpoch());
        node.file_checksum = localMd5;
        node.file_downloaded = true;
        QVERIFY(UserDatabase().updateMetadata(node));
        // The file grows from the recorded 40 bytes to 41, so it differs from the snapshot even
        // when both writes fall within the same whole second.
        if (snapshot == QLatin1String("changed"))
            TransferFiles::write(local, 41, 10);
    }
    // Taken after the possible rewrite, so it is the state the user would lose.
    const QString before = TransferFiles::md5Of(local);

    DirsAndFilesTransferDown down(true);
    QVERIFY(down.downloadDirFromCloudDisk(top, QString::fromLatin1(DemoUserId), _sync.path(), false, QString()));
    QMap<QString, FileTransferTask> finished;
    QVERIFY(runChain(down, 1, &finished));
    const FileTransferTask task = finished.first();
    QCOMPARE(task.state, int(FileTransferTask::Done));
    if (kept) {
        // The user's file is untouched, and the server's version lies beside it under the next
        // free name, which the finished task reports as its path.
        QCOMPARE(TransferFiles::md5Of(local), before);
        QCOMPARE(task.path, folder + QStringLiteral("/doc (1).txt"));
        QCOMPARE(TransferFiles::md5Of(task.path), md5OfText("server"));
    } else {
        // The snapshot shows nothing unsent, so the server's version takes the file's place and no
        // "(1)" copy is reported.
        QCOMPARE(task.path, local);
        QCOMPARE(TransferFiles::md5Of(local), md5OfText("server"));
    }
}

QTEST_MAIN(TestDirTransferDown)
#include "tst_dirtransferdown.moc"

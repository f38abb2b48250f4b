#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "FakeSessionServices.h"
#include "FileTransferDown.h"
#include "FileTransferTaskUp.h"
#include "HTTPRequestQueue.h"
#include "LocalItemStamp.h"
#include "NetTestEnvironment.h"
#include "TransferTestKit.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const qint64 B = FileTransferDown::BlockSize;
// Enough blocks that most of the file is still to be sent when it changes.
const int kBlocks = 16;
const QString kBlockPostPattern = QStringLiteral("/pda/101/fcommon/upload/*");
const QString kBlockPosts = QStringLiteral("POST /pda/{uid}/fcommon/upload/{upload}/{n}");
const QString kFileChanged = QStringLiteral("文件在上传过程中被修改");
} // namespace

// A file that changes while its upload is sending blocks: the upload stops at the next block
// instead of sending the rest of a version the server's copy can never be completed with,
// and the server completes no file from it.
class TestChangingUpload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void changeStopsTheUploadAtTheNextBlock_data();
    void changeStopsTheUploadAtTheNextBlock();

private:
    // The server's answer about a version of the file, as a download would ask for it.
    QVariantMap serverVersion(const QString &rid, int version);

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    FakeSessionServices _session;
    DevServerProcess _server;
    QTemporaryDir _sync;
    QTemporaryDir _work;
};

void TestChangingUpload::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    User &user = _environment.user();
    gTestUseDemoAccount(user);
    user.setSyncDirPath(_sync.path());
    _session.setSyncDirPath(_sync.path());
}

void TestChangingUpload::init()
{
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestChangingUpload::cleanup()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    if (_server.isRunning())
        _server.admin(QStringLiteral("fault/clear"));
    _server.printLogTailIfTestFailed();
}

void TestChangingUpload::cleanupTestCase()
{
    _server.stop();
}

QVariantMap TestChangingUpload::serverVersion(const QString &rid, int version)
{
    const QString path = FileTransferDown::downloadInfoPath(QStringLiteral("101"), rid, FileTransfer::OwnDisk, version,
                                                            QString(), false);
    return _server.signedJson("GET", path, {}, QString::fromLatin1(DemoAccounts::DemoUser),
                              QString::fromLatin1(DemoAccounts::Password));
}

void TestChangingUpload::changeStopsTheUploadAtTheNextBlock_data()
{
    // A sync upload comes hashed (checksum, size and time of the settled file); a queued one
    // is hashed when it is queued.
    QTest::addColumn<bool>("sync");
    // Appended: the bytes of the old size stay as they were. Rewritten: the same size, other
    // bytes, often within the second the file was hashed in (which a sync upload's whole-second
    // time misses): the open file's time to the nanosecond tells.
    QTest::addColumn<bool>("append");
    QTest::newRow("queued upload, appended") << false << true;
    QTest::newRow("queued upload, rewritten in place") << false << false;
    QTest::newRow("sync upload, appended") << true << true;
    QTest::newRow("sync upload, rewritten in place") << true << false;
}

void TestChangingUpload::changeStopsTheUploadAtTheNextBlock()
{
    QFETCH(bool, sync);
    QFETCH(bool, append);
    const qint64 size = kBlocks * B;
    const QString path = _work.filePath(QStringLiteral("changing %1 %2.bin").arg(sync).arg(append));
    // Content of its own per row: content the server holds already would complete at once.
    const quint32 seed = 10 + (sync ? 2 : 0) + (append ? 1 : 0);
    const QString md5 = TransferFiles::write(path, size, seed);
    FileTransferUp *up = TransferFiles::newOwnDiskUpload(path);
    if (sync) {
        up->_type = FileTransfer::SyncFolder;
        up->_uploadType = 0;
        up->_checksum = md5;
        up->_fileSize = size;
        up->_checksumTime = quint32(QFileInfo(path).lastModified().toSecsSinceEpoch());
        // As the syncer hands it over: the file the checksum was read from.
        up->_hashedStamp = LocalItemStamp::ofPath(path);
    }
    // Each block is answered late, so the file changes while most of it is still to go.
    QVERIFY(_server.admin(QStringLiteral("fault"), {{"path", kBlockPostPattern}, {"method", "POST"}, {"delay_ms", 150}})
                .value("result")
            == 200);
    QVERIFY(_server.resetRequestCounts());
    const FileTransferSP transfer(up);
    TransferOutcome outcome(transfer);
    QVERIFY(transfer->execute());
    QTRY_VERIFY_WITH_TIMEOUT(up->_confirmedBytes > 0 || outcome.ended(), 30000);
    QVERIFY(!outcome.ended());

    const int postedBeforeChange = _server.requestCount(kBlockPosts);
    if (append) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(QByteArray(int(B / 2), 'x')), B / 2);
    } else {
        TransferFiles::write(path, size, seed + 100);
    }
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.done, 0);
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.error->message(), kFileChanged);
    // At most the blocks that were on their way when the file changed reach the server; no
    // block is read and sent after it.
    const int posted = _server.requestCount(kBlockPosts);
    QVERIFY2(posted <= postedBeforeChange + up->_maxParallelBlocks,
             qPrintable(QStringLiteral("%1 block posts, %2 before the change").arg(posted).arg(postedBeforeChange)));
    QVERIFY(posted < kBlocks);

    // The server completed no version from it: neither one of mixed bytes nor the old one.
    QVERIFY(up->_rid != QLatin1String("-1"));
    QVERIFY(serverVersion(up->_rid, 1).value(QStringLiteral("result")).toInt() != 200);

    // The unfinished upload stands in the way of no later one of its kind (the sync's next run,
    // the user's next upload): the changed file goes up whole.
    _server.admin(QStringLiteral("fault/clear"));
    const QString changedMd5 = TransferFiles::md5Of(path);
    const TransferFiles::Uploaded again = TransferFiles::uploadToOwnDisk(path, QString(), 1, up->_uploadType);
    QCOMPARE(again.rid, up->_rid);
    const QVariantMap stored = serverVersion(again.rid, again.version);
    QCOMPARE(stored.value(QStringLiteral("file_md5")).toString(), changedMd5);
    QCOMPARE(stored.value(QStringLiteral("file_size")).toLongLong(), QFileInfo(path).size());
}

QTEST_GUILESS_MAIN(TestChangingUpload)
#include "tst_changingupload.moc"

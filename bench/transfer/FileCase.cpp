// One file up and down through the devserver on loopback with the transfer engine (task
// transfers, the block size and concurrency of the client), next to curl moving the same
// amount of data through the same block endpoints (two requests at a time, each block read
// from or written to a file of its own). Prints MB/s of both, the ratio, and the client's
// peak RSS.

#include "BenchCases.h"

#include "AppSettings.h"
#include "BenchSupport.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "EventLoopWait.h"
#include "FileTransferTaskDown.h"
#include "FileTransferTaskUp.h"
#include "TransferTestKit.h"
#include "UserDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

const qint64 kBlock = 2097152;

bool runTransfer(const FileTransferSP &transfer)
{
    TransferOutcome outcome(transfer);
    EventLoopWait wait;
    wait.wakeOn(&outcome, &TransferOutcome::finished);
    transfer->execute();
    return wait.until([&outcome] { return outcome.ended(); }, 30 * 60 * 1000) && outcome.done == 1;
}

struct CurlUpload
{
    QString configPath;
    QString rid;
    int version = 0;
};

// Asks for the blocks of a new file the way the client does, cuts the file into blocks
// (not timed) and writes the curl config that posts them.
bool prepareCurlUpload(DevServerProcess &server, const QString &source, const QString &md5, qint64 size,
                       const QString &folder, CurlUpload *upload)
{
    const QString question = QStringLiteral("/pda/%1/fcommon/-1/get_super_file_blocks?file_name=curl.bin&file_size=%2"
                                            "&upload_type=2&type=1&folder_id=&file_md5=%3&file_version=1")
                                 .arg(QString::fromLatin1(DemoAccounts::DemoUserId))
                                 .arg(size)
                                 .arg(md5);
    const QVariantMap answer = server.signedJson("GET", question, {}, BenchSupport::user(), BenchSupport::password(), BenchSupport::company());
    const QString postUrl = answer.value(QStringLiteral("post_url")).toString();
    upload->rid = answer.value(QStringLiteral("file_id")).toString();
    if (postUrl.isEmpty())
        return false;
    QFile in(source);
    QFile config(folder + QStringLiteral("/upload.curl"));
    if (!in.open(QIODevice::ReadOnly) || !config.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&config);
    for (const QVariant &value : answer.value(QStringLiteral("blocks")).toList()) {
        const QVariantMap block = value.toMap();
        const qint64 start = block.value(QStringLiteral("start")).toLongLong();
        const qint64 end = block.value(QStringLiteral("end")).toLongLong();
        const QString blockPath = folder + QStringLiteral("/up-%1").arg(block.value(QStringLiteral("n")).toInt());
        QFile piece(blockPath);
        in.seek(start);
        if (!piece.open(QIODevice::WriteOnly) || piece.write(in.read(end - start)) != end - start)
            return false;
        const QString url = postUrl + block.value(QStringLiteral("n")).toString();
        out << "next\n" << "url = \"" << url << "\"\n" << BenchSupport::signedHeaders(url)
            << QStringLiteral("header = \"Content-Ranges: bytes %1-%2/%3\"\n").arg(start).arg(end).arg(size)
            << "header = \"Content-Type: application/octet-stream\"\n"
            << "header = \"Expect:\"\n"
            << "data-binary = \"@" << blockPath << "\"\n";
    }
    upload->configPath = config.fileName();
    return true;
}

bool prepareCurlDownload(DevServerProcess &server, const QString &rid, qint64 size, const QString &folder,
                         QString *configPath)
{
    const QString downloadUrl = BenchSupport::downloadUrl(server, rid);
    QFile config(folder + QStringLiteral("/download.curl"));
    if (downloadUrl.isEmpty() || !config.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&config);
    for (qint64 n = 0; n * kBlock < size; ++n) {
        const qint64 from = n * kBlock;
        const qint64 to = qMin(size, from + kBlock) - 1;
        const QString url = downloadUrl + QStringLiteral("&block_num=%1").arg(n);
        out << "next\n" << "url = \"" << url << "\"\n" << BenchSupport::signedHeaders(url)
            << QStringLiteral("header = \"Range: bytes=%1-%2\"\n").arg(from).arg(to)
            << "output = \"" << folder << "/down-" << n << "\"\n";
    }
    *configPath = config.fileName();
    return true;
}

void printRow(const char *what, qint64 bytes, qint64 clientMs, qint64 curlMs)
{
    const double client = BenchSupport::perSecond(double(bytes) / 1e6, clientMs);
    const double reference = BenchSupport::perSecond(double(bytes) / 1e6, curlMs);
    std::printf("%-9s client %8.1f MB/s   curl %8.1f MB/s   ratio %.2f\n", what, client, reference,
                reference > 0 ? client / reference : 0.0);
}

} // namespace

bool runFileCase(DevServerProcess &server, const QString &workDir, const QString &syncDir, qint64 mebibytes)
{
    const qint64 size = mebibytes * 1024 * 1024;
    const QDir work(workDir);
    // Two contents of the same size: the server completes a content it holds at once.
    const QString curlSource = work.filePath(QStringLiteral("curl.bin"));
    const QString clientSource = work.filePath(QStringLiteral("client.bin"));
    const QString curlMd5 = TransferFiles::write(curlSource, size, 1);
    TransferFiles::write(clientSource, size, 2);
    std::printf("file: %lld MiB, block %lld bytes, Transfer/Max %d\n", mebibytes, kBlock, gAppMaxTransferCount());

    // curl up.
    CurlUpload curlUpload;
    QDir().mkpath(work.filePath(QStringLiteral("curl")));
    if (!prepareCurlUpload(server, curlSource, curlMd5, size, work.filePath(QStringLiteral("curl")), &curlUpload)) {
        std::fprintf(stderr, "curl upload could not be prepared\n");
        return false;
    }
    BenchSupport::settleDisk();
    QElapsedTimer clock;
    clock.start();
    const bool curlUp = BenchSupport::runCurl(curlUpload.configPath, 2);
    const qint64 curlUpMs = clock.elapsed();

    // The client up.
    UserDatabase database;
    FileTransferTask upTask;
    upTask.path = clientSource;
    upTask.target = FileTransfer::OwnDisk;
    database.insertTransferTask(upTask);
    auto *up = new FileTransferTaskUp;
    up->_taskId = upTask.id;
    up->_record = &upTask;
    up->_localPath = clientSource;
    up->_type = FileTransfer::OwnDisk;
    up->_version = 1;
    up->_uploadType = 2;
    const FileTransferSP upload(up);
    BenchSupport::settleDisk();
    clock.restart();
    const bool clientUp = runTransfer(upload);
    const qint64 clientUpMs = clock.elapsed();

    // curl down (the client's file), then the client down.
    QString downloadConfig;
    if (!clientUp || !prepareCurlDownload(server, up->_rid, size, work.filePath(QStringLiteral("curl")), &downloadConfig)) {
        std::fprintf(stderr, "the client's upload failed; nothing to download\n");
        return false;
    }
    BenchSupport::settleDisk();
    clock.restart();
    const bool curlDown = BenchSupport::runCurl(downloadConfig, 2);
    const qint64 curlDownMs = clock.elapsed();

    FileTransferTask downTask;
    downTask.type = FileTransferTask::Download;
    downTask.rid = up->_rid;
    downTask.path = work.filePath(QStringLiteral("arrived.bin"));
    database.insertTransferTask(downTask);
    auto *down = new FileTransferTaskDown(true);
    down->_taskId = downTask.id;
    down->_record = &downTask;
    down->_rid = up->_rid;
    down->_type = FileTransfer::OwnDisk;
    down->_version = up->_version;
    down->_fileSize = size;
    down->_localPath = QDir(syncDir).filePath(QStringLiteral(".vek/cache/") + downTask.id);
    const FileTransferSP download(down);
    BenchSupport::settleDisk();
    clock.restart();
    const bool clientDown = runTransfer(download);
    const qint64 clientDownMs = clock.elapsed();

    if (!curlUp || !curlDown || !clientDown) {
        std::fprintf(stderr, "a transfer failed: curl up %d, curl down %d, client down %d\n", curlUp, curlDown,
                     clientDown);
        return false;
    }
    printRow("upload", size, clientUpMs, curlUpMs);
    printRow("download", size, clientDownMs, curlDownMs);
    return true;
}

// One file up and down through the devserver on loopback with the transfer engine (task
// transfers, the block size and concurrency of the client). Up, the reference is the
// protocol reference client (bench/support) uploading a file of the same size: the whole
// file's MD5 as the client computes it, the question, the blocks two at a time and the
// completion. Down, it is curl fetching the same blocks two at a time, each into a file of
// its own, twice, around two downloads by the client; and, keeping the client's promise that
// a download's bytes are on the disk before it is done, the same curl runs followed by the
// flush of what they wrote. Prints MB/s of each and the ratios next to their goals. The devserver keeps its files in memory here (bench_transfer), so that neither
// side's upload waits on the other's writes.

#include "BenchCases.h"

#include "AppSettings.h"
#include "BenchSupport.h"
#include "DevServerProcess.h"
#include "EventLoopWait.h"
#include "FileTransferTaskDown.h"
#include "FileTransferTaskUp.h"
#include "ProtocolClient.h"
#include "TransferTestKit.h"
#include "UserDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const qint64 kBlock = 2097152;
// The share of the reference's MB/s each direction is to reach.
const double kUploadGoal = 0.95;
const double kDownloadGoal = 0.9;
// Next to curl whose blocks are then flushed, as a download of the client is.
const double kFlushedDownloadGoal = 1.2;

bool runTransfer(const FileTransferSP &transfer)
{
    TransferOutcome outcome(transfer);
    EventLoopWait wait;
    wait.wakeOn(&outcome, &TransferOutcome::finished);
    transfer->execute();
    return wait.until([&outcome] { return outcome.ended(); }, 30 * 60 * 1000) && outcome.done == 1;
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

// The blocks curl wrote, put on the disk as one fdatasync of a file holding them would: the
// write-back of every block started first, then each waited for. Flushed one after the
// other, each would wait for its own write-back alone.
bool flushBlocks(const QString &folder, qint64 size)
{
    QList<int> files;
    bool flushed = true;
    for (qint64 n = 0; n * kBlock < size; ++n) {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/down-%1").arg(n));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        flushed = flushed && fd >= 0;
        if (fd >= 0) {
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            files.append(fd);
        }
    }
    for (const int fd : qAsConst(files)) {
        flushed = ::fdatasync(fd) == 0 && flushed;
        ::close(fd);
    }
    return flushed;
}

double megabytesPerSecond(qint64 bytes, qint64 ms)
{
    return BenchSupport::perSecond(double(bytes) / 1e6, ms);
}

} // namespace

bool runFileCase(DevServerProcess &server, const QString &workDir, const QString &syncDir, qint64 mebibytes)
{
    const qint64 size = mebibytes * 1024 * 1024;
    const QDir work(workDir);
    // Two contents of the same size: the server completes a content it holds at once.
    const QString referenceSource = work.filePath(QStringLiteral("reference.bin"));
    const QString clientSource = work.filePath(QStringLiteral("client.bin"));
    const QString referenceMd5 = TransferFiles::write(referenceSource, size, 1);
    TransferFiles::write(clientSource, size, 2);
    std::printf("file: %lld MiB, block %lld bytes, Transfer/Max %d\n", mebibytes, kBlock, gAppMaxTransferCount());

    // The reference up.
    BenchSupport::settleDisk();
    ProtocolClient reference(BenchSupport::protocolAccount(server));
    RemoteFile referenceFile;
    QElapsedTimer clock;
    clock.start();
    const bool referenceUp =
        reference.upload(referenceSource, QString(), &referenceFile) && referenceFile.md5 == referenceMd5;
    const qint64 referenceUpMs = clock.elapsed();
    if (!referenceUp)
        std::fprintf(stderr, "reference upload: %s\n", qPrintable(reference.errorString()));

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

    if (!clientUp) {
        std::fprintf(stderr, "the client's upload failed; nothing to download\n");
        return false;
    }
    // Down in the order curl, client, client, curl: on a disk whose writes the host caches,
    // each write runs slower the more was written before it, and both sides get an early
    // and a late turn.
    const QString curlFolder = work.filePath(QStringLiteral("curl"));
    bool curlDown = true;
    qint64 curlFlushMs = 0;
    const auto curlDownload = [&] {
        QDir(curlFolder).removeRecursively();
        QDir().mkpath(curlFolder);
        QString downloadConfig;
        curlDown = curlDown && prepareCurlDownload(server, up->_rid, size, curlFolder, &downloadConfig);
        BenchSupport::settleDisk();
        QElapsedTimer timer;
        timer.start();
        curlDown = curlDown && BenchSupport::runCurl(downloadConfig, 2);
        const qint64 ms = timer.elapsed();
        curlDown = curlDown && flushBlocks(curlFolder, size);
        curlFlushMs += timer.elapsed() - ms;
        return ms;
    };
    bool clientDown = true;
    int clientRuns = 0;
    const auto clientDownload = [&] {
        const QString arrived = work.filePath(QStringLiteral("arrived-%1.bin").arg(++clientRuns));
        FileTransferTask downTask = TransferFiles::ownDiskDownloadRow({up->_rid, up->_version}, size, arrived);
        database.insertTransferTask(downTask);
        const QString stagingPath = QDir(syncDir).filePath(QStringLiteral(".vek/cache/") + downTask.id);
        const FileTransferSP download(TransferFiles::newRowDownload(downTask, stagingPath));
        BenchSupport::settleDisk();
        QElapsedTimer timer;
        timer.start();
        clientDown = runTransfer(download) && clientDown;
        const qint64 ms = timer.elapsed();
        QFile::remove(stagingPath);
        QFile::remove(arrived);
        return ms;
    };
    const qint64 curlDownMs = curlDownload();
    const qint64 clientDownMs = clientDownload();
    const qint64 clientDownAgainMs = clientDownload();
    const qint64 curlDownAgainMs = curlDownload();

    if (!referenceUp || !curlDown || !clientDown) {
        std::fprintf(stderr, "a transfer failed: reference up %d, curl down %d, client down %d\n", referenceUp,
                     curlDown, clientDown);
        return false;
    }
    BenchSupport::printRatio("upload", "MB/s", megabytesPerSecond(size, clientUpMs), "protocol reference",
                             megabytesPerSecond(size, referenceUpMs), kUploadGoal);
    BenchSupport::printRatio("download", "MB/s", megabytesPerSecond(2 * size, clientDownMs + clientDownAgainMs),
                             "curl, same blocks", megabytesPerSecond(2 * size, curlDownMs + curlDownAgainMs),
                             kDownloadGoal);
    BenchSupport::printRatio("download", "MB/s", megabytesPerSecond(2 * size, clientDownMs + clientDownAgainMs),
                             "curl, then flushed", megabytesPerSecond(2 * size, curlDownMs + curlDownAgainMs + curlFlushMs),
                             kFlushedDownloadGoal);
    std::printf("  downloads in turn: curl %.1f, client %.1f, client %.1f, curl %.1f MB/s; curl's flushes %.2f s\n",
                megabytesPerSecond(size, curlDownMs), megabytesPerSecond(size, clientDownMs),
                megabytesPerSecond(size, clientDownAgainMs), megabytesPerSecond(size, curlDownAgainMs),
                double(curlFlushMs) / 1000.0);
    return true;
}

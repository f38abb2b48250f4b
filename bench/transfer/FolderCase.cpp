// A folder of small files through the user's transfer queue: up as one folder upload
// (the folder tree in one request, a checksum per file, then one queued upload per file),
// down as one queued download per file. The reference, in the same run against the same
// server, is curl fetching the same files one by one over one connection. Prints files per
// second of each, the ratios, and how long the folder upload took before its first block.

#include "BenchCases.h"

#include "AppSettings.h"
#include "BenchSupport.h"
#include "DevServerProcess.h"
#include "DirTransferUp.h"
#include "FakeSessionServices.h"
#include "FileTransferTaskQueue.h"
#include "QueueFolderRoundTrip.h"
#include "TransferTestKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const int kFilesPerFolder = 100;
const qint64 kSmallest = 4 * 1024;
const qint64 kLargest = 1024 * 1024;

using BenchFile = QueueFolderRoundTrip::File;

// Sizes spread evenly on a log scale between 4 KiB and 1 MiB (many small files, the large
// ones carrying most bytes), the same mix in every run.
QList<BenchFile> plannedFiles(int count)
{
    QRandomGenerator random(2000);
    QList<BenchFile> files;
    const double low = std::log2(double(kSmallest));
    const double high = std::log2(double(kLargest));
    for (int i = 0; i < count; ++i) {
        BenchFile file;
        const QLatin1Char zero('0');
        file.path = QStringLiteral("d%1/f%2.bin").arg(i / kFilesPerFolder, 2, 10, zero).arg(i, 4, 10, zero);
        file.size = qBound(kSmallest, qint64(std::pow(2.0, low + (high - low) * random.generateDouble())), kLargest);
        files.append(file);
    }
    return files;
}

// The queue is the session's while the case runs.
class SessionQueue
{
public:
    SessionQueue(FakeSessionServices &session, FileTransferTaskQueue *queue)
        : _session(session)
    {
        _session.setTransferTaskQueue(queue);
    }
    ~SessionQueue() { _session.setTransferTaskQueue(nullptr); }
    SessionQueue(const SessionQueue &) = delete;
    SessionQueue &operator=(const SessionQueue &) = delete;

private:
    FakeSessionServices &_session;
};

QString syncDiskId(DevServerProcess &server)
{
    const QVariantList users =
        server.signedJson("GET", QStringLiteral("/pda/userinfo"), {}, BenchSupport::user(), BenchSupport::password(),
                          BenchSupport::company())
            .value(QStringLiteral("users"))
            .toList();
    return users.isEmpty() ? QString() : users.first().toMap().value(QStringLiteral("sync_disk_id")).toString();
}

void printRow(const char *what, int files, qint64 clientMs, qint64 curlMs)
{
    const double client = BenchSupport::perSecond(files, clientMs);
    const double reference = BenchSupport::perSecond(files, curlMs);
    std::printf("%-12s client %8.1f files/s   curl one by one %8.1f files/s   ratio %.2f\n", what, client, reference,
                reference > 0 ? client / reference : 0.0);
}

} // namespace

bool runFolderCase(DevServerProcess &server, FakeSessionServices &session, const QString &workDir, int count)
{
    const QDir work(workDir);
    const QString root = work.filePath(QStringLiteral("folder"));
    QList<BenchFile> files = plannedFiles(count);
    qint64 total = 0;
    for (int i = 0; i < files.size(); ++i) {
        BenchFile &file = files[i];
        const QString path = root + QLatin1Char('/') + file.path;
        QDir().mkpath(QFileInfo(path).path());
        file.md5 = TransferFiles::write(path, file.size, quint32(100000 + i));
        total += file.size;
    }
    std::printf("folder: %d files of %lld KiB to %lld KiB, %.1f MiB in all, Transfer/Max %d\n", count,
                kSmallest / 1024, kLargest / 1024, double(total) / 1048576.0, gAppMaxTransferCount());

    FileTransferTaskQueue queue(true);
    const SessionQueue signedIn(session, &queue);
    // Up.
    QueueFolderRoundTrip::Times times;
    BenchSupport::settleDisk();
    if (!QueueFolderRoundTrip::upload(queue, root, syncDiskId(server), files, times))
        return false;

    // curl down, one file after another over one connection.
    const QString curlFolder = work.filePath(QStringLiteral("folder-curl"));
    QDir().mkpath(curlFolder);
    QFile config(work.filePath(QStringLiteral("folder-down.curl")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    {
        QTextStream out(&config);
        for (int i = 0; i < files.size(); ++i) {
            const QString url = BenchSupport::downloadUrl(server, files.at(i).rid) + QStringLiteral("&block_num=0");
            out << "next\n" << "url = \"" << url << "\"\n" << BenchSupport::signedHeaders(url)
                << QStringLiteral("header = \"Range: bytes=0-%1\"\n").arg(files.at(i).size - 1)
                << "output = \"" << curlFolder << "/" << i << "\"\n";
        }
    }
    config.close();
    BenchSupport::settleDisk();
    QElapsedTimer clock;
    clock.start();
    const bool curlDown = BenchSupport::runCurl(config.fileName(), 1);
    const qint64 curlMs = clock.elapsed();

    // The client down: one queued download per file.
    const QString downRoot = work.filePath(QStringLiteral("folder-down"));
    BenchSupport::settleDisk();
    const bool downOk = QueueFolderRoundTrip::download(queue, downRoot, files, times);

    // Not timed: curl's copies are the files sent.
    int wrong = 0;
    for (int i = 0; i < files.size(); ++i)
        wrong += TransferFiles::md5Of(curlFolder + QLatin1Char('/') + QString::number(i)) == files.at(i).md5 ? 0 : 1;
    if (!downOk || !curlDown || wrong > 0) {
        std::fprintf(stderr, "folder download: curl %s, %d of %d curl copies wrong or missing\n", curlDown ? "ok" : "failed",
                     wrong, count);
        return false;
    }
    printRow("folder up", count, times.upMs, curlMs);
    printRow("folder down", count, times.downMs, curlMs);
    std::printf("folder up: %.1f s of checksums before the queue took the files, %.1f s of transfers\n",
                double(times.handOverMs) / 1000.0, double(times.upMs - times.handOverMs) / 1000.0);
    return true;
}

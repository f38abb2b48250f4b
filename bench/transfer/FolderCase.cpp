// A folder of small files through the user's transfer queue: up as one folder upload
// (the folder tree in one request, a checksum per file, then one queued upload per file),
// down as one queued download per file. The reference, in the same run against the same
// server, is the protocol reference client (bench/support) with the client's requests per
// file in the client's order, as many at once as the queue runs, keep-alive connections,
// reading and writing files in the same work folder: up with files of the same sizes and
// other contents (the server would take a content it holds at once), down with the very
// files the client uploaded. Prints files per second of each, the ratios next to their goal,
// and how long the folder upload took before its last file was queued.

#include "BenchCases.h"

#include "AppSettings.h"
#include "BenchSupport.h"
#include "DevServerProcess.h"
#include "DirTransferUp.h"
#include "FakeSessionServices.h"
#include "FileTransferTaskQueue.h"
#include "ProtocolReference.h"
#include "QueueFolderRoundTrip.h"
#include "ServerFolderModifier.h"
#include "TransferTestKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const int kFilesPerFolder = 100;
const qint64 kSmallest = 4 * 1024;
const qint64 kLargest = 1024 * 1024;
// The share of the reference's files per second each direction must reach: down with every
// file and folder flushed to the disk, which the reference does not do.
const double kUpGoal = 0.9;
const double kDownGoal = 1.0;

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

// The same sizes with other contents under root, each file's path as it is in files.
QList<ProtocolReference::Upload> referenceUploads(const QString &root, const QString &serverFolderId,
                                                  const QList<BenchFile> &files)
{
    QList<ProtocolReference::Upload> uploads;
    for (int i = 0; i < files.size(); ++i) {
        ProtocolReference::Upload upload;
        upload.localPath = root + QLatin1Char('/') + files.at(i).path;
        upload.folderId = serverFolderId;
        QDir().mkpath(QFileInfo(upload.localPath).path());
        TransferFiles::write(upload.localPath, files.at(i).size, quint32(500000 + i));
        uploads.append(upload);
    }
    return uploads;
}

double filesPerSecond(int files, qint64 ms)
{
    return BenchSupport::perSecond(files, ms);
}

bool reportFailure(const char *what, const ProtocolReference::Outcome &outcome)
{
    if (!outcome.ok)
        std::fprintf(stderr, "%s: %s\n", what, qPrintable(outcome.error));
    return !outcome.ok;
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

    // The reference's files go, by name, into a server folder of their own.
    const QString referenceRoot = work.filePath(QStringLiteral("folder-reference"));
    const ProtocolAccount account = BenchSupport::protocolAccount(server);
    ServerFolderModifier disk(server, account.uid);
    const QString referenceFolderId =
        disk.createFolder(QStringLiteral("reference")) ? disk.remoteId(QStringLiteral("reference")) : QString();
    QList<ProtocolReference::Upload> references = referenceUploads(referenceRoot, referenceFolderId, files);
    const int parallel = gAppMaxTransferCount();

    FileTransferTaskQueue queue(true);
    const SessionQueue signedIn(session, &queue);
    // Up: the client, then the reference.
    QueueFolderRoundTrip::Times times;
    BenchSupport::settleDisk();
    if (!QueueFolderRoundTrip::upload(queue, root, syncDiskId(server), files, times))
        return false;
    BenchSupport::settleDisk();
    const ProtocolReference::Outcome referenceUp = ProtocolReference::uploadAll(account, references, parallel);
    if (reportFailure("reference upload", referenceUp))
        return false;

    // Down: the reference, then the client, both of the files the client uploaded.
    QList<ProtocolReference::Download> downloads;
    const QString referenceDownRoot = work.filePath(QStringLiteral("folder-reference-down"));
    for (const BenchFile &file : qAsConst(files)) {
        ProtocolReference::Download download;
        download.file.rid = file.rid;
        download.file.size = file.size;
        download.file.md5 = file.md5;
        download.localPath = referenceDownRoot + QLatin1Char('/') + file.path;
        QDir().mkpath(QFileInfo(download.localPath).path());
        downloads.append(download);
    }
    BenchSupport::settleDisk();
    const ProtocolReference::Outcome referenceDown = ProtocolReference::downloadAll(account, downloads, parallel);
    const QString downRoot = work.filePath(QStringLiteral("folder-down"));
    BenchSupport::settleDisk();
    const bool downOk = QueueFolderRoundTrip::download(queue, downRoot, files, times);

    // Not timed: the reference's copies are the files sent.
    int wrong = 0;
    for (const ProtocolReference::Download &download : qAsConst(downloads))
        wrong += TransferFiles::md5Of(download.localPath) == download.file.md5 ? 0 : 1;
    if (reportFailure("reference download", referenceDown) || !downOk || wrong > 0) {
        std::fprintf(stderr, "folder download: %d of %d reference copies wrong or missing\n", wrong, count);
        return false;
    }
    const char *reference = "protocol reference";
    std::printf("reference: %d clients, %lld requests up, %lld down\n", parallel, referenceUp.requests,
                referenceDown.requests);
    BenchSupport::printRatio("folder up", "files/s", filesPerSecond(count, times.upMs), reference,
                             filesPerSecond(count, referenceUp.ms), kUpGoal);
    BenchSupport::printRatio("folder down", "files/s", filesPerSecond(count, times.downMs), reference,
                             filesPerSecond(count, referenceDown.ms), kDownGoal);
    std::printf("folder up: %.1f s of checksums before the queue took the files, %.1f s of transfers\n",
                double(times.handOverMs) / 1000.0, double(times.upMs - times.handOverMs) / 1000.0);
    return true;
}

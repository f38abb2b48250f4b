// What one received block costs the download's own bookkeeping (which blocks it has, the
// resume state it stores) at the start and at the end of large downloads. The blocks come
// from an in-process source of zeros, so neither a server's disk nor the network's speed
// enters; the staging file stays sparse. The end of a download is reached as a resumed
// download is: from a stored resume state that lists every block but the last few. Prints
// milliseconds per block next to the cost of the same download's first block.
//
// A download checks that the rest of the file fits before it starts; where the staging
// folder has less room than the largest file, the staging files go to a tmpfs of that size
// (root only), in which the sparse files take only the blocks written.

#include "BenchCases.h"

#include "AppSettings.h"
#include "BlockSource.h"
#include "EventLoopWait.h"
#include "FileSystemInfo.h"
#include "FileTransferTaskDown.h"
#include "TmpfsMount.h"
#include "TransferTestKit.h"
#include "UserDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

const qint64 kBlock = FileTransferDown::BlockSize;
// Blocks timed at each end.
const int kTimedBlocks = 48;

struct Timing
{
    double firstBlockMs = 0;
    double perBlockMs = 0;
    bool ok = false;
};

QString receivedBefore(qint64 blocks)
{
    QStringList list;
    list.reserve(int(blocks));
    for (qint64 n = 0; n < blocks; ++n)
        list.append(QString::number(n));
    return list.join(QLatin1Char(','));
}

// Downloads (from the source) the blocks of a file of size that the stored resume state
// lacks; stops after timedBlocks + 1 blocks, or at the end of the file.
Timing timeBlocks(const QString &cacheDir, qint64 size, qint64 alreadyReceived)
{
    UserDatabase database;
    FileTransferTask row;
    row.type = FileTransferTask::Download;
    row.rid = QStringLiteral("bench");
    row.file_size = size;
    row.file_revision = 1;
    row.target = FileTransfer::OwnDisk;
    row.path = cacheDir + QStringLiteral("/arrived");
    row.block_list = receivedBefore(alreadyReceived);
    row.file_transferred = alreadyReceived * kBlock;
    database.insertTransferTask(row);

    FileTransferTaskDown *down = TransferFiles::newRowDownload(row, cacheDir + QLatin1Char('/') + row.id, false);
    const FileTransferSP transfer(down);
    TransferOutcome outcome(transfer);

    QElapsedTimer clock;
    QList<qint64> arrivals;
    QObject::connect(down, &FileTransfer::fullPackgeTransferred, [&] {
        arrivals.append(clock.nsecsElapsed());
        if (arrivals.size() > kTimedBlocks && !outcome.ended())
            transfer->stop();
    });
    // Ends with the download, or once the timed blocks have arrived (the download stopped).
    EventLoopWait wait;
    wait.wakeOn(&outcome, &TransferOutcome::finished);
    wait.wakeOn(down, &FileTransfer::fullPackgeTransferred);
    clock.start();
    transfer->execute();
    const bool ended = wait.until([&] { return outcome.ended() || arrivals.size() > kTimedBlocks; }, 60 * 60 * 1000);
    Timing timing;
    timing.ok = ended && outcome.failed == 0 && arrivals.size() > kTimedBlocks;
    if (timing.ok) {
        timing.firstBlockMs = double(arrivals.first()) / 1e6;
        timing.perBlockMs = double(arrivals.at(kTimedBlocks) - arrivals.first()) / 1e6 / kTimedBlocks;
    }
    QFile::remove(down->_localPath);
    database.removeTransferTask(row);
    return timing;
}

} // namespace

bool runBlockCostCase(const QString &syncDir, const QList<qint64> &gibibytes)
{
    const QString cacheDir = QDir(syncDir).filePath(QStringLiteral(".vek/cache"));
    const qint64 largest = *std::max_element(gibibytes.cbegin(), gibibytes.cend()) << 30;
    std::unique_ptr<TmpfsMount> sparseRoom;
    if (FileSystemInfo::bytesAvailable(cacheDir) < largest) {
        sparseRoom = std::make_unique<TmpfsMount>(cacheDir, largest + (qint64(1) << 30));
        if (sparseRoom->isMounted())
            std::printf("staging files on a tmpfs of %lld GiB (sparse: only the blocks written take memory)\n",
                        (largest >> 30) + 1);
        else
            std::printf("%s\n", qPrintable(sparseRoom->reason()));
    }
    std::printf("block bookkeeping: ms per received block of %lld bytes, %d blocks timed at each end\n", kBlock,
                kTimedBlocks);
    std::printf("%-8s %8s %14s %14s %14s %10s\n", "file", "blocks", "first block", "start/block", "end/block",
                "end/start");
    bool ok = true;
    for (const qint64 gib : gibibytes) {
        const qint64 size = gib << 30;
        const qint64 blocks = size / kBlock;
        if (blocks < 2 * (kTimedBlocks + 2)) {
            std::fprintf(stderr, "%lld GiB is too small a file\n", gib);
            ok = false;
            continue;
        }
        if (FileSystemInfo::bytesAvailable(cacheDir) < size) {
            std::printf("%-8s skipped: the staging folder has no room for the file\n",
                        qPrintable(QStringLiteral("%1 GiB").arg(gib)));
            continue;
        }
        BlockSource source(size);
        if (!source.listen()) {
            std::fprintf(stderr, "the block source cannot listen\n");
            return false;
        }
        gAppSetServerHost(source.host());
        const Timing start = timeBlocks(cacheDir, size, 0);
        // Every block but the last kTimedBlocks + 2 is in: the last one ends the download.
        const Timing end = timeBlocks(cacheDir, size, blocks - kTimedBlocks - 2);
        if (!start.ok || !end.ok) {
            std::fprintf(stderr, "%lld GiB: a download failed\n", gib);
            ok = false;
            continue;
        }
        std::printf("%-8s %8lld %11.2f ms %11.2f ms %11.2f ms %10.2f\n", qPrintable(QStringLiteral("%1 GiB").arg(gib)),
                    blocks, start.firstBlockMs, start.perBlockMs, end.perBlockMs,
                    start.perBlockMs > 0 ? end.perBlockMs / start.perBlockMs : 0.0);
        std::fflush(stdout);
    }
    return ok;
}

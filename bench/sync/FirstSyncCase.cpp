// First sync through a devserver on loopback, with the real sync engine of two clients of
// one account in this process, one after the other (the first client's engine is gone
// before the second one starts):
//   up:   client A's sync folder holds the files; one whole cycle (filter list, walk with
//         checksums, the run's change set, one upload per file) puts them on the server;
//   down: client B, a new sync folder of the same account, makes its first cycle (the
//         server's changes applied, one download per file).
// Two references, measured in the same run against the same server with files of the same
// sizes (other contents, other accounts):
//   the protocol reference: bare protocol clients (bench/support) moving the files with the
//     client's requests per file, as many at once as the client runs transfers, keep-alive,
//     run before the clients and again after them (the server slows as its tables grow; the
//     ratios take the mean of the two); the goal is at least 0.9 x its rate, up and down;
//   the transfer queue (small files only): the user's queue uploading the same tree as a
//     folder upload (checksums, then one queued upload per file) and downloading it with one
//     queued download per file, also before the clients and again after them (writes to this
//     machine's disk run slower the more was written just before); the goal of the download
//     is at least 0.9 x the mean of its two rates.
// The files are small (1 KiB to 64 KiB) unless the case is given other sizes: with 1 KiB to
// 1 MiB (150 KiB each on average, 1.5 GB for 10,000 files) the same steps show how the
// client does with files of real sizes, where a file's bytes, not its requests, take the time.
// Peak memory is the process's VmHWM over each phase (reset before it); the goal is a growth
// of at most 30 MiB per 100,000 files. Where the time goes: the sync's reports (when each
// state began) and the block transfers in flight (sampled). At the end, outside the timing,
// both sync folders and the server must list the same items with the same contents.

#include "FirstSyncCase.h"

#include "AppSettings.h"
#include "DevServerProcess.h"
#include "DirTransferUp.h"
#include "EngineCycle.h"
#include "FileTransferTaskQueue.h"
#include "HTTPRequestQueue.h"
#include "PlannedFiles.h"
#include "MemoryFigures.h"
#include "ProcessMemory.h"
#include "ProtocolTreeReference.h"
#include "QueueFolderRoundTrip.h"
#include "ServerFolderModifier.h"
#include "SyncAccount.h"
#include "SyncFolderFixture.h"
#include "SyncRunDriver.h"
#include "TransferIdleProbe.h"
#include "TransferTestKit.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace {

constexpr int kFilesPerFolder = 100;
constexpr int kFoldersPerGroup = 10;
constexpr int kWaitMs = 60 * 60 * 1000;
constexpr double kGoalRatio = 0.9;
constexpr double kGoalGrowthMiBPer100k = 30.0;
// The client's CPU time per file at the larger size over that at the smaller.
constexpr double kGoalCpuPerFileRatio = 1.2;
// The resident size is sampled to tell when its peak came. The heap in use is read only as each
// state begins: a reading walks the allocator's free lists under its lock, on the GUI thread
// the client runs on, and takes tens of milliseconds once a phase of 100,000 files has
// fragmented the heap (read every 20 ms, it took most of the GUI thread's time, and the
// client was measured at a third of its rate).
constexpr int kResidentSampleMs = 20;

using PlannedFile = PlannedFiles::File;

// Tree paths "g0/f3/file 345.bin": folders of 100 files, ten folders to a group folder.
QList<PlannedFile> plannedFiles(int count, PlannedFiles::SizeRange sizes)
{
    return PlannedFiles::plan(
        count,
        [](int i) {
            const int folder = i / kFilesPerFolder;
            return QStringLiteral("g%1/f%2/file %3.bin").arg(folder / kFoldersPerGroup).arg(folder).arg(i);
        },
        sizes);
}

int folderCount(int files)
{
    const int folders = (files + kFilesPerFolder - 1) / kFilesPerFolder;
    return folders + (folders + kFoldersPerGroup - 1) / kFoldersPerGroup;
}

bool writeFiles(const QString &root, QList<PlannedFile> &files, quint32 seedBase)
{
    return PlannedFiles::write(root, files, seedBase);
}

double perSecond(int files, qint64 ms)
{
    return ms > 0 ? files / (double(ms) / 1000.0) : 0.0;
}

// CPU time of the calling thread (the GUI thread here), and of the whole process, in ms.
qint64 cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Megabytes (10^6) a second, as transfer rates are usually given.
double megabytesPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? double(bytes) / 1e6 / (double(ms) / 1000.0) : 0.0;
}

double mebibytes(qint64 kilobytes)
{
    return double(kilobytes) / 1024.0;
}

// A state the sync reported, when it began and the memory in use then.
struct TimedReport
{
    qint64 ms;
    SyncEngine::State state;
    qint64 rssKb;
    qint64 heapBytes;
};

// One client's first cycle, timed, with what shows where its time went.
struct SyncPhase
{
    bool ok = false;
    qint64 ms = 0;
    qint64 rssBeforeKb = 0;
    qint64 peakKb = 0;
    qint64 heapBeforeBytes = 0;
    qint64 residentPeakKb = 0;
    qint64 residentPeakMs = 0;
    // The heap in use once the client's engine is gone (set by the caller).
    qint64 heapWithoutEngineBytes = 0;
    QList<TimedReport> reports;
    qint64 firstTransferMs = -1;
    qint64 lastTransferMs = -1;
    qint64 idleMs = 0;
    int longPauses = 0;
    qint64 longPauseMs = 0;
    qint64 guiCpuMs = 0;
    qint64 processCpuMs = 0;
};

SyncPhase runSyncPhase(SyncRunDriver &driver)
{
    SyncPhase phase;
    QElapsedTimer clock;
    const QMetaObject::Connection reports = QObject::connect(&driver.engine(), &SyncEngine::syncProgressChanged,
                     [&phase, &clock](SyncEngine::State state, const QString &) {
                         if (phase.reports.isEmpty() || phase.reports.last().state != state)
                             phase.reports.append({clock.elapsed(), state, MemoryFigures::statusKilobytes("VmRSS:"),
                                                   MemoryFigures::heapInUseBytes()});
                     });
    TransferIdleProbe probe;
    // When the resident size peaked: what the phase was doing then holds the memory.
    QTimer residentProbe;
    QObject::connect(&residentProbe, &QTimer::timeout, [&phase, &clock] {
        const qint64 resident = MemoryFigures::statusKilobytes("VmRSS:");
        if (resident > phase.residentPeakKb) {
            phase.residentPeakKb = resident;
            phase.residentPeakMs = clock.elapsed();
        }
    });
    // Each phase starts on a heap that gave its free pages back: the growth is then what the
    // phase itself needs, not what is left over from the references or the phase before.
    ProcessMemory::releaseFreeMemory();
    MemoryFigures::resetPeak();
    phase.rssBeforeKb = MemoryFigures::statusKilobytes("VmRSS:");
    phase.heapBeforeBytes = MemoryFigures::heapInUseBytes();
    const qint64 guiCpuBefore = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    const qint64 processCpuBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    phase.residentPeakKb = phase.rssBeforeKb;
    clock.start();
    probe.start();
    residentProbe.start(kResidentSampleMs);
    phase.ok = EngineCycle::syncOnce(driver, kWaitMs);
    residentProbe.stop();
    phase.ms = clock.elapsed();
    phase.guiCpuMs = cpuMs(CLOCK_THREAD_CPUTIME_ID) - guiCpuBefore;
    phase.processCpuMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processCpuBefore;
    probe.stop();
    QObject::disconnect(reports);
    phase.peakKb = MemoryFigures::statusKilobytes("VmHWM:");
    phase.firstTransferMs = probe.firstBusyMs();
    phase.lastTransferMs = probe.lastBusyMs();
    phase.idleMs = probe.idleMs();
    phase.longPauses = probe.longPauses();
    phase.longPauseMs = probe.longPauseMs();
    return phase;
}

double ratio(double rate, double reference)
{
    return reference > 0 ? rate / reference : 0.0;
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

// One goal's line: the client's rate, the reference's, their ratio and whether it is met.
void printRatio(double rate, const char *reference, double referenceRate)
{
    const double r = ratio(rate, referenceRate);
    std::printf("      %-34s %8.1f files/s   ratio %.2f  (goal >= %.1f: %s)\n", reference, referenceRate, r, kGoalRatio,
                verdict(r >= kGoalRatio));
}

void printSyncPhase(const char *what, int files, qint64 bytes, const SyncPhase &phase)
{
    std::printf("  %-24s %8.1f files/s  %7.1f s  %7.1f MB/s\n", what, perSecond(files, phase.ms), phase.ms / 1000.0,
                megabytesPerSecond(bytes, phase.ms));
    std::printf("      states:");
    for (const TimedReport &report : phase.reports)
        std::printf("  %.1f s %s", report.ms / 1000.0, QMetaEnum::fromType<SyncEngine::State>().valueToKey(report.state));
    std::printf("\n");
    // Where the memory grows: the resident size and the heap in use as each state began.
    std::printf("      memory as each began (RSS, heap in use; MiB over the start):");
    for (const TimedReport &report : phase.reports)
        std::printf("  %+.1f %+.1f", mebibytes(report.rssKb - phase.rssBeforeKb),
                    double(report.heapBytes - phase.heapBeforeBytes) / 1048576.0);
    std::printf(";  RSS at its peak (sampled) %+.1f at %.1f s; heap in use once the engine went %+.1f\n",
                mebibytes(phase.residentPeakKb - phase.rssBeforeKb), phase.residentPeakMs / 1000.0,
                double(phase.heapWithoutEngineBytes - phase.heapBeforeBytes) / 1048576.0);
    if (phase.firstTransferMs < 0) {
        std::printf("      no block transfer was seen\n");
    } else {
        const qint64 span = phase.lastTransferMs - phase.firstTransferMs;
        std::printf("      before the first block transfer %.1f s; transfers %.1f s (none in flight %.1f s, of it %d "
                    "pauses >= 90 ms: %.1f s); after the last %.1f s\n",
                    phase.firstTransferMs / 1000.0, span / 1000.0, phase.idleMs / 1000.0, phase.longPauses,
                    phase.longPauseMs / 1000.0, (phase.ms - phase.lastTransferMs) / 1000.0);
    }
    // The GUI thread runs the syncer, the run's steps and every request's answer: its busy
    // share says how much room the transfers have.
    std::printf("      CPU: GUI thread %.2f s (%.0f %% of the phase, %.0f us per file), whole client %.2f s\n",
                phase.guiCpuMs / 1000.0, phase.ms > 0 ? 100.0 * phase.guiCpuMs / phase.ms : 0.0,
                files > 0 ? 1000.0 * phase.guiCpuMs / files : 0.0, phase.processCpuMs / 1000.0);
    const double growth = mebibytes(phase.peakKb - phase.rssBeforeKb);
    const double per100k = files > 0 ? growth * 100000.0 / files : 0.0;
    std::printf("      peak RSS %.1f MiB, %.1f MiB over the %.1f MiB before: %.1f MiB per 100,000 files (goal <= %.0f: %s)\n",
                mebibytes(phase.peakKb), growth, mebibytes(phase.rssBeforeKb), per100k, kGoalGrowthMiBPer100k,
                verdict(per100k <= kGoalGrowthMiBPer100k));
}

// The user's transfer queue moving the same number of files of the same sizes.
struct QueueCeiling
{
    bool ok = false;
    qint64 upMs = 0;
    qint64 handOverMs = 0;
    qint64 downMs = 0;
};

QueueCeiling runQueueCeiling(SyncFolderFixture &client, const SyncAccount &account, const QString &workDir,
                             QList<PlannedFile> files, const QString &name, quint32 seedBase)
{
    QueueCeiling ceiling;
    const QString root = workDir + QLatin1Char('/') + name + QStringLiteral("-up");
    if (!writeFiles(root, files, seedBase))
        return ceiling;
    client.activate();
    FileTransferTaskQueue queue(true);
    client.session().setTransferTaskQueue(&queue);
    QueueFolderRoundTrip::Times times;
    ceiling.ok = QueueFolderRoundTrip::upload(queue, root, account.syncDiskId, files, times)
        && QueueFolderRoundTrip::download(queue, workDir + QLatin1Char('/') + name + QStringLiteral("-down"), files,
                                          times);
    client.session().setTransferTaskQueue(nullptr);
    ceiling.upMs = times.upMs;
    ceiling.handOverMs = times.handOverMs;
    ceiling.downMs = times.downMs;
    return ceiling;
}

// The first few lines a client's view has that the server's lacks, and the other way round.
void printDifferences(const QStringList &serverState, const QList<QPair<const char *, QStringList>> &clients)
{
    const auto missing = [](const QStringList &from, const QStringList &in) {
        QStringList lines;
        for (const QString &line : from) {
            if (!in.contains(line) && lines.size() < 5)
                lines << line;
        }
        return lines.join(QStringLiteral("; "));
    };
    for (const auto &client : clients) {
        std::printf("    %s only: %s\n", client.first, qPrintable(missing(client.second, serverState)));
        std::printf("    server only (not at %s): %s\n", client.first, qPrintable(missing(serverState, client.second)));
    }
}

struct Client
{
    std::unique_ptr<SyncFolderFixture> folder;
    std::unique_ptr<SyncRunDriver> driver;
};

Client newClient(const SyncAccount &account)
{
    Client client;
    client.folder = std::make_unique<SyncFolderFixture>();
    account.signIn(*client.folder);
    client.driver = std::make_unique<SyncRunDriver>(*client.folder);
    client.driver->keepOnlyLatestSyncingReport();
    return client;
}

bool runCase(DevServerProcess &server, int count, const FirstSyncMix &mix, FirstSyncGrowth *growth)
{
    QList<PlannedFile> files = plannedFiles(count, mix.sizes);
    const int folders = folderCount(count);
    const int parallel = gAppMaxTransferCount();
    const qint64 bytes = PlannedFiles::totalBytes(files);
    std::printf("first sync: %d files of %lld KiB to %lld KiB in %d folders, %.1f MiB in all, Transfer/Max %d\n", count,
                mix.sizes.smallest / 1024, mix.sizes.largest / 1024, folders, double(bytes) / 1048576.0, parallel);
    std::printf("  both clients run in this process, one after the other; peak RSS is this process's over each phase\n");

    const SyncAccount account = SyncAccount::create(server);
    const SyncAccount queueAccount = SyncAccount::create(server);
    const SyncAccount queueAfterAccount = SyncAccount::create(server);
    const SyncAccount referenceAccount = SyncAccount::create(server);
    const SyncAccount referenceAfterAccount = SyncAccount::create(server);
    if (account.syncDiskId.isEmpty() || queueAccount.syncDiskId.isEmpty() || queueAfterAccount.syncDiskId.isEmpty()
        || referenceAccount.syncDiskId.isEmpty()
        || referenceAfterAccount.syncDiskId.isEmpty()) {
        std::fprintf(stderr, "the devserver made no account\n");
        return false;
    }

    // The references first: the same number of files through the user's transfer queue (small
    // files only) and through the protocol reference clients. Their files also move the
    // devserver's file ids far past its folder ids, which come from a sequence of their own:
    // the sync snapshot takes a server id for one item only.
    QTemporaryDir work;
    QueueCeiling queue;
    qint64 queuePeakKb = 0;
    if (mix.withQueue) {
        SyncFolderFixture queueClient;
        queueAccount.signIn(queueClient);
        MemoryFigures::resetPeak();
        queue = runQueueCeiling(queueClient, queueAccount, work.path(), files, QStringLiteral("queue"), 250000);
        queuePeakKb = MemoryFigures::statusKilobytes("VmHWM:");
        if (!queue.ok)
            return false;
    }
    // The protocol reference runs before the clients and again after them, each time with an
    // account and files of its own: the server's tables grow with every phase, so its answers
    // get slower, and the mean of the two is what the server was like while the clients ran.
    // Its folders are removed once it checked them: with files of real sizes they are gigabytes.
    const auto runReference = [&](const SyncAccount &referenceAccount, const char *name, quint32 seedBase) {
        QList<PlannedFile> referenceFiles = files;
        const QString root = work.path() + QLatin1Char('/') + QLatin1String(name);
        ProtocolTreeReference::Outcome outcome;
        if (!writeFiles(root + QStringLiteral("-up"), referenceFiles, seedBase)) {
            outcome.error = QStringLiteral("cannot write the reference's files");
            return outcome;
        }
        outcome = ProtocolTreeReference::run(server, referenceAccount, root + QStringLiteral("-up"), referenceFiles,
                                             root + QStringLiteral("-down"), parallel);
        QDir(root + QStringLiteral("-up")).removeRecursively();
        QDir(root + QStringLiteral("-down")).removeRecursively();
        return outcome;
    };
    const ProtocolTreeReference::Outcome reference = runReference(referenceAccount, "reference", 350000);
    if (!reference.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(reference.error));
        return false;
    }

    // Up: client A's whole first cycle.
    Client a = newClient(account);
    if (!writeFiles(a.folder->syncDir(), files, 150000)) {
        std::fprintf(stderr, "cannot write the sync folder\n");
        return false;
    }
    for (const PlannedFile &file : qAsConst(files))
        a.driver->settle(file.path);
    SyncPhase up = runSyncPhase(*a.driver);
    a.driver.reset();
    up.heapWithoutEngineBytes = MemoryFigures::heapInUseBytes();
    if (!up.ok) {
        std::fprintf(stderr, "client A's first sync did not finish\n");
        return false;
    }

    // Down: client B's first cycle on an empty sync folder.
    Client b = newClient(account);
    SyncPhase down = runSyncPhase(*b.driver);
    b.driver.reset();
    down.heapWithoutEngineBytes = MemoryFigures::heapInUseBytes();
    if (!down.ok) {
        std::fprintf(stderr, "client B's first sync did not finish\n");
        return false;
    }

    QueueCeiling queueAfter;
    if (mix.withQueue) {
        SyncFolderFixture queueAfterClient;
        queueAfterAccount.signIn(queueAfterClient);
        queueAfter = runQueueCeiling(queueAfterClient, queueAfterAccount, work.path(), files,
                                     QStringLiteral("queue-after"), 550000);
        if (!queueAfter.ok)
            return false;
    }
    const ProtocolTreeReference::Outcome referenceAfter = runReference(referenceAfterAccount, "reference-after", 450000);
    if (!referenceAfter.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(referenceAfter.error));
        return false;
    }
    const double referenceUp = (perSecond(count, reference.upMs) + perSecond(count, referenceAfter.upMs)) / 2.0;
    const double referenceDown = (perSecond(count, reference.downMs) + perSecond(count, referenceAfter.downMs)) / 2.0;
    const double queueUp = (perSecond(count, queue.upMs) + perSecond(count, queueAfter.upMs)) / 2.0;
    const double queueDown = (perSecond(count, queue.downMs) + perSecond(count, queueAfter.downMs)) / 2.0;
    if (growth) {
        growth->upMiB = mebibytes(up.peakKb - up.rssBeforeKb);
        growth->downMiB = mebibytes(down.peakKb - down.rssBeforeKb);
        growth->upCpuMs = up.processCpuMs;
        growth->downCpuMs = down.processCpuMs;
    }
    printSyncPhase("sync up (client A)", count, bytes, up);
    printRatio(perSecond(count, up.ms), "protocol reference up", referenceUp);
    if (mix.withQueue) {
        std::printf("      %-34s %8.1f files/s   ratio %.2f\n", "queue up (folder upload)", queueUp,
                    ratio(perSecond(count, up.ms), queueUp));
    }
    printSyncPhase("sync down (client B)", count, bytes, down);
    printRatio(perSecond(count, down.ms), "protocol reference down", referenceDown);
    if (mix.withQueue)
        printRatio(perSecond(count, down.ms), "queue down (a download per file)", queueDown);
    std::printf("  %-24s %8.1f files/s up  %7.1f s, %8.1f files/s down  %7.1f s  (%d clients, %.1f requests per file up)\n",
                "protocol reference", perSecond(count, reference.upMs), reference.upMs / 1000.0,
                perSecond(count, reference.downMs), reference.downMs / 1000.0, parallel, reference.requestsPerFile);
    std::printf("  %-24s %8.1f files/s up  %7.1f s, %8.1f files/s down  %7.1f s  (after the clients; the ratios take the "
                "mean of both)\n",
                "protocol reference", perSecond(count, referenceAfter.upMs), referenceAfter.upMs / 1000.0,
                perSecond(count, referenceAfter.downMs), referenceAfter.downMs / 1000.0);
    if (mix.withQueue) {
        std::printf("  %-24s %8.1f files/s up  %7.1f s (%.1f s of checksums before the queue took the files), %8.1f "
                    "files/s down  %7.1f s; peak RSS %.1f MiB\n",
                    "transfer queue", perSecond(count, queue.upMs), queue.upMs / 1000.0, queue.handOverMs / 1000.0,
                    perSecond(count, queue.downMs), queue.downMs / 1000.0, mebibytes(queuePeakKb));
        std::printf("  %-24s %8.1f files/s up  %7.1f s, %8.1f files/s down  %7.1f s  (after the clients; the ratios take "
                    "the mean of both)\n",
                    "transfer queue", perSecond(count, queueAfter.upMs), queueAfter.upMs / 1000.0,
                    perSecond(count, queueAfter.downMs), queueAfter.downMs / 1000.0);
    }

    // Outside the timing: both folders and the server hold the same items and contents.
    ServerFolderModifier remote(server, account.userId);
    const QStringList serverState = remote.remoteState();
    const QStringList stateA = a.folder->localState();
    const QStringList stateB = b.folder->localState();
    const int expected = count + folders;
    const bool agree = serverState.size() == expected && stateA == serverState && stateB == serverState;
    std::printf("  client A, client B and the server %s (%d, %d and %d items; %d expected)\n",
                agree ? "agree" : "DISAGREE", int(stateA.size()), int(stateB.size()), int(serverState.size()), expected);
    if (!agree)
        printDifferences(serverState, {{"client A", stateA}, {"client B", stateB}});
    return agree;
}

} // namespace

bool runFirstSyncCase(int files, const FirstSyncMix &mix, FirstSyncGrowth *growth)
{
    return EngineCycle::withDevServer(
        [files, &mix, growth](DevServerProcess &server) { return runCase(server, files, mix, growth); });
}

bool runFirstSyncGrowthCase(int fewerFiles, int moreFiles, const FirstSyncMix &mix)
{
    FirstSyncGrowth fewer;
    FirstSyncGrowth more;
    if (!runFirstSyncCase(fewerFiles, mix, &fewer) || !runFirstSyncCase(moreFiles, mix, &more))
        return false;
    const double added = moreFiles - fewerFiles;
    const auto print = [added, fewerFiles](const char *phase, double fewerMiB, double moreMiB) {
        const double perFile = (moreMiB - fewerMiB) / added;
        const double per100k = perFile * 100000.0;
        std::printf("  %-4s %+.1f MiB for %.0f more files: %.1f MiB per 100,000 files (goal <= %.0f: %s); "
                    "held however many files: %.1f MiB\n",
                    phase, moreMiB - fewerMiB, added, per100k, kGoalGrowthMiBPer100k,
                    verdict(per100k <= kGoalGrowthMiBPer100k), fewerMiB - perFile * fewerFiles);
    };
    std::printf("first sync at %d and at %d files: what grows with the files\n", fewerFiles, moreFiles);
    print("up", fewer.upMiB, more.upMiB);
    print("down", fewer.downMiB, more.downMiB);
    // The whole process's CPU time over each phase (the client's threads: engine, walk,
    // transfers, the outcome writer), per file.
    const auto printCpu = [fewerFiles, moreFiles](const char *phase, qint64 fewerMs, qint64 moreMs) {
        const double fewerUs = 1000.0 * fewerMs / fewerFiles;
        const double moreUs = 1000.0 * moreMs / moreFiles;
        const double cpuRatio = fewerUs > 0 ? moreUs / fewerUs : 0.0;
        std::printf("  %-4s CPU per file %.0f us at %d files, %.0f us at %d: ratio %.2f (goal <= %.1f: %s)\n", phase,
                    fewerUs, fewerFiles, moreUs, moreFiles, cpuRatio, kGoalCpuPerFileRatio,
                    verdict(cpuRatio > 0 && cpuRatio <= kGoalCpuPerFileRatio));
    };
    printCpu("up", fewer.upCpuMs, more.upCpuMs);
    printCpu("down", fewer.downCpuMs, more.downCpuMs);
    return true;
}

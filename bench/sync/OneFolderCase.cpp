// The files are of 1 KiB to 64 KiB (PlannedFiles), "inbox/file <n>.bin", written by a thread
// of their own as fast as the disk takes them, dated a minute back as a copy keeps its times
// (the engine takes them at once instead of waiting for them to settle). The engine's cycles
// are started as the local services hub would start them: a DirWatcher on the sync folder;
// after a change, a cycle starts unless one runs, and one that ends with changes seen during
// it is followed by the next at once. The goals: at least 0.9 x the protocol reference's
// rate, and the client's memory (this process's peak resident size during the case, over its
// resident size when the client was idle before) growing by at most 64 MB.

#include "OneFolderCase.h"

#include "AppSettings.h"
#include "DevServerProcess.h"
#include "DirWatcher.h"
#include "EngineCycle.h"
#include "EventLoopWait.h"
#include "HTTPRequestQueue.h"
#include "PlannedFiles.h"
#include "MemoryFigures.h"
#include "ProtocolTreeReference.h"
#include "ServerFolderModifier.h"
#include "SyncAccount.h"
#include "SyncFolderFixture.h"
#include "SyncRunDriver.h"
#include "TransferIdleProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <thread>

namespace {

constexpr int kWaitMs = 2 * 60 * 60 * 1000;
const QString kFolder = QStringLiteral("inbox");
constexpr double kGoalRatio = 0.9;
constexpr double kGoalGrowthMB = 64.0;

double perSecond(int files, qint64 ms)
{
    return ms > 0 ? files / (double(ms) / 1000.0) : 0.0;
}

// CPU time of the calling thread or of the whole process, in ms.
qint64 cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

double megabytes(qint64 kilobytes)
{
    return double(kilobytes) * 1024.0 / 1e6;
}

// Starts the engine's next cycle after local changes, as the local services hub does: at
// once when the engine is idle, else as soon as the running cycle ends.
class ChangeTrigger
{
public:
    ChangeTrigger(DirWatcher &watcher, SyncEngine &engine)
        : _engine(engine)
    {
        const auto changed = [this] {
            _changed = true;
            kick();
        };
        QObject::connect(&watcher, &DirWatcher::fsFileAddedEvent, &_context, changed);
        QObject::connect(&watcher, &DirWatcher::fsFileModifiedEvent, &_context, changed);
        QObject::connect(&engine, &SyncEngine::syncProgressChanged, &_context, [this] { kick(); });
    }
    int cycles() const { return _cycles; }

private:
    void kick()
    {
        const SyncEngine::State state = _engine.state();
        if (!_changed || state == SyncEngine::Analysing || state == SyncEngine::Syncing)
            return;
        _changed = false;
        ++_cycles;
        // No change handler records what the watcher saw: each cycle walks the whole folder.
        _engine.setFilterChanged(true);
        _engine.triggerTimeout();
    }

    SyncEngine &_engine;
    QObject _context;
    bool _changed = false;
    int _cycles = 0;
};

struct StateMemory
{
    SyncEngine::State state;
    qint64 ms;
    qint64 rssKb;
    // While syncing: the most files the run reported as left to upload.
    int uploads = 0;
};

// The resident size whenever the engine enters another state (not at every report: those
// come once per file).
class StateMemoryTrace
{
public:
    explicit StateMemoryTrace(SyncEngine &engine)
    {
        _clock.start();
        QObject::connect(&engine, &SyncEngine::syncProgressChanged, &_context, [this, &engine](SyncEngine::State state) {
            if (_states.isEmpty() || _states.constLast().state != state)
                _states.append({state, _clock.elapsed(), MemoryFigures::statusKilobytes("VmRSS:")});
            if (state == SyncEngine::Syncing)
                _states.last().uploads = qMax(_states.last().uploads, engine.uploadRemainCount());
        });
    }
    const QList<StateMemory> &states() const { return _states; }
    // Each cycle as "walk s / files handed to uploads / run s".
    QStringList cycles() const
    {
        QStringList cycles;
        for (int at = 0; at < _states.size(); ++at) {
            if (_states.at(at).state != SyncEngine::Analysing)
                continue;
            // The end of the run before may be reported after the next walk began.
            int run = at + 1;
            while (run < _states.size() && _states.at(run).state == SyncEngine::Finished)
                ++run;
            if (run >= _states.size() || _states.at(run).state != SyncEngine::Syncing)
                continue;
            const qint64 end = run + 1 < _states.size() ? _states.at(run + 1).ms : _states.at(run).ms;
            cycles << QStringLiteral("%1/%2/%3")
                          .arg((_states.at(run).ms - _states.at(at).ms) / 1000.0, 0, 'f', 1)
                          .arg(_states.at(run).uploads)
                          .arg((end - _states.at(run).ms) / 1000.0, 0, 'f', 1);
        }
        return cycles;
    }

private:
    QObject _context;
    QElapsedTimer _clock;
    QList<StateMemory> _states;
};

int filesOnServer(ServerFolderModifier &disk)
{
    int count = 0;
    const QString prefix = kFolder + QLatin1Char('/');
    for (const QVariant &value : disk.items()) {
        const QVariantMap item = value.toMap();
        count += !item.value(QStringLiteral("is_dir")).toBool() && item.value(QStringLiteral("path")).toString().startsWith(prefix);
    }
    return count;
}

bool runCase(DevServerProcess &server, int count)
{
    QList<PlannedFiles::File> files =
        PlannedFiles::plan(count, [](int i) -> QString { return kFolder + QStringLiteral("/file %1.bin").arg(i); });
    const int parallel = gAppMaxTransferCount();
    std::printf("one folder: %d new files of %lld KiB to %lld KiB, %.1f MiB in all, written while the client is signed "
                "in; Transfer/Max %d\n",
                count, PlannedFiles::Smallest / 1024, PlannedFiles::Largest / 1024,
                double(PlannedFiles::totalBytes(files)) / 1048576.0, parallel);
    const SyncAccount account = SyncAccount::create(server);
    const SyncAccount referenceAccount = SyncAccount::create(server);
    if (account.syncDiskId.isEmpty() || referenceAccount.syncDiskId.isEmpty()) {
        std::fprintf(stderr, "the devserver made no account\n");
        return false;
    }

    // The reference first, before the client exists: its memory is not the client's.
    QTemporaryDir work;
    QList<PlannedFiles::File> referenceFiles = files;
    const QString referenceRoot = work.path() + QStringLiteral("/reference");
    if (!PlannedFiles::write(referenceRoot, referenceFiles, 450000)) {
        std::fprintf(stderr, "cannot write the reference's files in %s\n", qPrintable(referenceRoot));
        return false;
    }
    const ProtocolTreeReference::Outcome reference =
        ProtocolTreeReference::run(server, referenceAccount, referenceRoot, referenceFiles, QString(), parallel);
    if (!reference.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(reference.error));
        return false;
    }
    QDir(referenceRoot).removeRecursively();

    // The client, signed in, its first sync done (the empty folder on the server), idle.
    SyncFolderFixture folder;
    account.signIn(folder);
    SyncRunDriver driver(folder);
    driver.keepOnlyLatestSyncingReport();
    if (!folder.local().createFolder(kFolder) || !EngineCycle::syncOnce(driver, kWaitMs)) {
        std::fprintf(stderr, "the client's first sync did not finish\n");
        return false;
    }
    DirWatcher watcher(folder.syncDir());
    EventLoopWait watching;
    watching.wakeOn(&watcher, &DirWatcher::watchStarted);
    bool started = false;
    QObject::connect(&watcher, &DirWatcher::watchStarted, &watcher, [&started] { started = true; }, Qt::DirectConnection);
    watcher.start();
    if (!watching.until([&started] { return started; }, 10000)) {
        std::fprintf(stderr, "the folder watcher did not start\n");
        return false;
    }
    ChangeTrigger trigger(watcher, driver.engine());
    malloc_trim(0);
    const qint64 idleKb = MemoryFigures::statusKilobytes("VmRSS:");
    MemoryFigures::resetPeak();
    const StateMemoryTrace trace(driver.engine());

    // The files, written by a thread of their own while the engine runs.
    ServerFolderModifier disk(server, account.userId);
    std::atomic<bool> written{false};
    std::atomic<bool> writeFailed{false};
    std::atomic<qint64> writtenMs{0};
    TransferIdleProbe probe;
    const qint64 guiCpuBefore = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    const qint64 processCpuBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer clock;
    clock.start();
    probe.start();
    std::thread writer([&] {
        writeFailed = !PlannedFiles::write(folder.syncDir(), files, 550000);
        writtenMs = clock.elapsed();
        written = true;
    });
    EventLoopWait wait;
    wait.wakeOn(&driver.engine(), &SyncEngine::syncProgressChanged);
    // The writer's end wakes nothing: a look once a second covers a cycle that ended before.
    QTimer look;
    wait.wakeOn(&look, &QTimer::timeout);
    look.start(1000);
    int checkedReports = 0;
    int onServer = 0;
    // The benchmark's own look at the server (a listing of every item) is not the client's
    // memory: the peak is read before each look and counted again from after it.
    qint64 clientPeakKb = 0;
    const auto takeClientPeak = [&clientPeakKb] {
        clientPeakKb = qMax(clientPeakKb, MemoryFigures::statusKilobytes("VmHWM:"));
    };
    qint64 endMs = 0;
    const bool ended = wait.until(
        [&] {
            // Looked at when a cycle has ended since the last look, once every file is written.
            if (onServer >= count || writeFailed)
                return true;
            const int reports = driver.reports().size();
            if (!written || !EngineCycle::endedSince(driver, checkedReports) || driver.engine().state() != SyncEngine::Finished)
                return false;
            checkedReports = reports;
            endMs = clock.elapsed();
            takeClientPeak();
            onServer = filesOnServer(disk);
            MemoryFigures::resetPeak();
            return onServer >= count;
        },
        kWaitMs) && !writeFailed;
    writer.join();
    probe.stop();
    const qint64 guiCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID) - guiCpuBefore;
    const qint64 processCpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processCpuBefore;
    // The last look ended the wait: the peak is the one taken before it.
    if (clientPeakKb == 0)
        takeClientPeak();
    const qint64 peakKb = clientPeakKb;
    const qint64 endKb = MemoryFigures::statusKilobytes("VmRSS:");
    const struct mallinfo2 heap = mallinfo2();
    if (writeFailed) {
        std::fprintf(stderr, "cannot write the files into the sync folder\n");
        return false;
    }
    if (!ended) {
        std::fprintf(stderr, "the server holds %d of %d files after %.0f s\n", onServer, count, clock.elapsed() / 1000.0);
        return false;
    }

    const double rate = perSecond(count, endMs);
    const double referenceRate = perSecond(count, reference.upMs);
    const double ratio = referenceRate > 0 ? rate / referenceRate : 0.0;
    const double growthMB = megabytes(peakKb - idleKb);
    std::printf("  client                   %8.1f files/s  %7.1f s   (files written in %.1f s; %d cycles started by the "
                "watcher)\n",
                rate, endMs / 1000.0, writtenMs / 1000.0, trigger.cycles());
    std::printf("  protocol reference       %8.1f files/s  %7.1f s   (%d clients, %.1f requests per file)   ratio %.2f  "
                "(goal >= %.1f: %s)\n",
                referenceRate, reference.upMs / 1000.0, parallel, reference.requestsPerFile, ratio, kGoalRatio,
                ratio >= kGoalRatio ? "met" : "NOT MET");
    std::printf("  client memory            idle %.1f MB, peak %.1f MB, at the end %.1f MB: +%.1f MB  (goal <= +%.0f MB: %s)\n",
                megabytes(idleKb), megabytes(peakKb), megabytes(endKb), growthMB, kGoalGrowthMB,
                growthMB <= kGoalGrowthMB ? "met" : "NOT MET");
    std::printf("      heap at the end: %.1f MB in use, %.1f MB free within it (malloc)\n", heap.uordblks / 1e6,
                heap.fordblks / 1e6);
    std::printf("      the engine's states as each began (s, resident MB):");
    for (const StateMemory &seen : trace.states())
        std::printf("  %.1f %s %.0f", seen.ms / 1000.0, QMetaEnum::fromType<SyncEngine::State>().valueToKey(seen.state),
                    megabytes(seen.rssKb));
    std::printf("\n");
    std::printf("      cycles (walk s / files handed to uploads / run s): %s\n",
                qPrintable(trace.cycles().join(QLatin1String("  "))));
    if (probe.firstBusyMs() >= 0)
        std::printf("      before the first block transfer %.1f s; transfers %.1f s (none in flight %.1f s, of it %d "
                    "pauses >= 90 ms: %.1f s)\n",
                    probe.firstBusyMs() / 1000.0, (probe.lastBusyMs() - probe.firstBusyMs()) / 1000.0,
                    probe.idleMs() / 1000.0, probe.longPauses(), probe.longPauseMs() / 1000.0);
    // Includes the benchmark's own looks at the server (one listing per ended cycle).
    std::printf("      CPU: GUI thread %.2f s (%.0f %% of the time), whole process %.2f s\n", guiCpu / 1000.0,
                endMs > 0 ? 100.0 * guiCpu / endMs : 0.0, processCpu / 1000.0);

    // Outside the timing: the folder and the server hold the same items and contents.
    const QStringList serverState = disk.remoteState();
    const QStringList localState = folder.localState();
    const bool agree = localState == serverState && serverState.size() == count + 1;
    std::printf("  the client and the server %s (%d and %d items; %d expected)\n", agree ? "agree" : "DISAGREE",
                int(localState.size()), int(serverState.size()), count + 1);
    return agree;
}

} // namespace

bool runOneFolderCase(int files)
{
    return EngineCycle::withDevServer([files](DevServerProcess &server) { return runCase(server, files); });
}

// Each of the three runs is a new client of an account of its own, signed in, its first sync
// of the empty folder done; the files (1 KiB to 64 KiB, folders of 100) are written while the
// engine is idle, dated a minute back, then one whole cycle (filters, walk, the run's
// uploads) is timed until it finishes. The page of the middle run is what the main window's
// 同步盘 page holds: the pending list (SyncingModel) in the page's table view with its
// delegates, shown (under the offscreen platform unless another is set), following the
// client's relay, and read again when the cycle starts its analysis as the page does. The
// server slows as its tables grow, so the shown run is set against the mean of the hidden
// runs before and after it. The goal: the page shown costs at most 1.2 x the catch-up without
// it, in wall time (and the CPU time is printed beside it).

#include "CatchUpCase.h"

#include "AppSettings.h"
#include "DevServerProcess.h"
#include "EngineCycle.h"
#include "PaintCounter.h"
#include "PlannedFiles.h"
#include "ServerFolderModifier.h"
#include "SyncAccount.h"
#include "SyncFolderFixture.h"
#include "SyncProgressBarDelegate.h"
#include "SyncRunDriver.h"
#include "SyncTableView.h"
#include "SyncingDelegate.h"
#include "SyncingModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr int kWaitMs = 2 * 60 * 60 * 1000;
constexpr int kFilesPerFolder = 100;
constexpr double kGoalRatio = 1.2;

// CPU time of the calling thread (the GUI thread here) or of the whole process, in ms.
qint64 cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The sync page's pending list as the main window builds it, shown; with how many rows it
// held at most, how often it was painted and how often read afresh (a model reset).
struct ShownPendingList
{
    explicit ShownPendingList(SyncEngine &engine)
    {
        view.setItemDelegate(&delegate);
        view.setItemDelegateForColumn(2, &bar);
        view.setModel(&model);
        view.verticalHeader()->hide();
        view.verticalHeader()->setDefaultSectionSize(40);
        view.resize(1000, 600);
        view.show();
        // The page reads the table again when a cycle starts its analysis.
        QObject::connect(&engine, &SyncEngine::syncProgressChanged, &model, [this](SyncEngine::State state) {
            if (state == SyncEngine::Analysing)
                model.reloadQueue();
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this] { mostRows = qMax(mostRows, model.rowCount()); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] {
            mostRows = qMax(mostRows, model.rowCount());
            ++resets;
        });
        QApplication::processEvents();
    }

    SyncingModel model;
    SyncingDelegate delegate;
    SyncProgressBarDelegate bar;
    SyncTableView view;
    PaintCounter painted{view.viewport()};
    int mostRows = 0;
    int resets = 0;
};

struct CatchUp
{
    bool ok = false;
    qint64 ms = 0;
    qint64 guiCpuMs = 0;
    qint64 processCpuMs = 0;
    int mostRows = 0;
    int paints = 0;
    int resets = 0;
};

// One client's catch-up of the files, with the page shown or without it.
CatchUp runCatchUp(DevServerProcess &server, QList<PlannedFiles::File> files, bool pageShown, quint32 seed)
{
    CatchUp run;
    const SyncAccount account = SyncAccount::create(server);
    if (account.syncDiskId.isEmpty()) {
        std::fprintf(stderr, "the devserver made no account\n");
        return run;
    }
    SyncFolderFixture folder;
    account.signIn(folder);
    SyncRunDriver driver(folder);
    driver.keepOnlyLatestSyncingReport();
    if (!EngineCycle::syncOnce(driver, kWaitMs)) {
        std::fprintf(stderr, "the client's first sync did not finish\n");
        return run;
    }
    if (!PlannedFiles::write(folder.syncDir(), files, seed)) {
        std::fprintf(stderr, "cannot write the files into %s\n", qPrintable(folder.syncDir()));
        return run;
    }
    // Made once the driver's relay is the session's: the list follows it.
    driver.activate();
    std::unique_ptr<ShownPendingList> page = pageShown ? std::make_unique<ShownPendingList>(driver.engine()) : nullptr;

    const qint64 guiCpuBefore = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    const qint64 processCpuBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer clock;
    clock.start();
    const bool finished = EngineCycle::syncOnce(driver, kWaitMs);
    run.ms = clock.elapsed();
    run.guiCpuMs = cpuMs(CLOCK_THREAD_CPUTIME_ID) - guiCpuBefore;
    run.processCpuMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processCpuBefore;
    if (page) {
        run.mostRows = page->mostRows;
        run.paints = page->painted.count();
        run.resets = page->resets;
    }
    if (!finished) {
        std::fprintf(stderr, "the catch-up did not finish\n");
        return run;
    }
    // Outside the timing: the server holds what the folder holds.
    ServerFolderModifier disk(server, account.userId);
    const QStringList serverState = disk.remoteState();
    const QStringList localState = folder.localState();
    run.ok = localState == serverState;
    if (!run.ok)
        std::fprintf(stderr, "the client and the server DISAGREE (%d and %d items)\n", int(localState.size()),
                     int(serverState.size()));
    return run;
}

void printRun(const char *what, int files, const CatchUp &run)
{
    std::printf("  %-18s %8.1f files/s  %7.1f s   CPU: GUI thread %.2f s, whole client %.2f s", what,
                run.ms > 0 ? files / (run.ms / 1000.0) : 0.0, run.ms / 1000.0, run.guiCpuMs / 1000.0,
                run.processCpuMs / 1000.0);
    if (run.paints > 0)
        std::printf("   (the list held up to %d rows; painted %d times, reset %d)", run.mostRows, run.paints,
                    run.resets);
    std::printf("\n");
}

bool runCase(DevServerProcess &server, int count)
{
    const QList<PlannedFiles::File> files = PlannedFiles::plan(count, [](int i) {
        return QStringLiteral("g%1/file %2.bin").arg(i / kFilesPerFolder).arg(i);
    });
    std::printf("catch-up: %d new files of %lld KiB to %lld KiB in %d folders, %.1f MiB in all, found by one walk and "
                "uploaded; Transfer/Max %d\n",
                count, PlannedFiles::Smallest / 1024, PlannedFiles::Largest / 1024,
                (count + kFilesPerFolder - 1) / kFilesPerFolder, double(PlannedFiles::totalBytes(files)) / 1048576.0,
                gAppMaxTransferCount());
    const CatchUp before = runCatchUp(server, files, false, 610000);
    printRun("page hidden", count, before);
    const CatchUp shown = before.ok ? runCatchUp(server, files, true, 620000) : CatchUp();
    printRun("page shown", count, shown);
    const CatchUp after = shown.ok ? runCatchUp(server, files, false, 630000) : CatchUp();
    printRun("page hidden again", count, after);
    if (!after.ok)
        return false;
    const double hiddenMs = (before.ms + after.ms) / 2.0;
    const double hiddenCpuMs = (before.processCpuMs + after.processCpuMs) / 2.0;
    const double ratio = hiddenMs > 0 ? shown.ms / hiddenMs : 0.0;
    const double cpuRatio = hiddenCpuMs > 0 ? shown.processCpuMs / hiddenCpuMs : 0.0;
    std::printf("  page shown/hidden: %.2f  (wall time; CPU time %.2f)  (goal <= %.1f: %s)\n", ratio, cpuRatio,
                kGoalRatio, ratio <= kGoalRatio ? "met" : "NOT MET");
    return true;
}

} // namespace

bool runCatchUpCase(int files)
{
    return EngineCycle::withDevServer([files](DevServerProcess &server) { return runCase(server, files); });
}

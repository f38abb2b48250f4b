// Five cases, all by default:
//   vek_bench_sync [walk] [FILES ...]   folder walks (10,000 and 100,000 files unless given)
//   vek_bench_sync firstsync [--sizes 1k-1m] [FILES [MORE_FILES]]
//                                       first sync of 10,000 files (or FILES) through a devserver,
//                                       up from one client and down to another (FirstSyncCase.h);
//                                       1 KiB to 64 KiB each unless --sizes names other bounds
//                                       (1k-1m: files of real sizes, 1.5 GB for 10,000; next to
//                                       the protocol reference only, without the queue's runs);
//                                       with MORE_FILES too, once at each size, and what grows
//                                       with the files (the difference) per 100,000 files, and
//                                       the client's CPU time per file at each size
//   vek_bench_sync onefolder [FILES]    20,000 new files (or FILES) in one folder while a client's
//                                       sync engine runs (OneFolderCase.h)
//   vek_bench_sync expected [REPORTS]   the change handler's CPU time per report of the engine's
//                                       own changes, 100,000 (or REPORTS) placed files
//                                       (ExpectedChangesCase.h)
//   vek_bench_sync catchup [FILES]      a catch-up of 2,000 new files (or FILES) found by a walk,
//                                       with the sync page's pending list shown and without it
//                                       (CatchUpCase.h)
//
// The walk case walks sync folders of 10,000 and 100,000 files with the folder walker: the first walk
// (everything new, checksums included), the first full walk after the snapshot was stored
// (it reads every file once to confirm the rows, as stored by a version whose rows kept no
// stamps, and gives them the stamps of what it read), a full walk of an unchanged folder (the
// steady state; goal: at least 0.33 x find), the whole walk of 立即同步 (the engine's walker,
// which walked the recorded folders before, walks the whole folder and compares each file
// with its row's stamp; in seconds, goal: at least 0.33 x find), and an incremental walk after 1% of the files
// were touched (one in every folder, so every folder is listed: the incremental walk's worst
// case), and one after a single folder's file was touched (costs follow the folders walked). The reference, measured in the same
// run over the same tree, is `find DIR -printf '%i %s %T@\n'` (names, inodes, sizes and
// times without checksums or a snapshot). Peak memory is the growth of the process's peak
// resident size during each walk.

#include "AppPaths.h"
#include "DbTransaction.h"
#include "DirWalker.h"
#include "ExpectedChangesCase.h"
#ifdef VEK_BENCH_FIRST_SYNC
#include "CatchUpCase.h"
#include "FirstSyncCase.h"
#include "OneFolderCase.h"
#endif
#include "MetaTypes.h"
#include "MemoryFigures.h"
#include "ProcessMemory.h"
#include "QuietMessages.h"
#include "SessionServices.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

constexpr int kFilesPerFolder = 100;
constexpr int kFileSize = 1024;

// The session as the walker sees it: the bench's sync folder, no extension filter.
class BenchSession : public SessionServices
{
public:
    explicit BenchSession(const QString &syncDir) : _syncDir(syncDir) { install(this); }
    ~BenchSession() override { uninstall(this); }
    FileTransferTaskQueue *transferTaskQueue() override { return nullptr; }
    FileSyncerQueue *fileSyncerQueue() override { return nullptr; }
    LocalServicesHub *cacheService() override { return nullptr; }
    QString syncDiskId() const override { return QString(); }
    QString syncDirPath() const override { return _syncDir; }
    QStringList webFilterFormats() const override { return {}; }
    void setWebFilterFormats(const QStringList &) override {}
    void updateSyncDiskSpace(const QVariantMap &, bool) override {}

private:
    QString _syncDir;
};

// Folders of 100 files, ten folders per parent folder, written a while ago (the walker leaves
// files written less than two seconds ago for a later walk).
QStringList makeTree(const QString &root, int files)
{
    QStringList paths;
    const QByteArray content(kFileSize, 'x');
    const QDateTime writtenAWhileAgo = QDateTime::currentDateTime().addSecs(-60);
    for (int index = 0; index < files; ++index) {
        const int folder = index / kFilesPerFolder;
        const QString dir = QStringLiteral("%1/g%2/f%3").arg(root).arg(folder / 10).arg(folder);
        if (index % kFilesPerFolder == 0)
            QDir().mkpath(dir);
        const QString path = QStringLiteral("%1/file %2.dat").arg(dir).arg(index);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content + QByteArray::number(index)) < 0 || !file.flush()
            || !file.setFileTime(writtenAWhileAgo, QFileDevice::FileModificationTime))
            qFatal("cannot write %s", qPrintable(path));
        paths << path;
    }
    return paths;
}

struct WalkFigures
{
    double seconds = 0;
    qint64 peakGrowthKb = 0;
    WalkResult result;
    int reported = 0;
};

WalkFigures runWalk(DirWalker &walker)
{
    WalkFigures figures;
    QObject::connect(&walker, &DirWalker::dirWalked, &walker,
                     [&figures](const WalkResult &result) {
                         figures.result = result;
                         figures.reported = result.added.size() + result.modified.size() + result.removed.size()
                             + result.renamed.size() + result.moved.size();
                     },
                     Qt::DirectConnection);
    // Memory freed by earlier walks goes back first, so that the peak counts this walk's own.
    malloc_trim(0);
    MemoryFigures::resetPeak();
    const qint64 before = MemoryFigures::statusKilobytes("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    walker.start();
    walker.wait();
    figures.seconds = timer.nsecsElapsed() / 1e9;
    figures.peakGrowthKb = MemoryFigures::statusKilobytes("VmHWM:") - before;
    walker.disconnect(&walker);
    return figures;
}

WalkFigures runWalk(const QString &syncDir, bool fullWalk)
{
    DirWalker walker(syncDir);
    walker.setFullWalk(fullWalk);
    return runWalk(walker);
}

// As the engine's walker walks at 立即同步: it walked the recorded folders before (none here).
WalkFigures runSyncNowWalk(const QString &syncDir)
{
    DirWalker walker(syncDir);
    walker.setFullWalk(false);
    runWalk(walker);
    walker.setFullWalk(true);
    return runWalk(walker);
}

double findSeconds(const QString &root)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    find.start(QStringLiteral("find"), {root, QStringLiteral("-printf"), QStringLiteral("%i %s %T@\\n")});
    find.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

// Stores the first walk's result as the snapshot of a finished sync, in one transaction.
void storeSnapshot(const QString &databasePath, const WalkResult &walked)
{
    UserDatabase database(databasePath);
    DbTransaction transaction(QSqlDatabase::database(database.connectionName()), "bench", "storeSnapshot");
    const NewItemTree &tree = walked.newContent;
    int rid = 0;
    std::function<void(FSNode, int, const QString &)> store = [&](FSNode node, int content, const QString &prid) {
        node.rid = QString::number(++rid);
        node.prid = prid;
        // As a version that kept no stamps stored them: the next walk reads every file.
        node.stamp = LocalItemStamp();
        database.updateMetadata(node);
        if (content < 0)
            return;
        for (int item = tree.dirsBegin(content); item < tree.end(content); ++item)
            store(tree.node(item, node.item_path), tree.content(item), node.rid);
    };
    for (const FSNode &node : walked.added)
        store(node, node.is_dir ? tree.contentOf(node.item_path) : -1, QString());
    transaction.commit();
    // The run that uploaded them has ended: nothing is left unsynced.
    database.initializeTempUnyncedTable();
}

void touchForIncrementalWalk(const QString &syncDir, const QStringList &files, int step = 100)
{
    UserDatabase database(gAppUserDatabasePathOf(syncDir));
    QList<QVariantList> unsynced;
    const QDateTime later = QDateTime::currentDateTime().addSecs(120);
    for (int index = 0; index < files.size(); index += step) {
        QFile file(files.at(index));
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(later, QFileDevice::FileModificationTime);
        const QString itemPath = QLatin1Char('\\') + QString(files.at(index).mid(syncDir.size() + 1)).replace(QLatin1Char('/'), QLatin1Char('\\'));
        unsynced << QVariantList{itemPath, later.toSecsSinceEpoch()};
    }
    database.updateUnsyncedItems(unsynced);
}

// The ratio is the walker's rate over find's (1.00: as fast as find).
void printRow(const char *what, int files, const WalkFigures &walk, double reference)
{
    std::printf("  %-38s %9.0f files/s   %6.2f s   find %9.0f files/s   ratio %5.2f x find   peak +%lld KiB   reported %d\n",
                what, files / walk.seconds, walk.seconds, files / reference, reference / walk.seconds,
                static_cast<long long>(walk.peakGrowthKb), walk.reported);
}

void benchmark(int files)
{
    QTemporaryDir dir;
    const QString syncDir = dir.path() + QStringLiteral("/sync");
    QDir().mkpath(gAppHiddenDirOf(syncDir));
    BenchSession session(syncDir);
    UserDatabase(gAppUserDatabasePathOf(syncDir)).initializeTempUnyncedTable();
    const QStringList paths = makeTree(syncDir, files);
    std::printf("%d files in %d folders\n", files, files / kFilesPerFolder);

    const double firstFind = findSeconds(syncDir);
    const WalkFigures first = runWalk(syncDir, true);
    printRow("first walk (all new, checksums)", files, first, firstFind);

    storeSnapshot(gAppUserDatabasePathOf(syncDir), first.result);
    const double confirmingFind = findSeconds(syncDir);
    const WalkFigures confirming = runWalk(syncDir, true);
    printRow("full walk, rows confirmed (reads all)", files, confirming, confirmingFind);
    const double find = findSeconds(syncDir);
    const WalkFigures unchanged = runWalk(syncDir, true);
    printRow("full walk, nothing changed", files, unchanged, find);
    const double syncNowFind = findSeconds(syncDir);
    const WalkFigures syncNow = runSyncNowWalk(syncDir);
    printRow("sync now: whole walk, stamps compared", files, syncNow, syncNowFind);

    // One touched file: only its folder is walked (find over that folder is the reference).
    touchForIncrementalWalk(syncDir, paths.mid(0, 1));
    const double folderFind = findSeconds(QFileInfo(paths.first()).absolutePath());
    const WalkFigures oneFolder = runWalk(syncDir, false);
    printRow("incremental, 1 file touched, 1 dir", kFilesPerFolder, oneFolder, folderFind);

    touchForIncrementalWalk(syncDir, paths);
    const WalkFigures incremental = runWalk(syncDir, false);
    printRow("incremental, 1% touched, all dirs", files, incremental, find);
}

enum class Mode { All, Walk, FirstSync, OneFolder, Expected, CatchUp };

// The case named by the first argument; All when it names none (a walk's file counts, or nothing).
Mode modeNamed(const QString &name)
{
    static const QHash<QString, Mode> modes{{QStringLiteral("walk"), Mode::Walk},
                                            {QStringLiteral("firstsync"), Mode::FirstSync},
                                            {QStringLiteral("onefolder"), Mode::OneFolder},
                                            {QStringLiteral("expected"), Mode::Expected},
                                            {QStringLiteral("catchup"), Mode::CatchUp}};
    return modes.value(name, Mode::All);
}

// The catch-up case shows the sync page's list in a window: the application is then a widget
// one, on the offscreen platform unless another is set.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv, bool withWidgets)
{
    if (!withWidgets)
        return std::make_unique<QCoreApplication>(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    // The client in this process is set up as the application sets itself up.
    ProcessMemory::keepLargeBuffersApart();
    const Mode named = argc > 1 ? modeNamed(QString::fromLocal8Bit(argv[1])) : Mode::All;
    // Only numbers follow "walk" or nothing: the walk case alone.
    const Mode mode = named == Mode::All && argc > 1 ? Mode::Walk : named;
    const auto runs = [mode](Mode mine) { return mode == Mode::All || mode == mine; };
#ifdef VEK_BENCH_FIRST_SYNC
    const bool withWidgets = runs(Mode::CatchUp);
#else
    const bool withWidgets = false;
#endif
    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv, withWidgets);
    installQuietMessages();
    gAppRegisterMetaTypes();
    QStringList arguments = app->arguments().mid(1);
    if (named != Mode::All)
        arguments.removeFirst();
    bool usable = true;
#ifdef VEK_BENCH_FIRST_SYNC
    FirstSyncMix mix;
    if (mode == Mode::FirstSync && arguments.value(0) == QLatin1String("--sizes")) {
        usable = PlannedFiles::parseSizeRange(arguments.value(1), &mix.sizes);
        mix.withQueue = false;
        arguments = arguments.mid(2);
    }
#endif
    const bool oneCount = mode == Mode::OneFolder || mode == Mode::Expected || mode == Mode::CatchUp;
    QList<int> counts;
    for (const QString &argument : qAsConst(arguments)) {
        bool isNumber = false;
        const int count = argument.toInt(&isNumber);
        usable = usable && isNumber && count > 0 && !(mode == Mode::FirstSync && arguments.size() > 2)
            && !(oneCount && arguments.size() > 1);
        counts << count;
    }
    // Two sizes go from fewer files to more.
    usable = usable && !(mode == Mode::FirstSync && counts.size() == 2 && counts[0] >= counts[1]);
    if (!usable) {
        std::fprintf(stderr, "usage: vek_bench_sync [walk] [FILES ...] | firstsync [--sizes 1k-1m] [FILES [MORE_FILES]] | onefolder "
                             "[FILES] | expected [REPORTS] | catchup [FILES]\n");
        return 2;
    }
    bool ok = true;
    if (runs(Mode::Walk)) {
        for (int files : counts.isEmpty() ? QList<int>{10000, 100000} : counts)
            benchmark(files);
    }
    if (runs(Mode::Expected))
        ok = runExpectedChangesCase(counts.value(0, 100000)) && ok;
#ifdef VEK_BENCH_FIRST_SYNC
    if (runs(Mode::FirstSync))
        ok = (counts.size() == 2 ? runFirstSyncGrowthCase(counts[0], counts[1], mix)
                                 : runFirstSyncCase(counts.value(0, 10000), mix))
            && ok;
    if (runs(Mode::OneFolder))
        ok = runOneFolderCase(counts.value(0, 20000)) && ok;
    if (runs(Mode::CatchUp))
        ok = runCatchUpCase(counts.value(0, 2000)) && ok;
#else
    if (mode == Mode::FirstSync || mode == Mode::OneFolder || mode == Mode::CatchUp) {
        std::fprintf(stderr, "the first-sync, one-folder and catch-up cases need the test support libraries of this build\n");
        ok = false;
    }
#endif
    return ok ? 0 : 1;
}

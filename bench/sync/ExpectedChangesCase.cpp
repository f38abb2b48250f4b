/*
 * Measures ExpectedLocalChanges against a plain QHash on identical paths and stamps, in CPU time
 * of the calling thread, so time spent waiting doesn't count. The inputs are built once, outside
 * the timing; each round fills a fresh tracker, takes every entry out again, then looks the same
 * keys up in a hash. Every timed step adds one per-report figure per round, and the medians are
 * printed. Only correctness decides the result: the speed goal is printed, not enforced.
 */
#include "ExpectedChangesCase.h"

#include "ExpectedLocalChanges.h"
#include "LocalItemStamp.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kRounds = 5;

double threadCpuSeconds()
{
    struct timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// Item paths as a sync folder of folders of 100 files names them.
QVector<QString> itemPaths(int count)
{
    QVector<QString> paths;
    paths.reserve(count);
    for (int index = 0; index < count; ++index) {
        // Index 1234 gives folder 12 in group 1: \g1\f12\file 1234.dat.
        const int folder = index / 100;
        paths << QStringLiteral("\\g%1\\f%2\\file %3.dat").arg(folder / 10).arg(folder).arg(index);
    }
    return paths;
}

QVector<LocalItemStamp> stamps(int count)
{
    QVector<LocalItemStamp> result;
    result.reserve(count);
    // Widened before multiplying: the product, about 1.8e18, fits a qint64 but not an int.
    const qint64 base = qint64(1766000000) * 1000000000;
    for (int index = 0; index < count; ++index) {
        LocalItemStamp stamp;
        stamp.inode = quint64(1000 + index);
        stamp.size = 1024 + index % 7;
        stamp.writeNs = base + index * 1117;
        stamp.changeNs = stamp.writeNs + 5;
        result << stamp;
    }
    return result;
}

// Takes a copy, so sorting leaves the caller's round order alone. The list must not be empty; five
// values give the one at index 2.
double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

bool runExpectedChangesCase(int reports)
{
    const QVector<QString> paths = itemPaths(reports);
    const QVector<LocalItemStamp> placed = stamps(reports);
    QVector<double> expectUs;
    QVector<double> takeUs;
    QVector<double> hashUs;
    bool allTaken = true;
    for (int round = 0; round < kRounds; ++round) {
        ExpectedLocalChanges expected;
        double started = threadCpuSeconds();
        for (int index = 0; index < reports; ++index)
            expected.expectPlaced(paths.at(index), placed.at(index));
        // Seconds to microseconds per report: 0.02 s over 10,000 reports is 2 us. As the divisor,
        // reports must be above 0.
        expectUs << (threadCpuSeconds() - started) * 1e6 / reports;
        started = threadCpuSeconds();
        int taken = 0;
        for (int index = 0; index < reports; ++index)
            taken += expected.takeAdded(paths.at(index), placed.at(index)) ? 1 : 0;
        takeUs << (threadCpuSeconds() - started) * 1e6 / reports;
        // Besides every report being taken, nothing may stay pending, or an expectation outlived
        // its report.
        allTaken = allTaken && taken == reports && expected.pendingCount() == 0;

        // The reference: the same paths in a plain hash, each looked up and its stamp compared.
        QHash<QString, LocalItemStamp> hash;
        hash.reserve(reports);
        for (int index = 0; index < reports; ++index)
            hash.insert(paths.at(index), placed.at(index));
        // Started after the hash is filled, so only lookups and stamp comparisons count.
        started = threadCpuSeconds();
        int found = 0;
        for (int index = 0; index < reports; ++index) {
            const auto entry = hash.constFind(paths.at(index));
            found += entry != hash.cend() && entry->sameItemUnwritten(placed.at(index)) ? 1 : 0;
        }
        hashUs << (threadCpuSeconds() - started) * 1e6 / reports;
        allTaken = allTaken && found == reports;
    }
    const double take = median(takeUs);
    const double lookup = median(hashUs);
    std::printf("the change handler's reports of the engine's own changes, %d placed files (median of %d rounds, CPU)\n",
                reports, kRounds);
    std::printf("  expectation recorded  %7.3f us\n", median(expectUs));
    std::printf("  report taken          %7.3f us   QHash lookup %7.3f us   ratio %5.2f x the lookup   goal < 5 us\n",
                take, lookup, take / lookup);
    if (!allTaken)
        std::printf("  FAILED: a report of the engine's own was not taken as such\n");
    return allTaken;
}

#include "LocalRemovals.h"

#include "SettledChecksum.h"

#include <QMutexLocker>

namespace {

// Above this many remembered removals, the settled ones are dropped.
constexpr int kPurgeSize = 4096;

} // namespace

void LocalRemovals::record(const QString &itemPath, qint64 atMs)
{
    QMutexLocker lock(&_mutex);
    _removedAt.insert(itemPath, atMs);
    if (_removedAt.size() <= qMax(kPurgeSize, _purgeSize))
        return;
    for (auto it = _removedAt.begin(); it != _removedAt.end();)
        it = atMs - it.value() >= SettledChecksum::SettleMs ? _removedAt.erase(it) : std::next(it);
    // A burst (a large folder deleted) keeps its paths until it has settled: purge again only
    // once the list doubled.
    _purgeSize = 2 * _removedAt.size();
}

qint64 LocalRemovals::settlingRemovalOf(const QString &itemPath, qint64 nowMs) const
{
    QMutexLocker lock(&_mutex);
    if (_removedAt.isEmpty())
        return 0;
    qint64 latest = 0;
    QString path = itemPath;
    while (!path.isEmpty()) {
        latest = qMax(latest, _removedAt.value(path));
        path.truncate(qMax(0, path.lastIndexOf(QLatin1Char('\\'))));
    }
    return nowMs - latest < SettledChecksum::SettleMs ? latest : 0;
}

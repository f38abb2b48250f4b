#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

// The removals the folder watcher reported a moment ago (item paths, "\" first), each with
// when it came (ms since the epoch). An item removed a moment ago may be back the next moment
// (a folder deleted and copied back from a backup, a file saved by deleting and writing it):
// like a new file, a removal is taken only once it has settled. Any thread.
class LocalRemovals
{
public:
    void record(const QString &itemPath, qint64 atMs);
    // When the item, or a folder above it, was last reported removed, where that was less than
    // SettledChecksum::SettleMs before nowMs; 0 otherwise.
    qint64 settlingRemovalOf(const QString &itemPath, qint64 nowMs) const;

private:
    mutable QMutex _mutex;
    QHash<QString, qint64> _removedAt;
    int _purgeSize = 0;
};

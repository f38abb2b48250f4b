#pragma once

#include "SettledChecksum.h"

#include <QStringList>
#include <QVector>

#include <functional>

// The settled checksums of many files, read on a few threads side by side: a walk that finds
// thousands of new files reads them as fast as the disk and the cores allow rather than one
// after the other, each read as SettledChecksum::take makes it (its own size and time before
// and after, its own settle check).
class SettledChecksumBatch
{
public:
    // Whether the walk was asked to stop; looked at between files (on any reading thread).
    using Stopped = std::function<bool()>;

    // In the order of paths; a file not read because of a stop gives an invalid result.
    // startedMs: when given, the moment each read began (ms since the epoch), from which a
    // result's msUntilSettled() counts.
    static QVector<SettledChecksum> take(const QStringList &paths, const Stopped &stopped,
                                         QVector<qint64> *startedMs = nullptr);
    // At most this many threads read at once.
    static int threadCount();
};

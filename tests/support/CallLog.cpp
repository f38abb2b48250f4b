/*
 * Reads a recorded call log into memory once and checks in it that a file was made durable in the
 * right order. The check fixes the line where the target got its name, then looks for the source's
 * flush before it and the folder's flush between it and the next commit, and returns the first
 * fault as text.
 */
#include "CallLog.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QStringList kFlushes{QStringLiteral("fsync"), QStringLiteral("fdatasync")};

} // namespace

// A log that can't be opened leaves the list empty, which the order check then reports as no
// placement among 0 calls.
CallLog::CallLog(const QString &path)
{
    QFile log(path);
    if (log.open(QIODevice::ReadOnly))
        _lines = QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Matches whole lines, so a longer path with the same beginning doesn't count. The search starts
// at from + 1; -1 covers the whole log.
int CallLog::indexAfter(int from, const QStringList &calls, const QString &path) const
{
    for (int i = from + 1; i < _lines.size(); ++i) {
        for (const QString &call : calls) {
            if (_lines.at(i) == call + QLatin1Char(' ') + path)
                return i;
        }
    }
    return -1;
}

QString CallLog::placementOrderFault(const QString &target, const QString &sourceMarker) const
{
    // "link FROM TO" or "rename FROM TO"; the test's paths hold no spaces.
    int placed = -1;
    QString source;
    for (int i = 0; i < _lines.size() && placed < 0; ++i) {
        const QStringList parts = _lines.at(i).split(QLatin1Char(' '));
        if (parts.size() == 3 && (parts.at(0) == QLatin1String("link") || parts.at(0) == QLatin1String("rename"))
            && parts.at(2) == target && parts.at(1).contains(sourceMarker)) {
            placed = i;
            source = parts.at(1);
        }
    }
    if (placed < 0)
        return QStringLiteral("no link or rename onto %1 from %2 among %3 calls").arg(target, sourceMarker).arg(_lines.size());
    // The earliest flush decides: if even that one comes after the placement, none came before it.
    const int sourceFlushed = indexAfter(-1, kFlushes, source);
    if (sourceFlushed < 0 || sourceFlushed > placed)
        return QStringLiteral("%1 was not flushed before it took the name %2").arg(source, target);
    int committed = -1;
    for (int i = placed + 1; i < _lines.size() && committed < 0; ++i) {
        if (_lines.at(i).startsWith(QLatin1String("wal ")))
            committed = i;
    }
    if (committed < 0)
        return QStringLiteral("no commit after %1 got its name").arg(target);
    const QString folder = QFileInfo(target).path();
    // Only an fsync after the placement counts. With the name made at 4 and the commit at 7, a
    // folder flush at 5 passes, one at 8 fails.
    const int folderFlushed = indexAfter(placed, {QStringLiteral("fsync")}, folder);
    if (folderFlushed < 0 || folderFlushed > committed)
        return QStringLiteral("the folder %1 was not flushed between the name %2 and the commit").arg(folder, target);
    return QString();
}

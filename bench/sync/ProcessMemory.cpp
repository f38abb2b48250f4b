/*
 * Takes this process's resident sizes from /proc and restarts the kernel's peak count between
 * measured phases.
 */
#include "ProcessMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace ProcessMemory {

qint64 statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    // Also the result when no line starts with the field, so -1 stays distinct from a real 0.
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace ProcessMemory

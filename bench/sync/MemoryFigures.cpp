/*
 * Takes this process's memory from two sources, the kernel's /proc files for resident sizes and
 * glibc's malloc counters for the heap.
 */
#include "MemoryFigures.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace MemoryFigures {

qint64 statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The field comes with its colon: "VmRSS:   1234 kB" leaves "1234 kB" after the trim and
        // 1234 after the split.
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

qint64 heapInUseBytes()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 heap = mallinfo2();
    // hblkhd adds the blocks malloc mapped separately, which uordblks leaves out.
    return qint64(heap.uordblks + heap.hblkhd);
#else
    return -1;
#endif
}

} // namespace MemoryFigures

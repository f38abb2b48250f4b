/*
 * Opens a path just long enough to flush it, and starts early write-back on an open descriptor.
 */
#include "DiskFlush.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool gAppFlushToDisk(const QString &path, bool dataOnly)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0;
    // close() may overwrite errno, so the flush's own value is carried across it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return flushed;
}

void gAppStartWriteBack(int fd, qint64 from, qint64 size)
{
    if (fd >= 0 && size > 0)
        ::sync_file_range(fd, from, size, SYNC_FILE_RANGE_WRITE);
}

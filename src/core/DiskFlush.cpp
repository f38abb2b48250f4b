#include "DiskFlush.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool gAppFlushToDisk(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return flushed;
}

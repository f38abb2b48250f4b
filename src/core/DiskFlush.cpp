#include "DiskFlush.h"

#include <QDebug>
#include <QFile>

#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Folders flushed at once by gAppFlushFolders.
const int kFolderFlushThreads = 8;
} // namespace

bool gAppFlushToDisk(const QString &path, bool dataOnly)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0;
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

bool gAppFlushFolders(const QSet<QString> &folders)
{
    // Side by side: each flush waits for the disk, and flushes under way together share its
    // journal commits and cache flushes.
    const QStringList list = folders.values();
    std::vector<int> errors(size_t(list.size()), 0);
    std::atomic<int> next{0};
    const auto flushSome = [&] {
        for (int i = next++; i < list.size(); i = next++)
            errors[size_t(i)] = gAppFlushToDisk(list.at(i)) ? 0 : errno;
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < qMin(int(list.size()), kFolderFlushThreads); ++i)
        helpers.emplace_back(flushSome);
    flushSome();
    for (std::thread &helper : helpers)
        helper.join();
    for (int i = 0; i < list.size(); ++i) {
        const int error = errors[size_t(i)];
        if (error != 0) {
            qWarning().noquote() << "the folder" << list.at(i) << "did not reach the disk:"
                                 << QString::fromLocal8Bit(std::strerror(error));
            errno = error;
            return false;
        }
    }
    return true;
}

#include "PlacedFolders.h"

#include "DiskFlush.h"

#include <QDebug>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Folders flushed at once.
const int kFolderFlushThreads = 8;

std::mutex gBeforeFlushMutex;
std::function<void(const QStringList &)> gBeforeFlush;

} // namespace

PlacedFolders::~PlacedFolders()
{
    for (const Folder &folder : _folders) {
        if (folder.descriptor >= 0)
            ::close(folder.descriptor);
    }
}

void PlacedFolders::setBeforeFlush(std::function<void(const QStringList &)> hook)
{
    std::lock_guard<std::mutex> lock(gBeforeFlushMutex);
    gBeforeFlush = std::move(hook);
}

bool PlacedFolders::placeInto(const QString &folder, const std::function<bool()> &place)
{
    // Opened before the file goes in: the name is then made in this very folder or not at
    // all, and a move of the folder after it leaves the flush nothing to miss.
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int openError = errno;
    if (!place()) {
        if (descriptor >= 0)
            ::close(descriptor);
        return false;
    }
    if (descriptor < 0 && (openError == ENOENT || openError == ENOTDIR)) {
        // Placed by an earlier attempt into a folder that has left this path since: it can
        // no longer be reached by the path, and what was placed stays placed.
        qWarning().noquote() << "the folder" << folder << "moved after a file was placed in it; not flushed here";
        return true;
    }
    hold(folder, descriptor);
    return true;
}

void PlacedFolders::hold(const QString &path, int descriptor)
{
    struct stat info;
    if (descriptor >= 0 && ::fstat(descriptor, &info) != 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    for (const Folder &held : _folders) {
        const bool same = descriptor < 0
            ? held.descriptor < 0 && held.path == path
            : held.descriptor >= 0 && held.device == info.st_dev && held.inode == info.st_ino;
        if (same) {
            if (descriptor >= 0)
                ::close(descriptor);
            return;
        }
    }
    // One that could not be held open (too many open files) is flushed by its path.
    if (descriptor < 0)
        _folders.push_back({path, -1, 0, 0});
    else
        _folders.push_back({path, descriptor, info.st_dev, info.st_ino});
}

int PlacedFolders::flushOne(const Folder &folder)
{
    if (folder.descriptor < 0)
        return gAppFlushToDisk(folder.path) ? 0 : errno;
    return ::fsync(folder.descriptor) == 0 ? 0 : errno;
}

bool PlacedFolders::flush()
{
    {
        std::lock_guard<std::mutex> lock(gBeforeFlushMutex);
        if (gBeforeFlush) {
            QStringList paths;
            for (const Folder &folder : _folders)
                paths << folder.path;
            gBeforeFlush(paths);
        }
    }
    // Side by side: each flush waits for the disk, and flushes under way together share its
    // journal commits and cache flushes.
    const int count = int(_folders.size());
    std::vector<int> errors(_folders.size(), 0);
    std::atomic<int> next{0};
    const auto flushSome = [&] {
        for (int i = next++; i < count; i = next++)
            errors[size_t(i)] = flushOne(_folders[size_t(i)]);
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < qMin(count, kFolderFlushThreads); ++i)
        helpers.emplace_back(flushSome);
    flushSome();
    for (std::thread &helper : helpers)
        helper.join();
    for (int i = 0; i < count; ++i) {
        const int error = errors[size_t(i)];
        if (error != 0) {
            qWarning().noquote() << "the folder" << _folders[size_t(i)].path << "did not reach the disk:"
                                 << QString::fromLocal8Bit(std::strerror(error));
            errno = error;
            return false;
        }
    }
    return true;
}

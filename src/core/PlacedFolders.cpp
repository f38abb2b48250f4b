#include "PlacedFolders.h"

#include "DiskFlush.h"

#include <QDebug>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Folders flushed at once.
const int kFolderFlushThreads = 8;

std::mutex gBeforeFlushMutex;
std::function<void(const QStringList &)> gBeforeFlush;

} // namespace

PlacedFolders::~PlacedFolders() = default;

void PlacedFolders::setBeforeFlush(std::function<void(const QStringList &)> hook)
{
    std::lock_guard<std::mutex> lock(gBeforeFlushMutex);
    gBeforeFlush = std::move(hook);
}

bool PlacedFolders::placeInto(const QString &folder, const std::function<bool()> &place)
{
    if (!place())
        return false;
    _folders.insert(folder);
    return true;
}

bool PlacedFolders::flush()
{
    const QStringList list = _folders.values();
    {
        std::lock_guard<std::mutex> lock(gBeforeFlushMutex);
        if (gBeforeFlush)
            gBeforeFlush(list);
    }
    // Side by side: each flush waits for the disk, and flushes under way together share its
    // journal commits and cache flushes.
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

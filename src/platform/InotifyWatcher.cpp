/*
 * Wraps one non-blocking inotify descriptor. addWatch() registers a folder and hands back the
 * kernel's watch number; readEvents() drains the queue into Events carrying that number, by which
 * the caller can find the folder again. Closing the descriptor in the destructor drops the
 * remaining watches.
 */
#include "InotifyWatcher.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The last three are conditions, not events: refuse anything but a folder, do not watch through a
// link, and stop reporting entries once they are unlinked.
constexpr uint32_t kEverythingMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr uint32_t kCreationsMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR
    | IN_DONT_FOLLOW;

unsigned translate(uint32_t mask)
{
    unsigned what = 0;
    const std::pair<uint32_t, unsigned> table[] = {
        {IN_CREATE, InotifyWatcher::Created},
        {IN_DELETE, InotifyWatcher::Deleted},
        {IN_MODIFY, InotifyWatcher::Modified},
        {IN_CLOSE_WRITE, InotifyWatcher::ClosedAfterWrite},
        {IN_ATTRIB, InotifyWatcher::AttributesChanged},
        {IN_MOVED_FROM, InotifyWatcher::MovedFrom},
        {IN_MOVED_TO, InotifyWatcher::MovedTo},
        {IN_DELETE_SELF, InotifyWatcher::WatchedFolderDeleted},
        {IN_MOVE_SELF, InotifyWatcher::WatchedFolderMoved},
        {IN_IGNORED, InotifyWatcher::WatchRemoved},
        {IN_Q_OVERFLOW, InotifyWatcher::Overflow},
        {IN_ISDIR, InotifyWatcher::IsFolder},
    };
    // One kernel event can carry several bits: IN_CREATE with IN_ISDIR becomes Created | IsFolder,
    // 1 + 2048 = 2049. Bits not in the table are dropped.
    for (const auto &entry : table) {
        if (mask & entry.first)
            what |= entry.second;
    }
    return what;
}

} // namespace

InotifyWatcher::InotifyWatcher()
    : _fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
}

InotifyWatcher::~InotifyWatcher()
{
    if (_fd >= 0)
        ::close(_fd);
}

InotifyWatcher::AddResult InotifyWatcher::addWatch(const QString &folder, Scope scope, int *watch, QString *error)
{
    *watch = -1;
    if (_fd < 0) {
        if (error)
            *error = QStringLiteral("no inotify instance");
        return WatchFailed;
    }
    const QByteArray path = QFile::encodeName(folder);
    // For a folder already watched the kernel replaces the old mask, so asking with CreationsOnly
    // narrows an Everything watch.
    const int added = ::inotify_add_watch(_fd, path.constData(), scope == Everything ? kEverythingMask : kCreationsMask);
    if (added >= 0) {
        *watch = added;
        return WatchAdded;
    }
    // Saved first, since the string calls below may change errno.
    const int code = errno;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(code));
    return code == ENOSPC ? WatchLimitReached : WatchFailed;
}

void InotifyWatcher::removeWatch(int watch)
{
    // The kernel answers with IN_IGNORED, so a WatchRemoved event for this number can still arrive
    // in readEvents().
    if (_fd >= 0 && watch >= 0)
        ::inotify_rm_watch(_fd, watch);
}

QList<InotifyWatcher::Event> InotifyWatcher::readEvents()
{
    QList<Event> events;
    if (_fd < 0)
        return events;
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        // Once the queue is empty the non-blocking read() fails with EAGAIN, which ends the loop.
        const ssize_t size = ::read(_fd, buffer, sizeof buffer);
        if (size <= 0) {
            if (size < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t offset = 0; offset < size;) {
            const auto *raw = reinterpret_cast<const struct inotify_event *>(buffer + offset);
            Event event;
            event.watch = raw->wd;
            event.what = translate(raw->mask);
            event.cookie = raw->cookie;
            if (raw->len > 0)
                event.name = QFile::decodeName(QByteArray(raw->name, int(::strnlen(raw->name, raw->len))));
            events << event;
            // raw->len includes the name's null padding: "a.txt" padded to 16 bytes after the
            // 16-byte header moves offset by 32.
            offset += ssize_t(sizeof(struct inotify_event)) + raw->len;
        }
    }
    return events;
}

int InotifyWatcher::maxUserWatches()
{
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toInt();
}

#include "DirWatcher.h"

#include "FileStatus.h"
#include "InotifyWatcher.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQueue>
#include <QSocketNotifier>
#include <QTimer>

#include <utility>

namespace {

const QString kHiddenFolder = QStringLiteral(".vek");
const QString kLocalEditFolder = QStringLiteral(".vek/localedit");
const QString kLocalEditName = QStringLiteral(".vek\\localedit");
const QString kRecycleBin = QStringLiteral("$RECYCLE.BIN");
// The two halves of a rename are queued by one system call; a move-out whose other half
// has not come within this time left the tree.
constexpr int kMovePairingMs = 50;
// Above this many remembered names, the expired ones are dropped.
constexpr int kRecentPurgeSize = 4096;

// The online-edit reports are de-duplicated apart from the sync's own: their key starts with
// the separator, which no reported name (relative, "\" only between names) does.
QString localEditKey(const QString &name)
{
    return QLatin1Char('\\') + name;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString childPath(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : QString(folder + QLatin1Char('/') + name);
}

bool isInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// A change of the attributes counts as a modification only when it set the write time to
// about now (a "touch"); the program's own file ids and permission changes leave it alone.
bool writeTimeJustChanged(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return false;
    return qAbs(info.lastModified().msecsTo(info.metadataChangeTime())) < 1000;
}

// The device and inode of the folder at path (0, 0 when no folder is there).
std::pair<quint64, quint64> folderIdentity(const QString &path)
{
    const FileStatus status = FileStatus::of(QFile::encodeName(path));
    if (!status.isFolder())
        return {0, 0};
    const struct statx &info = status.info();
    return {(quint64(info.stx_dev_major) << 32) | info.stx_dev_minor, quint64(info.stx_ino)};
}

// Posts then to receiver when the last copy goes: after the work on the watcher thread it was
// handed to, or when the watcher stopped before that work and it was dropped.
struct Continuation
{
    Continuation(QObject *receiver, std::function<void()> then)
        : receiver(receiver)
        , then(std::move(then))
    {
    }
    Continuation(const Continuation &) = delete;
    Continuation &operator=(const Continuation &) = delete;
    ~Continuation()
    {
        if (receiver)
            QMetaObject::invokeMethod(receiver.data(), std::move(then), Qt::QueuedConnection);
    }
    QPointer<QObject> receiver;
    std::function<void()> then;
};

} // namespace

DirWatcher::DirWatcher(const QString &folderPath)
    : _folderPath(QDir::cleanPath(folderPath))
{
    setObjectName(QStringLiteral("vek-sync-watch"));
}

DirWatcher::~DirWatcher()
{
    quit();
    wait();
}

void DirWatcher::clearRecentNames()
{
    QMutexLocker lock(&_recentMutex);
    _recent.clear();
}

void DirWatcher::forgetRecentName(const QString &name)
{
    QMutexLocker lock(&_recentMutex);
    _recent.remove(name);
}

void DirWatcher::clearRecentEditNames()
{
    const QString prefix = localEditKey(QString());
    QMutexLocker lock(&_recentMutex);
    for (auto it = _recent.begin(); it != _recent.end();) {
        if (it.key().startsWith(prefix))
            it = _recent.erase(it);
        else
            ++it;
    }
}

void DirWatcher::run()
{
    _inotify = std::make_unique<InotifyWatcher>();
    if (!_inotify->isValid() || !QFileInfo(_folderPath).isDir()) {
        qCritical().noquote() << QStringLiteral("CDirectoryChangeWatcher::WatchDirectory() -- Couldn't open directory "
                                                "for monitoring. %1")
                                     .arg(_folderPath);
        _inotify.reset();
        return;
    }
    QObject context;
    QSocketNotifier notifier(_inotify->descriptor(), QSocketNotifier::Read);
    QTimer moveTimer;
    moveTimer.setSingleShot(true);
    moveTimer.setInterval(kMovePairingMs);
    connect(&notifier, &QSocketNotifier::activated, &context, [this] { readNotifications(); });
    connect(&moveTimer, &QTimer::timeout, &context, [this] { flushPendingMoves(); });
    _notifier = &notifier;
    _moveTimer = &moveTimer;

    if (!watchFolder(QString())) {
        qCritical().noquote() << QStringLiteral("ReadDirectoryChangesW has failed. %1").arg(_folderPath);
    } else {
        watchTree(QString(), false);
        _context = &context;
        emit watchStarted();
        exec();
    }
    // Stopping reports nothing more: a pending move-out is dropped with the rest.
    _context = nullptr;
    _notifier = nullptr;
    _moveTimer = nullptr;
    _pendingMoves.clear();
    _pathOfWatch.clear();
    _watchOfPath.clear();
    _watchedInode.store(0);
    _inotify.reset();
}

void DirWatcher::afterPendingNotifications(QObject *receiver, std::function<void()> then)
{
    onWatcherThreadThen(&DirWatcher::readNotifications, receiver, std::move(then));
}

bool DirWatcher::watchesFolderOnDisk() const
{
    const quint64 inode = _watchedInode.load();
    return inode != 0 && folderIdentity(_folderPath) == std::make_pair(_watchedDevice.load(), inode);
}

void DirWatcher::watchAgain(QObject *receiver, std::function<void()> then)
{
    onWatcherThreadThen(&DirWatcher::rewatchFolder, receiver, std::move(then));
}

void DirWatcher::onWatcherThreadThen(void (DirWatcher::*step)(), QObject *receiver, std::function<void()> then)
{
    auto continuation = std::make_shared<Continuation>(receiver, std::move(then));
    QObject *context = threadContext();
    if (!context)
        return;
    QMetaObject::invokeMethod(context, [this, step, continuation] { (this->*step)(); }, Qt::QueuedConnection);
}

void DirWatcher::dropWatches()
{
    // What the old watches still report (queued now, or their removal) belongs to no folder of
    // the sync any more: their numbers are forgotten, so it is dropped as it comes.
    const QHash<unsigned, PendingMove> moves = std::exchange(_pendingMoves, {});
    for (const PendingMove &move : moves)
        removeDetachedWatches(move.watches);
    for (auto it = _pathOfWatch.cbegin(); it != _pathOfWatch.cend(); ++it)
        _inotify->removeWatch(it.key());
    _pathOfWatch.clear();
    _watchOfPath.clear();
    _watchedInode.store(0);
}

void DirWatcher::syncFolderLeft(const char *logText)
{
    _watchedInode.store(0);
    qCritical().noquote() << logText << _folderPath;
    emit syncFolderGone();
}

void DirWatcher::rewatchFolder()
{
    dropWatches();
    if (!watchFolder(QString())) {
        qCritical().noquote() << "the sync folder cannot be watched again:" << _folderPath;
        return;
    }
    qInfo().noquote() << "the sync folder is another one now; it is watched anew:" << _folderPath;
    watchTree(QString(), false);
}

void DirWatcher::readNotifications()
{
    const QList<InotifyWatcher::Event> events = _inotify->readEvents();
    for (const InotifyWatcher::Event &event : events)
        handleEvent(event.watch, event.what, event.cookie, event.name);
}

void DirWatcher::handleEvent(int watch, unsigned what, unsigned cookie, const QString &name)
{
    if (what & InotifyWatcher::Overflow) {
        qCritical() << "the change notifications overflowed; the next walk covers the whole sync folder";
        emit fullWalkNeeded();
        // Folders made while notifications were lost have no watch yet.
        watchTree(QString(), false);
        return;
    }
    const auto folder = _pathOfWatch.constFind(watch);
    if (folder == _pathOfWatch.constEnd())
        return;
    const QString folderRelative = folder.value();
    if (name.isEmpty()) {
        if (what & InotifyWatcher::WatchRemoved) {
            if (_watchOfPath.value(folderRelative, -1) == watch)
                _watchOfPath.remove(folderRelative);
            _pathOfWatch.remove(watch);
            if (folderRelative.isEmpty())
                syncFolderLeft("the sync folder is gone; its changes are no longer watched:");
        } else if ((what & InotifyWatcher::WatchedFolderMoved) && folderRelative.isEmpty()) {
            // The watches follow the moved folder: what happens in it now is no change of the
            // sync folder. They go; a folder put at the path again is watched anew.
            dropWatches();
            syncFolderLeft("the sync folder was moved away; its changes are no longer watched:");
        }
        return;
    }
    const QString relative = childPath(folderRelative, name);
    const bool isFolder = what & InotifyWatcher::IsFolder;
    if (relative == kHiddenFolder && (what & (InotifyWatcher::Deleted | InotifyWatcher::MovedFrom))) {
        // The mark of the synced folder went (the folder itself lingers while the client holds
        // its database open): the folder is no longer the one that was synced.
        qCritical().noquote() << "the sync folder's hidden folder is gone:" << _folderPath;
        emit syncFolderGone();
    }
    if (folderRelative == kHiddenFolder) {
        // Of the hidden folder, only the local-edit folder and items moved in from the tree
        // (which leave the sync) are of interest.
        if (what & InotifyWatcher::MovedTo)
            handleMovedTo(relative, isFolder, cookie);
        else if (relative == kLocalEditFolder && isFolder && (what & InotifyWatcher::Created))
            watchTree(relative, true);
        return;
    }
    if (what & InotifyWatcher::Created) {
        reportAdded(relative);
        if (isFolder && shouldWatch(relative))
            watchTree(relative, true);
    } else if (what & InotifyWatcher::Deleted) {
        reportRemoved(relative);
    } else if (what & (InotifyWatcher::Modified | InotifyWatcher::ClosedAfterWrite)) {
        if (!isFolder)
            reportModified(relative);
    } else if (what & InotifyWatcher::AttributesChanged) {
        if (!isFolder && writeTimeJustChanged(absolutePath(relative)))
            reportModified(relative, ModifiedBy::Attributes);
    } else if (what & InotifyWatcher::MovedFrom) {
        _pendingMoves.insert(cookie, PendingMove{relative, isFolder,
                                                 isFolder ? detachWatchesUnder(relative) : WatchesBelow()});
        _moveTimer->start();
    } else if (what & InotifyWatcher::MovedTo) {
        handleMovedTo(relative, isFolder, cookie);
    }
}

void DirWatcher::handleMovedTo(const QString &relative, bool isFolder, unsigned cookie)
{
    const auto pending = _pendingMoves.find(cookie);
    if (pending == _pendingMoves.end()) {
        // Moved in from outside the tree: new here, content and all.
        reportAdded(relative);
        if (isFolder && shouldWatch(relative))
            watchTree(relative, false);
        return;
    }
    const PendingMove from = pending.value();
    _pendingMoves.erase(pending);
    if (isFolder) {
        if (!shouldWatch(relative))
            removeDetachedWatches(from.watches);
        else if (!from.watches.isEmpty())
            attachWatches(from.watches, relative);
        else
            watchTree(relative, false);
    }
    reportRenamed(relative, from.relative);
}

void DirWatcher::flushPendingMoves()
{
    const QHash<unsigned, PendingMove> moves = std::exchange(_pendingMoves, {});
    for (const PendingMove &move : moves) {
        reportRemoved(move.relative);
        removeDetachedWatches(move.watches);
    }
}

bool DirWatcher::shouldWatch(const QString &relative) const
{
    const QStringList names = relative.split(QLatin1Char('/'));
    if (!names.first().startsWith(kHiddenFolder)) {
        // Another sync folder's hidden folder in the tree is never synced: its client's writes
        // to its database and log are no changes here.
        return !names.mid(1).contains(kHiddenFolder);
    }
    return relative == kHiddenFolder || isInside(relative, kLocalEditFolder);
}

void DirWatcher::watchTree(const QString &relative, bool reportContent)
{
    QQueue<QString> folders;
    folders.enqueue(relative);
    while (!folders.isEmpty()) {
        const QString folder = folders.dequeue();
        if (!watchFolder(folder) && !reportContent)
            continue;
        const QFileInfoList entries = QDir(absolutePath(folder))
                                          .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                             | QDir::NoDotAndDotDot,
                                                         QDir::Unsorted);
        for (const QFileInfo &entry : entries) {
            const QString child = childPath(folder, entry.fileName());
            if (reportContent)
                reportAdded(child);
            // A link to a folder is never followed: it may lead out of the tree or round.
            if (entry.isDir() && !entry.isSymLink() && shouldWatch(child))
                folders.enqueue(child);
        }
    }
}

bool DirWatcher::watchFolder(const QString &relative)
{
    const auto scope = relative == kHiddenFolder ? InotifyWatcher::CreationsOnly : InotifyWatcher::Everything;
    int watch = -1;
    QString error;
    switch (_inotify->addWatch(absolutePath(relative), scope, &watch, &error)) {
    case InotifyWatcher::WatchAdded: {
        const QString previous = _pathOfWatch.value(watch);
        if (_pathOfWatch.contains(watch) && previous != relative)
            _watchOfPath.remove(previous);
        _pathOfWatch.insert(watch, relative);
        _watchOfPath.insert(relative, watch);
        if (relative.isEmpty()) {
            const auto identity = folderIdentity(_folderPath);
            _watchedDevice.store(identity.first);
            _watchedInode.store(identity.second);
        }
        return true;
    }
    case InotifyWatcher::WatchLimitReached:
        if (!_limitReported) {
            _limitReported = true;
            const QString message =
                QStringLiteral("The system's limit of watched folders (fs.inotify.max_user_watches = %1) is reached: "
                               "changes in \"%2\" and further new folders are found only when the sync folder is "
                               "walked. Raise the limit, for example with "
                               "\"sysctl fs.inotify.max_user_watches=524288\".")
                    .arg(InotifyWatcher::maxUserWatches())
                    .arg(absolutePath(relative));
            qCritical().noquote() << message;
            emit watchLimitReached(message);
        }
        return false;
    case InotifyWatcher::WatchFailed:
        // The folder went away before it could be watched; its removal is reported anyway.
        qDebug().noquote() << "cannot watch" << absolutePath(relative) << error;
        return false;
    }
    return false;
}

DirWatcher::WatchesBelow DirWatcher::detachWatchesUnder(const QString &relative)
{
    WatchesBelow detached;
    const QHash<QString, int> watches = _watchOfPath;
    for (auto it = watches.constBegin(); it != watches.constEnd(); ++it) {
        if (!isInside(it.key(), relative))
            continue;
        detached.insert(it.value(), it.key().mid(relative.size()));
        _watchOfPath.remove(it.key());
        _pathOfWatch.remove(it.value());
    }
    return detached;
}

void DirWatcher::attachWatches(const WatchesBelow &watches, const QString &relative)
{
    for (auto it = watches.constBegin(); it != watches.constEnd(); ++it) {
        const QString path = relative + it.value();
        _pathOfWatch.insert(it.key(), path);
        _watchOfPath.insert(path, it.key());
    }
}

void DirWatcher::removeDetachedWatches(const WatchesBelow &watches)
{
    for (auto it = watches.constBegin(); it != watches.constEnd(); ++it) {
        // The folder came back meanwhile (moved in again): adding its watch returned this one.
        if (!_pathOfWatch.contains(it.key()))
            _inotify->removeWatch(it.key());
    }
}

QString DirWatcher::reportedName(const QString &relative)
{
    if (relative.contains(QLatin1Char('\\'))) {
        qWarning().noquote() << "not synced: the name holds a \"\\\", which the server cannot take:"
                             << absolutePath(relative);
        // The walk of the nearest folder whose path holds none lists the item, and logs it or
        // finds it gone.
        QStringList folder;
        for (const QString &name : relative.split(QLatin1Char('/'))) {
            if (name.contains(QLatin1Char('\\')))
                break;
            folder << name;
        }
        if (folder.value(0) != kHiddenFolder)
            emit unsyncableNameChanged(folder.join(QLatin1Char('\\')));
        return QString();
    }
    return QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

void DirWatcher::reportAdded(const QString &relative)
{
    const QString name = reportedName(relative);
    if (name.isNull())
        return;
    if (name.contains(kLocalEditName)) {
        remember(localEditKey(name));
        emit fsMenuFileAddedEvent(name);
    }
    if (name.startsWith(kHiddenFolder) || name.contains(kRecycleBin))
        return;
    // Not remembered: the first write after an item appeared (a file the engine placed, then
    // rewritten by the user) is a change of its own. The change handler leaves the writes of a
    // file still being made to the batch that records it.
    qDebug().noquote() << "added:" << name;
    emit fsFileAddedEvent(name);
}

void DirWatcher::reportRemoved(const QString &relative)
{
    const QString name = reportedName(relative);
    if (name.isNull() || name.startsWith(kHiddenFolder))
        return;
    remember(name);
    qDebug().noquote() << "removed:" << name;
    emit fsFileRemovedEvent(name);
}

void DirWatcher::reportModified(const QString &relative, ModifiedBy by)
{
    const QString name = reportedName(relative);
    if (name.isNull())
        return;
    if (name.contains(kLocalEditName)) {
        // Every write of a large file is a notification; one report per window will do.
        const QString key = localEditKey(name);
        if (!isRecent(key)) {
            remember(key);
            emit fsMenuFileModifiedEvent(name);
        }
    }
    if (name.startsWith(kHiddenFolder) || name.contains(kRecycleBin) || isRecent(name))
        return;
    // A change of attributes alone (another name of a file just written removed, as when a
    // download is placed) opens no window: the write that may follow it is reported.
    if (by == ModifiedBy::Write)
        remember(name);
    qDebug().noquote() << "modified:" << name;
    emit fsFileModifiedEvent(name, by == ModifiedBy::Attributes);
}

void DirWatcher::reportRenamed(const QString &newRelative, const QString &oldRelative)
{
    const QString newName = reportedName(newRelative);
    const QString oldName = reportedName(oldRelative);
    if (newName.isNull() || oldName.isNull()) {
        // One side cannot be synced: for the sync, the item appears or disappears.
        if (!newName.isNull())
            reportAdded(newRelative);
        else if (!oldName.isNull())
            reportRemoved(oldRelative);
        return;
    }
    const bool newHidden = newName.startsWith(kHiddenFolder);
    const bool oldHidden = oldName.startsWith(kHiddenFolder);
    if (newHidden || oldHidden) {
        // Into or out of the hidden folder: for the sync, the item disappears or appears.
        if (newHidden && !oldHidden)
            reportRemoved(oldRelative);
        else if (!newHidden && oldHidden)
            reportAdded(newRelative);
        else if (newName.contains(kLocalEditName))
            emit fsMenuFileModifiedEvent(newName); // an editor saving through a renamed temporary file
        return;
    }
    // Never dropped for a recent report of the new name: a rename is no repeat of an earlier
    // change, and without it the old name's item would be lost to the sync. Nor does it hide
    // the next write of the item it renamed.
    qDebug().noquote() << "renamed:" << oldName << "->" << newName;
    emit fsFileRenamedEvent(newName, oldName);
}

bool DirWatcher::isRecent(const QString &name)
{
    QMutexLocker lock(&_recentMutex);
    const auto found = _recent.find(name);
    if (found == _recent.end())
        return false;
    if (nowMs() - found.value() < _recentWindowMs.load())
        return true;
    _recent.erase(found);
    return false;
}

void DirWatcher::remember(const QString &name)
{
    QMutexLocker lock(&_recentMutex);
    const qint64 now = nowMs();
    _recent.insert(name, now);
    if (_recent.size() <= _recentPurgeSize)
        return;
    for (auto it = _recent.begin(); it != _recent.end();)
        it = now - it.value() >= _recentWindowMs.load() ? _recent.erase(it) : std::next(it);
    // A burst keeps its names for the window: purge again only once the list doubled.
    _recentPurgeSize = qMax(kRecentPurgeSize, 2 * _recent.size());
}

QString DirWatcher::absolutePath(const QString &relative) const
{
    return relative.isEmpty() ? _folderPath : QString(_folderPath + QLatin1Char('/') + relative);
}

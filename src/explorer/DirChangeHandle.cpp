#include "DirChangeHandle.h"

#include "DirWatcher.h"
#include "ExpectedLocalChanges.h"
#include "FSNode.h"
#include "FileSystemHelpers.h"
#include "LocalItemStamp.h"
#include "ItemPath.h"
#include "SessionServices.h"
#include "SessionTimers.h"
#include "SyncEngine.h"
#include "SyncNameFilter.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>
#include <QVariantList>

namespace {

const QChar kSeparator = QLatin1Char('\\');
// The time a removal is recorded with.
constexpr quint32 kRemovalMarker = 1;

QString itemPathOf(const QString &name)
{
    return kSeparator + name;
}

QString nameOf(const QString &itemPath)
{
    return itemPath.mid(itemPath.lastIndexOf(kSeparator) + 1);
}

QString folderOf(const QString &itemPath)
{
    return itemPath.left(itemPath.lastIndexOf(kSeparator));
}

} // namespace

DirChangeHandle::DirChangeHandle(const QString &syncDir, ExpectedLocalChanges &expected, QObject *parent)
    : QObject(parent)
    , _syncDir(syncDir)
    , _databasePath(gAppUserDatabasePathOf(syncDir))
    , _expected(expected)
    , _batchTimer(new QTimer(this))
{
    _batchTimer->setSingleShot(true);
    connect(_batchTimer, &QTimer::timeout, this, &DirChangeHandle::addFiles);
}

DirChangeHandle::~DirChangeHandle()
{
    // Waits for a walk that records the batch right now.
    if (_engine)
        _engine->setBeforeWalk({});
}

void DirChangeHandle::setSyncEngine(SyncEngine *engine)
{
    if (_engine)
        _engine->setBeforeWalk({});
    _engine = engine;
    if (_engine)
        _engine->setBeforeWalk([this] { recordPendingAdded(); });
}

void DirChangeHandle::connectWatcher(DirWatcher *watcher)
{
    _watcher = watcher;
    connect(watcher, &DirWatcher::fsFileAddedEvent, this, &DirChangeHandle::fileAdded);
    connect(watcher, &DirWatcher::fsFileRemovedEvent, this, &DirChangeHandle::fileRemoved);
    connect(watcher, &DirWatcher::fsFileModifiedEvent, this, &DirChangeHandle::fileModified);
    connect(watcher, &DirWatcher::fsFileRenamedEvent, this, &DirChangeHandle::fileRenamed);
}

std::unique_ptr<UserDatabase> DirChangeHandle::openDatabase() const
{
    if (_databasePath.isEmpty() || !QFileInfo::exists(_databasePath)) {
        qWarning().noquote() << "the sync folder's database is gone; nothing is read or recorded there:" << _databasePath;
        return nullptr;
    }
    return std::make_unique<UserDatabase>(_databasePath);
}

QString DirChangeHandle::localPathOf(const QString &itemPath) const
{
    return gAppLocalPathFromItem(_syncDir, itemPath);
}

bool DirChangeHandle::isIgnoredPath(const QString &itemPath) const
{
    // The hidden folder of the client, as the watcher names it (by its prefix).
    if (itemPath.startsWith(QLatin1String("\\.vek")))
        return true;
    const QString name = nameOf(itemPath);
    const QString localPath = localPathOf(itemPath);
    // An empty, "." or ".." name never names an item of the folder.
    if (localPath.isNull())
        return true;
    // Every rule but the Office lock files' asks for a "." in the name: no look at the disk.
    if (!name.contains(QLatin1Char('.')))
        return gAppIsFilteredName(name, false, {});
    // The filter list is read by value: the session may change it on another thread.
    const SessionServices *session = SessionServices::installed();
    const QStringList filters = session ? session->webFilterFormats() : QStringList();
    return gAppIsFilteredName(name, isFolder(itemPath, localPath), filters);
}

bool DirChangeHandle::isFolder(const QString &itemPath, const QString &localPath) const
{
    if (gAppPathTaken(localPath))
        return gAppIsRealFolder(localPath);
    // One just removed is known to the snapshot only.
    const std::unique_ptr<UserDatabase> database = openDatabase();
    return database && database->getIsDirByItemPath(itemPath);
}

void DirChangeHandle::noteChangeDuringRun()
{
    const SyncEngine::State state = _engine ? _engine->state() : SyncEngine::Idle;
    if (state == SyncEngine::Analysing || state == SyncEngine::Syncing)
        _changeDuringRun.store(true);
}

bool DirChangeHandle::mayTrigger() const
{
    return _engine && _engine->state() != SyncEngine::Paused;
}

void DirChangeHandle::trigger()
{
    _engine->triggerForLocalChange();
    emit syncTriggered();
}

void DirChangeHandle::markUnsynced(const QString &name, bool removed, bool written)
{
    const QString itemPath = itemPathOf(name);
    if (recordChange(itemPath, removed, written) && mayTrigger() && !hasPendingAdded())
        trigger();
}

bool DirChangeHandle::recordChange(const QString &itemPath, bool removed, bool written)
{
    const QString localPath = localPathOf(itemPath);
    if (localPath.isNull())
        return false;
    const std::unique_ptr<UserDatabase> database = openDatabase();
    if (!database)
        return false;
    if (!removed) {
        const QFileInfo info(localPath);
        if (!gAppPathTaken(info))
            return false;
        // The user's write is read whatever the file's stamp says then: a program may have set
        // its time back, or written within the second a file system keeps.
        if (written)
            database->requireContentRead(itemPath);
        // A fresh number: only a walk that begins after it settles the mark, whatever step a
        // run is at.
        database->updateUnsyncedItem(itemPath, gAppWriteTime(info), UserDatabase::FreshMark);
    } else {
        if (_engine)
            _engine->noteLocalRemoval(itemPath);
        database->updateUnsyncedItem(itemPath, kRemovalMarker, UserDatabase::FreshMark);
        // What was recorded inside a removed folder is gone with it; removal markers stay.
        database->removeTempUnyncedItem(itemPath, 0, true);
        database->updateFileItemDownloaded(itemPath, true);
    }
    noteChangeDuringRun();
    gAppNotifyShellChanged(_syncDir, itemPath);
    return true;
}

void DirChangeHandle::followUsersRename(UserDatabase &database, const QString &newItemPath,
                                        const QString &oldItemPath)
{
    database.updateUnsyncedSubItems(newItemPath, oldItemPath);
    database.removeTempUnyncedItem(oldItemPath, 0, false);
    // Moved to another folder: the folder it left is walked too, which finds it gone from
    // there (a file the engine has just placed and the user's program moves on at once).
    if (folderOf(newItemPath) != folderOf(oldItemPath))
        database.updateUnsyncedItem(oldItemPath, kRemovalMarker, UserDatabase::FreshMark);
}

void DirChangeHandle::dropOwn(const char *what, const QString &name)
{
    qDebug().noquote() << "the engine's own change," << what << name;
    // Its report opened no window for the user's: a write that follows it is reported.
    if (_watcher)
        _watcher->forgetRecentName(name);
}

QStringList DirChangeHandle::takePendingAdded()
{
    QMutexLocker lock(&_pendingMutex);
    _pendingAddedNames.clear();
    return std::exchange(_pendingAdded, {});
}

bool DirChangeHandle::hasPendingAdded() const
{
    QMutexLocker lock(&_pendingMutex);
    return !_pendingAdded.isEmpty();
}

bool DirChangeHandle::isPendingAdded(const QString &name) const
{
    QMutexLocker lock(&_pendingMutex);
    return _pendingAddedNames.contains(name);
}

void DirChangeHandle::renamePendingAdded(const QString &newName, const QString &oldName)
{
    const QString oldInside = oldName + kSeparator;
    QMutexLocker lock(&_pendingMutex);
    for (QString &name : _pendingAdded) {
        if (name == oldName)
            name = newName;
        else if (name.startsWith(oldInside))
            name = newName + name.mid(oldName.size());
    }
    _pendingAddedNames = QSet<QString>(_pendingAdded.cbegin(), _pendingAdded.cend());
}

void DirChangeHandle::fileAdded(const QString &name)
{
    const QString itemPath = itemPathOf(name);
    if (isIgnoredPath(itemPath))
        return;
    if (_expected.takeAdded(itemPath, LocalItemStamp::ofPath(localPathOf(itemPath)))) {
        dropOwn("added:", name);
        return;
    }
    qDebug().noquote() << "fileAdded:" << name;
    {
        QMutexLocker lock(&_pendingMutex);
        _pendingAdded.append(name);
        _pendingAddedNames.insert(name);
    }
    _batchTimer->start(SessionTimers::interval(SessionTimers::LocalChangeBatch));
}

void DirChangeHandle::addFiles()
{
    recordAdded(takePendingAdded(), false);
}

void DirChangeHandle::recordPendingAdded()
{
    const QStringList names = takePendingAdded();
    if (names.isEmpty())
        return;
    qDebug() << "a walk begins: the" << names.size() << "new files of the pending batch are recorded first";
    // Its timer has nothing left to record, unless new files came meanwhile; stopped on its
    // own thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!hasPendingAdded())
                _batchTimer->stop();
        },
        Qt::QueuedConnection);
    recordAdded(names, true);
}

void DirChangeHandle::recordAdded(const QStringList &names, bool walkStarting)
{
    QList<QVariantList> rows;
    QStringList recorded;
    bool lastExists = false;
    for (const QString &name : names) {
        const QString itemPath = itemPathOf(name);
        lastExists = false;
        const QString localPath = localPathOf(itemPath);
        const QFileInfo info(localPath);
        // A name gone again before its batch is dropped silently.
        if (localPath.isNull() || !gAppPathTaken(info))
            continue;
        rows.append(QVariantList{itemPath, gAppWriteTime(info), UserDatabase::FreshMark});
        recorded.append(itemPath);
        lastExists = true;
    }
    if (rows.isEmpty())
        return;
    const std::unique_ptr<UserDatabase> database = openDatabase();
    // One transaction for the batch: a copied folder of thousands of files is one write.
    if (!database || !database->updateUnsyncedItems(rows))
        return;
    // The batch a walk records as it begins is its own: no run after it.
    if (!walkStarting)
        noteChangeDuringRun();
    for (const QString &itemPath : recorded)
        gAppNotifyShellChanged(_syncDir, itemPath);
    // One run for the burst, started by its last file, and only when that one is still there.
    if (!walkStarting && lastExists && mayTrigger())
        trigger();
}

void DirChangeHandle::fileRemoved(const QString &name)
{
    const QString itemPath = itemPathOf(name);
    if (isIgnoredPath(itemPath))
        return;
    if (_expected.takeRemoved(itemPath)) {
        dropOwn("removed:", name);
        return;
    }
    qDebug().noquote() << "fileRemoved:" << name;
    if (const std::unique_ptr<UserDatabase> database = openDatabase())
        database->removeFileSyncerByItemPath(itemPath);
    // A folder moved away is reported once its move could not be paired, after what was made
    // at its name meanwhile: the name holds an item again, which the walk compares with the row.
    const bool madeAgain = gAppPathTaken(localPathOf(itemPath));
    markUnsynced(name, !madeAgain);
}

void DirChangeHandle::fileModified(const QString &name, bool attributesOnly)
{
    const QString itemPath = itemPathOf(name);
    const QString localPath = localPathOf(itemPath);
    if (localPath.isNull() || !gAppLocalPathFits(localPath))
        return;
    if (isIgnoredPath(itemPath))
        return;
    const QFileInfo info(localPath);
    if (!gAppPathTaken(info)) {
        if (_expected.takeRemoved(itemPath))
            dropOwn("removed:", name);
        else
            markUnsynced(name, true);
        return;
    }
    if (gAppIsRealFolder(info)) {
        // A folder's own time is kept in the snapshot; its content reports its own changes.
        const std::unique_ptr<UserDatabase> database = openDatabase();
        std::unique_ptr<FSNode> node;
        if (database && database->getMetadataByItemPath(itemPath, node) && node) {
            node->last_modified = gAppWriteTime(info);
            database->updateMetadata(*node);
        }
        return;
    }
    if (_expected.takeModified(itemPath, LocalItemStamp::ofPath(localPath), attributesOnly)) {
        dropOwn("modified:", name);
        return;
    }
    // A file being made: its batch records it.
    if (isPendingAdded(name))
        return;
    qDebug().noquote() << "fileModified:" << name;
    markUnsynced(name, false, true);
}

void DirChangeHandle::fileRenamed(const QString &newName, const QString &oldName)
{
    const QString newItemPath = itemPathOf(newName);
    const QString oldItemPath = itemPathOf(oldName);
    if (isIgnoredPath(newItemPath)) {
        // Renamed to a name the sync leaves out (a.txt to a.tmp): for the sync the item went.
        if (!isIgnoredPath(oldItemPath))
            fileRemoved(oldName);
        return;
    }
    // New files still waiting for their batch moved with the rename (content unpacked into a
    // temporary folder that is then renamed): the batch records them, and starts the run,
    // under their new names. Left under the old ones they would be found gone and dropped,
    // and the run the rename deferred to the batch would never start.
    renamePendingAdded(newName, oldName);
    const bool own = _expected.takeRenamed(newItemPath, oldItemPath, LocalItemStamp::ofPath(localPathOf(newItemPath)));
    if (const std::unique_ptr<UserDatabase> database = openDatabase()) {
        // The engine's own rename brings its rows along itself; the user's marks stay where
        // they were made.
        if (!own)
            followUsersRename(*database, newItemPath, oldItemPath);
        const QString newLocalPath = localPathOf(newItemPath);
        if (newLocalPath.isNull() || !gAppIsRealFolder(newLocalPath))
            database->removeFileSyncer2(oldItemPath);
    }
    if (own) {
        dropOwn("renamed to", newName);
        return;
    }
    qDebug().noquote() << "fileRenamed: from" << oldName << "to" << newName;
    markUnsynced(newName, false);
}

/*
 * Holds the session values and the last disk-space reply behind one mutex; getters return copies
 * made under the lock, so other threads can read while a test changes them. The service pointers
 * are plain fields outside that lock.
 */
#include "FakeSessionServices.h"

#include "AppPaths.h"

#include <QMutexLocker>
#include <QSettings>

FakeSessionServices::FakeSessionServices()
{
    SessionServices::install(this);
}

FakeSessionServices::~FakeSessionServices()
{
    SessionServices::uninstall(this);
}

QString FakeSessionServices::syncDiskId() const
{
    QMutexLocker lock(&_mutex);
    return _syncDiskId;
}

QString FakeSessionServices::syncDirPath() const
{
    QMutexLocker lock(&_mutex);
    return _syncDirPath;
}

QStringList FakeSessionServices::webFilterFormats() const
{
    QMutexLocker lock(&_mutex);
    return _webFilterFormats;
}

void FakeSessionServices::setWebFilterFormats(const QStringList &formats)
{
    QMutexLocker lock(&_mutex);
    _webFilterFormats = formats;
}

void FakeSessionServices::updateSyncDiskSpace(const QVariantMap &reply, bool storeRevision)
{
    QMutexLocker lock(&_mutex);
    _lastDiskSpaceReply = reply;
    // The kept reply then differs from the one passed in: it has no "revision".
    if (!storeRevision)
        _lastDiskSpaceReply.remove(QStringLiteral("revision"));
    ++_diskSpaceUpdates;
    // The next sync run sends the revision it finds there, as with the real session.
    if (storeRevision && !_syncDirPath.isEmpty()) {
        // Needs a sync folder path, since the options file lies beneath it. A reply without
        // "revision" stores 0. The settings object writes the file when it goes out of scope,
        // still under the lock.
        QSettings options(gAppHiddenDirOf(_syncDirPath) + QStringLiteral("/options.ini"), QSettings::IniFormat);
        options.setValue(QStringLiteral("app/revision"), reply.value(QStringLiteral("revision")).toInt());
    }
}

void FakeSessionServices::setSyncDiskId(const QString &id)
{
    QMutexLocker lock(&_mutex);
    _syncDiskId = id;
}

void FakeSessionServices::setSyncDirPath(const QString &path)
{
    QMutexLocker lock(&_mutex);
    _syncDirPath = path;
}

QVariantMap FakeSessionServices::lastDiskSpaceReply() const
{
    QMutexLocker lock(&_mutex);
    return _lastDiskSpaceReply;
}

int FakeSessionServices::diskSpaceUpdates() const
{
    QMutexLocker lock(&_mutex);
    return _diskSpaceUpdates;
}

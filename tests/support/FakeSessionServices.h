#pragma once

#include "SessionServices.h"

#include <QMutex>

// Stands in for the session manager in engine tests: installed for the fixture's life; the
// test sets the per-login objects it built and the session values.
class FakeSessionServices : public SessionServices
{
public:
    FakeSessionServices();
    ~FakeSessionServices() override;
    FakeSessionServices(const FakeSessionServices &) = delete;
    FakeSessionServices &operator=(const FakeSessionServices &) = delete;

    FileTransferTaskQueue *transferTaskQueue() override { return _transferTaskQueue; }
    FileSyncerQueue *fileSyncerQueue() override { return _fileSyncerQueue; }
    LocalServicesHub *cacheService() override { return _cacheService; }
    SyncEngine *syncEngine() override { return _syncEngine; }
    void setTransferTaskQueue(FileTransferTaskQueue *queue) { _transferTaskQueue = queue; }
    void setFileSyncerQueue(FileSyncerQueue *queue) { _fileSyncerQueue = queue; }
    void setCacheService(LocalServicesHub *service) { _cacheService = service; }
    void setSyncEngine(SyncEngine *engine) { _syncEngine = engine; }

    QString syncDiskId() const override;
    QString syncDirPath() const override;
    QStringList webFilterFormats() const override;
    void setWebFilterFormats(const QStringList &formats) override;
    // Like the session: with storeRevision, "revision" goes into the sync folder's options.
    void updateSyncDiskSpace(const QVariantMap &reply, bool storeRevision) override;
    void setSyncDiskId(const QString &id);
    void setSyncDirPath(const QString &path);

    // What the last updateSyncDiskSpace call was given.
    QVariantMap lastDiskSpaceReply() const;
    int diskSpaceUpdates() const;

private:
    FileTransferTaskQueue *_transferTaskQueue = nullptr;
    FileSyncerQueue *_fileSyncerQueue = nullptr;
    LocalServicesHub *_cacheService = nullptr;
    SyncEngine *_syncEngine = nullptr;

    mutable QMutex _mutex;
    QString _syncDiskId;
    QString _syncDirPath;
    QStringList _webFilterFormats;
    QVariantMap _lastDiskSpaceReply;
    int _diskSpaceUpdates = 0;
};

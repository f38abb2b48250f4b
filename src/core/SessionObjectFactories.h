#pragma once

#include <QString>

#include <functional>
#include <memory>

class LocalServicesHub;
class FileSyncerQueue;
class FileTransferTaskQueue;

// How the session makes its per-login objects without linking the libraries that define
// them: each of those libraries registers a function that builds its object for a sync
// folder. The shared pointer carries the library's own deleter, so the session can drop an
// object whose class it never sees. A kind nobody registered is made as null.
class SessionObjectFactories
{
public:
    template <typename T>
    using Factory = std::function<std::shared_ptr<T>(const QString &syncDirPath)>;

    static void setTransferTaskQueueFactory(Factory<FileTransferTaskQueue> factory);
    static void setFileSyncerQueueFactory(Factory<FileSyncerQueue> factory);
    static void setCacheServiceFactory(Factory<LocalServicesHub> factory);

    // Null (and a log line naming the kind) when no factory is registered.
    static std::shared_ptr<FileTransferTaskQueue> createTransferTaskQueue(const QString &syncDirPath);
    static std::shared_ptr<FileSyncerQueue> createFileSyncerQueue(const QString &syncDirPath);
    static std::shared_ptr<LocalServicesHub> createCacheService(const QString &syncDirPath);
};

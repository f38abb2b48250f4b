#pragma once

#include <QString>

#include <functional>
#include <memory>

class LocalServicesHub;
class FileSyncerQueue;
class FileTransferTaskQueue;
class FolderTransfers;
class QObject;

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
    static void setFolderTransfersFactory(Factory<FolderTransfers> factory);
    // The sender of finished chat uploads, typed QObject so that the session never links the
    // chat library; made after the login's transfer queue, which it is given.
    using ChatUploadSenderFactory = std::function<std::shared_ptr<QObject>(FileTransferTaskQueue *queue)>;
    static void setChatUploadSenderFactory(ChatUploadSenderFactory factory);
    // The login's push-message handler, typed QObject so that the session never links the
    // chat library; the session reaches it through its signals and invokable methods.
    using PushHandlerFactory = std::function<std::shared_ptr<QObject>(
        const QString &serverUri, const QString &clientId, const QString &topic, int persistenceType, int qos)>;
    static void setPushMessageHandlerFactory(PushHandlerFactory factory);

    // Null (and a log line naming the kind) when no factory is registered.
    static std::shared_ptr<FileTransferTaskQueue> createTransferTaskQueue(const QString &syncDirPath);
    static std::shared_ptr<FileSyncerQueue> createFileSyncerQueue(const QString &syncDirPath);
    static std::shared_ptr<LocalServicesHub> createCacheService(const QString &syncDirPath);
    static std::shared_ptr<FolderTransfers> createFolderTransfers(const QString &syncDirPath);
    // Null (and a log line) when none is registered: finished chat uploads are then not sent.
    static std::shared_ptr<QObject> createChatUploadSender(FileTransferTaskQueue *queue);
    // Null (and a log line) when none is registered: new messages are then not announced.
    static std::shared_ptr<QObject> createPushMessageHandler(const QString &serverUri, const QString &clientId,
                                                             const QString &topic, int persistenceType, int qos);
};

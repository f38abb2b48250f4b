/*
 * Holds one registered maker function per kind of session object and calls it when the session
 * asks for that object. A library hands its function to a setter, which moves it into a
 * function-local static; the matching create call later reads the same static and passes its
 * arguments on. A create call that comes before its setter therefore gives null and a log line.
 * The slots have no lock, so registration has to be finished before another thread creates
 * anything.
 */
#include "SessionObjectFactories.h"

#include <QDebug>

namespace {

// Each T instantiates its own copy of this function and so its own static slot, which is why
// setter and creator meet without a map or a key. The slot is built on first use, so a library may
// register during static initialisation, whatever the order of the source files.
template <typename T>
SessionObjectFactories::Factory<T> &factory()
{
    static SessionObjectFactories::Factory<T> registered;
    return registered;
}

template <typename T>
std::shared_ptr<T> create(const char *kind, const QString &syncDirPath)
{
    const SessionObjectFactories::Factory<T> &make = factory<T>();
    // Calling an empty std::function throws std::bad_function_call, so an unregistered kind has to
    // leave here.
    if (!make) {
        qInfo() << kind << "is not part of this build: the session goes on without it";
        return nullptr;
    }
    return make(syncDirPath);
}

// Kept apart from the template because this maker takes connection values instead of a sync
// folder.
SessionObjectFactories::PushHandlerFactory &pushHandlerFactory()
{
    static SessionObjectFactories::PushHandlerFactory registered;
    return registered;
}

SessionObjectFactories::ChatUploadSenderFactory &chatUploadSenderFactory()
{
    static SessionObjectFactories::ChatUploadSenderFactory registered;
    return registered;
}

} // namespace

// A second registration replaces the first, and an empty function unregisters the kind; objects
// already made are not affected.
void SessionObjectFactories::setTransferTaskQueueFactory(Factory<FileTransferTaskQueue> make)
{
    factory<FileTransferTaskQueue>() = std::move(make);
}

void SessionObjectFactories::setFileSyncerQueueFactory(Factory<FileSyncerQueue> make)
{
    factory<FileSyncerQueue>() = std::move(make);
}

void SessionObjectFactories::setCacheServiceFactory(Factory<LocalServicesHub> make)
{
    factory<LocalServicesHub>() = std::move(make);
}

void SessionObjectFactories::setFolderTransfersFactory(Factory<FolderTransfers> make)
{
    factory<FolderTransfers>() = std::move(make);
}

void SessionObjectFactories::setChatUploadSenderFactory(ChatUploadSenderFactory make)
{
    chatUploadSenderFactory() = std::move(make);
}

std::shared_ptr<FileTransferTaskQueue> SessionObjectFactories::createTransferTaskQueue(const QString &syncDirPath)
{
    return create<FileTransferTaskQueue>("FileTransferTaskQueue", syncDirPath);
}

std::shared_ptr<FileSyncerQueue> SessionObjectFactories::createFileSyncerQueue(const QString &syncDirPath)
{
    return create<FileSyncerQueue>("FileSyncerQueue", syncDirPath);
}

std::shared_ptr<LocalServicesHub> SessionObjectFactories::createCacheService(const QString &syncDirPath)
{
    // The kind text only goes to the log; the slot is chosen by the template type.
    return create<LocalServicesHub>("CacheService", syncDirPath);
}

std::shared_ptr<FolderTransfers> SessionObjectFactories::createFolderTransfers(const QString &syncDirPath)
{
    return create<FolderTransfers>("FolderTransfers", syncDirPath);
}

std::shared_ptr<QObject> SessionObjectFactories::createChatUploadSender(FileTransferTaskQueue *queue)
{
    const ChatUploadSenderFactory &make = chatUploadSenderFactory();
    if (!make) {
        qInfo() << "no chat-upload sender in this build: finished chat uploads are not sent";
        return nullptr;
    }
    return make(queue);
}

void SessionObjectFactories::setPushMessageHandlerFactory(PushHandlerFactory make)
{
    pushHandlerFactory() = std::move(make);
}

std::shared_ptr<QObject> SessionObjectFactories::createPushMessageHandler(const QString &serverUri,
                                                                         const QString &clientId,
                                                                         const QString &topic, int persistenceType,
                                                                         int qos)
{
    const PushHandlerFactory &make = pushHandlerFactory();
    if (!make) {
        qInfo() << "no push-message handler in this build: new messages are not announced";
        return nullptr;
    }
    return make(serverUri, clientId, topic, persistenceType, qos);
}

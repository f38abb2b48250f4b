#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

class LocalServicesHub;
class FileSyncerQueue;
class FileTransferTaskQueue;
class FolderTransfers;
class SyncEngine;
class QObject;

// What the transfer and sync engines need of the signed-in session, without linking the
// session manager (which lives above them, among the windows). The session manager installs
// itself; tests install a fake.
//
// The per-login objects live on the GUI thread and are null while nobody is signed in or
// while the subsystem that makes them is not there: callers treat null as "not available
// now" (a log line, nothing lost). The session values are returned by value and may be
// read from any thread.
class SessionServices
{
public:
    virtual ~SessionServices() = default;

    virtual FileTransferTaskQueue *transferTaskQueue() = 0;
    virtual FileSyncerQueue *fileSyncerQueue() = 0;
    virtual LocalServicesHub *cacheService() = 0;
    // The login's sync engine; null while none runs.
    virtual SyncEngine *syncEngine() { return nullptr; }
    // The login's push-message handler (signals newMqttMsgArrived(QVariantList), userLogOut();
    // invokable startMQTTService(), stopMQTTService()); null when none.
    virtual QObject *pushMessageHandler() { return nullptr; }
    // The login's folder uploads and downloads, which outlive the windows that start them;
    // null when none.
    virtual FolderTransfers *folderTransfers() { return nullptr; }
    // The login's sender of finished chat uploads into their chats (typed QObject: the chat
    // library defines it); null when none.
    virtual QObject *chatUploadSender() { return nullptr; }

    // The server id of the sync disk's top folder; empty while signed out.
    virtual QString syncDiskId() const = 0;
    // The signed-in user's sync folder, local separators, no trailing one; empty when none.
    virtual QString syncDirPath() const = 0;
    // The extensions (with their leading dot) the server asks the sync to leave alone.
    virtual QStringList webFilterFormats() const = 0;
    virtual void setWebFilterFormats(const QStringList &formats) = 0;
    // Takes "total_size", "used_size" and, when storeRevision, "revision" of a server reply.
    virtual void updateSyncDiskSpace(const QVariantMap &reply, bool storeRevision) = 0;

    static void install(SessionServices *services);
    static void uninstall(SessionServices *services);
    // Null when no session manager is installed.
    static SessionServices *installed();
};

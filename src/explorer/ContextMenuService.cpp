/*
 * Builds the command socket's name from the user and login session, then serves that socket on a
 * separate thread. run() listens, wraps each admitted connection in a ContextMenuResponse and
 * stays in its event loop until quit(). A parsed command crosses to the GUI thread as a queued
 * signal, where its slot checks for a login and either re-emits or drops it. The serving thread
 * reads the sync folder holder, a member here, so the destructor ends that thread before the
 * members go.
 */
#include "ContextMenuService.h"

#include "ContextMenuResponse.h"
#include "PrivateLocalServer.h"
#include "ServedClients.h"
#include "SessionServices.h"

#include <QDebug>
#include <QFile>
#include <QLocalSocket>

#include <unistd.h>

namespace {
const char kSessionIdFile[] = "/proc/self/sessionid";
} // namespace

QString logonSessionSuffix()
{
    return logonSessionSuffix(QString::fromLatin1(kSessionIdFile));
}

QString logonSessionSuffix(const QString &sessionIdFile)
{
    QFile file(sessionIdFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray text = file.read(64).trimmed();
    // Decimal digits only: no sign, no blanks inside, nothing beyond 32 bits.
    if (text.isEmpty() || text.size() > 10)
        return QString();
    for (const char digit : text) {
        if (digit < '0' || digit > '9')
            return QString();
    }
    bool ok = false;
    // Ten digits can still exceed 32 bits: 4294967295 is accepted, 4294967296 gives the empty
    // suffix.
    const qulonglong sessionId = text.toULongLong(&ok);
    if (!ok || sessionId > 0xFFFFFFFFull)
        return QString();
    // User 1000 in session 3 gives "-000003e800000003"; the fixed width keeps different id pairs
    // from forming the same text.
    return QString::asprintf("-%08x%08x", unsigned(::geteuid()), unsigned(sessionId));
}

QString cacheCommandPipeName()
{
    return QStringLiteral("VEKCacheCommand") + logonSessionSuffix();
}

ContextMenuService::ContextMenuService(std::shared_ptr<const CommandSyncFolder> syncFolder)
    : _syncFolder(std::move(syncFolder))
{
}

ContextMenuService::~ContextMenuService()
{
    quit();
    wait();
}

void ContextMenuService::run()
{
    // Declared before the clients: the clients go first when run() returns.
    PrivateLocalServer server;
    ServedClients clients(MaxClients, "command");

    const QString name = cacheCommandPipeName();
    // A failed listen does not end the thread: the loop below still runs until quit().
    if (!server.listen(name))
        qWarning().noquote() << "the command socket" << name << "is not available; file-manager commands are not taken";

    // The clients object is the context because it lives on this thread; with the service as
    // context the lambda would run on the GUI thread.
    connect(&server, &PrivateLocalServer::newConnection, &clients, [this, &clients](QLocalSocket *socket) {
        if (!clients.admit(socket))
            return;
        auto *response = new ContextMenuResponse(socket, _syncFolder);
        // This object lives on the GUI thread: the slots run there.
        connect(response, &ContextMenuResponse::shareFile, this, &ContextMenuService::shareFileSlot, Qt::QueuedConnection);
        connect(response, &ContextMenuResponse::sendFile, this, &ContextMenuService::sendFileSlot, Qt::QueuedConnection);
        connect(response, &ContextMenuResponse::createOutChain, this, &ContextMenuService::createOutChainSlot,
                Qt::QueuedConnection);
        connect(response, &ContextMenuResponse::showFileVersion, this, &ContextMenuService::showFileVersionSlot,
                Qt::QueuedConnection);
        // Bytes that came before the connects above are served from the event loop, so no command
        // is raised before its slot is connected.
        clients.take(response);
    });

    exec();
    if (clients.count() > 0)
        qInfo() << "the command socket closes with" << clients.count() << "clients connected";
}

bool ContextMenuService::somebodySignedIn(const char *command)
{
    // Asked at delivery, because the login may have ended while the queued call waited.
    SessionServices *services = SessionServices::installed();
    if (services && services->cacheService())
        return true;
    qInfo() << "nobody is signed in: the" << command << "command of the file manager is dropped";
    return false;
}

void ContextMenuService::shareFileSlot(const QStringList &ids, const QStringList &paths)
{
    if (somebodySignedIn("share"))
        emit shareFileSignal(ids, paths);
}

void ContextMenuService::sendFileSlot(const QStringList &ids, const QStringList &paths)
{
    if (somebodySignedIn("send"))
        emit sendFileSignal(ids, paths);
}

void ContextMenuService::createOutChainSlot(const QStringList &fileIds, const QStringList &folderIds,
                                            const QStringList &paths)
{
    if (somebodySignedIn("external link"))
        emit createOutChainSignal(fileIds, folderIds, paths);
}

void ContextMenuService::showFileVersionSlot(const QString &id)
{
    if (somebodySignedIn("version history"))
        emit showFileVersionSignal(id);
}

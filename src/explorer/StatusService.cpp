#include "StatusService.h"

#include "CRegistry.h"
#include "PrivateLocalServer.h"
#include "ServedClients.h"
#include "StatusResponse.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QLocalSocket>

QString cacheStatusPipeName()
{
    const QString prefix = QStringLiteral("VEKCache");
    QString target;
    if (readClassesRootRegValue(L"CLSID\\{2D744CA6-144C-4E07-B42E-85BBAC321C44}\\Instance\\InitPropertyBag",
                                L"Target", target)
            != 0
        || target.isEmpty())
        return prefix;
    // Hashed: a folder path may hold characters no socket name should, and be of any length.
    return prefix + QLatin1Char('-')
        + QString::fromLatin1(QCryptographicHash::hash(target.toUtf8(), QCryptographicHash::Sha1).toHex());
}

StatusService::StatusService(const QString &syncDir, const QString &socketName, QObject *parent)
    : QThread(parent)
    , _syncDir(syncDir)
    , _socketName(socketName)
{
}

StatusService::~StatusService()
{
    quit();
    wait();
}

void StatusService::run()
{
    // Declared before the clients: the clients still connected are closed first when run()
    // returns, then the server removes its socket file.
    PrivateLocalServer server;
    ServedClients clients(MaxClients, "status");
    if (!server.listen(_socketName))
        qWarning() << "the status socket" << _socketName
                   << "is not available: file managers show no sync states for this login";
    connect(&server, &PrivateLocalServer::newConnection, &clients, [this, &clients](QLocalSocket *socket) {
        if (clients.admit(socket))
            clients.take(new StatusResponse(socket, _syncDir));
    });

    exec();

    qInfo() << QStringLiteral("There are %1 threads response to status request of explorer.").arg(clients.count());
}

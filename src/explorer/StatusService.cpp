#include "StatusService.h"

#include "CRegistry.h"
#include "PrivateLocalServer.h"
#include "StatusResponse.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QLocalSocket>
#include <QSet>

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
    PrivateLocalServer server;
    QSet<StatusResponse *> clients;
    if (!server.listen(_socketName))
        qWarning() << "the status socket" << _socketName
                   << "is not available: file managers show no sync states for this login";
    connect(&server, &PrivateLocalServer::newConnection, &server, [this, &server, &clients](QLocalSocket *socket) {
        if (clients.size() >= MaxClients) {
            qWarning() << "a status client was closed:" << MaxClients << "are connected already";
            socket->abort();
            socket->deleteLater();
            return;
        }
        auto *response = new StatusResponse(socket, _syncDir);
        clients.insert(response);
        connect(response, &StatusResponse::finished, &server, [&clients, response] {
            clients.remove(response);
            response->deleteLater();
        });
    });

    exec();

    qInfo() << QStringLiteral("There are %1 threads response to status request of explorer.").arg(clients.size());
    // Closes the clients still connected; the server then removes its socket file.
    qDeleteAll(clients);
    clients.clear();
}

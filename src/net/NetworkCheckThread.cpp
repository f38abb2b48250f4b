#include "NetworkCheckThread.h"

#include "ServerUrl.h"
#include "TcpProbe.h"

#include <QUrl>

NetworkCheckThread::NetworkCheckThread(QObject *parent)
    : BaseThread(parent)
{
}

void NetworkCheckThread::run()
{
    while (!_stopped) {
        // Read anew each round: the host may be changed in the settings meanwhile.
        const QUrl server(gAppServerUrl(QString()));
        const bool reachable = TcpProbe::canConnect(server.host(), static_cast<quint16>(server.port(80)),
                                                    ProbeTimeoutMs);
        emit serverStateChanged(reachable);
    }
}

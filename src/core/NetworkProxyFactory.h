#pragma once

#include <QNetworkProxyFactory>

// The application's proxy for every connection: the system's proxy settings when the stored
// proxy type is 100, otherwise the one stored proxy of that type for every host (type 2: no
// proxy). The settings are read on every query, so a change applies to the next connection.
class NetworkProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query = QNetworkProxyQuery()) override;
};

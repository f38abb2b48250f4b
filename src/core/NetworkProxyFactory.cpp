/*
 * Answers each proxy query from the stored type, handing the system type on to Qt.
 */
#include "NetworkProxyFactory.h"

#include "AppSettings.h"

QList<QNetworkProxy> NetworkProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    const int type = gAppProxyType();
    if (type == AppProxyTypeSystem)
        return QNetworkProxyFactory::systemProxyForQuery(query);
    return {gAppNetworkProxy(type)};
}

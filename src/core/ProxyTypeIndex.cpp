#include "ProxyTypeIndex.h"

#include "AppSettings.h"

#include <QNetworkProxy>

namespace {
constexpr int kTypeOfIndex[] = {AppProxyTypeNone, AppProxyTypeSystem, QNetworkProxy::HttpProxy,
                                QNetworkProxy::Socks5Proxy};

QString &proxyTestUrl()
{
    static QString url = QStringLiteral("http://www.example.com/");
    return url;
}
}

int gAppProxyIndexForType(int storedType)
{
    for (int index = 1; index < 4; ++index) {
        if (kTypeOfIndex[index] == storedType)
            return index;
    }
    return 0;
}

int gAppProxyTypeForIndex(int index)
{
    return index >= 0 && index < 4 ? kTypeOfIndex[index] : AppProxyTypeNone;
}

bool gAppProxyIndexHasServer(int index)
{
    return index == 2 || index == 3;
}

QString gAppProxyTestUrl()
{
    return proxyTestUrl();
}

void gAppSetProxyTestUrl(const QString &url)
{
    proxyTestUrl() = url;
}

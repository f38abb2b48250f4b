#include "ProxyTypeIndex.h"

#include "AppSettings.h"

#include <QNetworkProxy>

namespace {
constexpr int kTypeOfIndex[] = {AppProxyTypeNone, AppProxyTypeSystem, QNetworkProxy::HttpProxy,
                                QNetworkProxy::Socks5Proxy};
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

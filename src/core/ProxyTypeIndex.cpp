#include "ProxyTypeIndex.h"

#include "AppSettings.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>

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

QNetworkProxy gAppProxyForIndex(int index, const QString &host, const QString &port, const QString &user,
                                const QString &password)
{
    if (!gAppProxyIndexHasServer(index))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::ProxyType(gAppProxyTypeForIndex(index)), host, quint16(port.toUInt()), user,
                         password);
}

QString gAppProxyTestUrl()
{
    return proxyTestUrl();
}

void gAppSetProxyTestUrl(const QString &url)
{
    proxyTestUrl() = url;
}

void gAppStartProxyTest(QNetworkAccessManager *manager, int index, const QString &host, const QString &port,
                        const QString &user, const QString &password)
{
    manager->setProxy(QNetworkProxy(index == 2 ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy, host,
                                    quint16(port.toUInt()), user, password));
    manager->get(QNetworkRequest(QUrl(proxyTestUrl())));
}

AppProxyTestResult gAppProxyTestResult(const QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return {QStringLiteral("连接失败"), QStringLiteral("color: #ff0000")};
    return {QStringLiteral("连接成功"), QStringLiteral("color: #000000")};
}

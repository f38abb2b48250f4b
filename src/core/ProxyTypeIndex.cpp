/*
 * Maps list positions on the settings pages to stored proxy types and tests a typed proxy by a
 * real request. One table serves both directions of the mapping and the building of a proxy from
 * the typed fields. For a test, gAppStartProxyTest fetches gAppProxyTestUrl, and
 * gAppProxyTestResult turns the finished reply into the label's text and colour.
 */
#include "ProxyTypeIndex.h"

#include "AppSettings.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>

namespace {
// The position here is the list index. gAppProxyIndexHasServer counts on HTTP and SOCKS5 being at
// 2 and 3, and both lookups on four entries, so they must change together with this table.
constexpr int kTypeOfIndex[] = {AppProxyTypeNone, AppProxyTypeSystem, QNetworkProxy::HttpProxy,
                                QNetworkProxy::Socks5Proxy};

QString &proxyTestUrlOverride()
{
    static QString url;
    return url;
}

// A port field's text as a port; 0 for anything that is not one (no wrap-around into a
// port that was never typed).
quint16 portNumber(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    return ok && port >= 1 && port <= 65535 ? quint16(port) : 0;
}

// The proxy's own refusals: Qt reports them with a status code too (a 407 carries one), yet
// the server was not reached.
bool isProxyError(QNetworkReply::NetworkError error)
{
    return error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError;
}
}

int gAppProxyIndexForType(int storedType)
{
    // Entry 0 needs no look, since a type that matches nothing gives 0 as well.
    for (int index = 1; index < 4; ++index) {
        if (kTypeOfIndex[index] == storedType)
            return index;
    }
    return 0;
}

int gAppProxyTypeForIndex(int index)
{
    // An index outside the table, such as -1, reads as no proxy.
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
    return QNetworkProxy(QNetworkProxy::ProxyType(gAppProxyTypeForIndex(index)), host, portNumber(port), user,
                         password);
}

QString gAppProxyTestUrl()
{
    if (!proxyTestUrlOverride().isEmpty())
        return proxyTestUrlOverride();
    QUrl origin(QStringLiteral("http://") + gAppServerHost());
    origin = origin.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    origin.setPath(QStringLiteral("/"));
    return origin.toString();
}

void gAppSetProxyTestUrl(const QString &url)
{
    proxyTestUrlOverride() = url;
}

QNetworkReply *gAppStartProxyTest(QNetworkAccessManager *manager, int index, const QString &host, const QString &port,
                                  const QString &user, const QString &password)
{
    // The proxy is set on the manager, not on the request, so it stays in force for the manager's
    // later requests.
    manager->setProxy(QNetworkProxy(index == 2 ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy, host,
                                    portNumber(port), user, password));
    QNetworkRequest request{QUrl(gAppProxyTestUrl())};
    // Seconds to milliseconds: 30 becomes 30000.
    request.setTransferTimeout(gAppReplyTimeoutSeconds() * 1000);
    return manager->get(request);
}

AppProxyTestResult gAppProxyTestResult(const QNetworkReply *reply)
{
    // The status code is there only once a response has come; a connection that failed before that
    // leaves the attribute invalid.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!answered || isProxyError(reply->error()))
        return {QStringLiteral("连接失败"), QStringLiteral("color: #ff0000")};
    return {QStringLiteral("连接成功"), QStringLiteral("color: #000000")};
}

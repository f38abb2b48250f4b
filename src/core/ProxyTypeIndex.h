#pragma once

#include <QNetworkProxy>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// The proxy choices as the settings pages list them, and the stored proxy type of each:
// 0 "不使用代理" (2, no proxy), 1 "浏览器设置" (100, the system's settings), 2 "HTTP" (3),
// 3 "SOCKS5" (1). Any stored type not in the table reads as "不使用代理".
int gAppProxyIndexForType(int storedType);
int gAppProxyTypeForIndex(int index);
// HTTP and SOCKS5: the choices with a host, port, user and password of their own.
bool gAppProxyIndexHasServer(int index);
// The proxy a choice stores: the typed server for HTTP and SOCKS5 (a port that is no number
// or lies outside 1-65535 is 0), no proxy for the others.
QNetworkProxy gAppProxyForIndex(int index, const QString &host, const QString &port, const QString &user,
                                const QString &password);

// What the proxy connection tests (login and settings) fetch through the proxy being tested:
// the configured server's origin ("http://" + its host and port + "/"), since an intranet
// client may reach nothing else through its proxy. A test that sets a URL here fetches that
// instead; an empty one (the default) means the server's origin.
QString gAppProxyTestUrl();
void gAppSetProxyTestUrl(const QString &url);

// Fetches the test URL through the proxy the settings page shows: HTTP for the HTTP choice
// (index 2), SOCKS5 for any other; a port outside 1-65535 is 0. `manager` reports the reply,
// which fails after gAppReplyTimeoutSeconds() of silence (a proxy that takes the connection and
// never answers). Returns the reply.
QNetworkReply *gAppStartProxyTest(QNetworkAccessManager *manager, int index, const QString &host, const QString &port,
                        const QString &user, const QString &password);
// What the settings pages show for a finished test: the text and the style sheet of the result label.
// Any HTTP answer of the server counts as reached (a 404 too); no answer, or the proxy's own
// refusal (unknown host, credentials refused), is a failure.
struct AppProxyTestResult
{
    QString text;
    QString styleSheet;
};
AppProxyTestResult gAppProxyTestResult(const QNetworkReply *reply);

#include "ServerUrl.h"

#include "AppSettings.h"

#include <QMutex>
#include <QUrl>

QString gAppServerUrl(const QString &path)
{
    QUrl url = gAppServerOrigin();
    // QUrl::setPath would escape "?" into the path, so the query of a REST path is set apart.
    const int queryStart = path.indexOf(QLatin1Char('?'));
    url.setPath(url.path() + path.left(queryStart));
    if (queryStart >= 0)
        url.setQuery(path.mid(queryStart + 1));
    return url.toString();
}

QUrl gAppServerOrigin()
{
    // Asked for twice by every request: the host is parsed into a URL again only when the
    // setting gives another one.
    static QMutex mutex;
    static QString parsedHost;
    static QUrl origin; // empty until parsed: a parsed one has its scheme
    const QString host = gAppServerHost();
    QMutexLocker lock(&mutex);
    if (origin.isEmpty() || host != parsedHost) {
        origin = QUrl(QStringLiteral("http://%1").arg(host));
        parsedHost = host;
    }
    return origin;
}

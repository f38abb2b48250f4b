#include "ServerUrl.h"

#include "AppSettings.h"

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
    return QUrl(QStringLiteral("http://%1").arg(gAppServerHost()));
}

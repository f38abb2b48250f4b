#include "PreviewRequestInterceptor.h"

#include "PreviewUrlCheck.h"

#include <QDebug>
#include <QMutexLocker>
#include <QWebEngineUrlRequestInfo>

void PreviewRequestInterceptor::setAllowedHost(const QString &host)
{
    QMutexLocker lock(&_mutex);
    _allowedHost = host;
}

QString PreviewRequestInterceptor::allowedHost() const
{
    QMutexLocker lock(&_mutex);
    return _allowedHost;
}

void PreviewRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QString host = allowedHost();
    const QUrl url = info.requestUrl();
    if (gAppIsAllowedPreviewUrl(url, host))
        return;
    // The query may carry the page's data to the other host: it stays out of the log.
    qWarning() << "the web view refused a request of type" << info.resourceType() << "to"
               << url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo) << "outside" << host;
    info.block(true);
}

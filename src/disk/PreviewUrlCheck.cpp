/*
 * Compares the scheme and host of a preview address with the configured server.
 */
#include "PreviewUrlCheck.h"

#include <QUrl>

namespace {

QString hostOf(const QString &serverHost)
{
    // Through QUrl so that "[::1]:8080" and "example.org" come out alike.
    return QUrl(QStringLiteral("http://") + serverHost.trimmed()).host();
}

} // namespace

bool gAppIsAllowedPreviewUrl(const QUrl &url, const QString &serverHost)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString allowed = hostOf(serverHost);
    return !allowed.isEmpty() && url.host().compare(allowed, Qt::CaseInsensitive) == 0;
}

/*
 * Sets process-wide state for network tests; the destructor takes back only the current user, so
 * the settings path, proxy and environment variable stay as set for the rest of the process.
 */
#include "NetTestEnvironment.h"

#include <QNetworkProxy>
#include <QSettings>

NetTestEnvironment::NetTestEnvironment()
{
    qputenv("VEK_SECRET_FILE_ONLY", "1");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _dir.path());
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    _user.setUserName(QStringLiteral("demo"));
    _user.setPassword(QStringLiteral("demo123"));
    _user.setUid(QStringLiteral("1001"));
    _user.setCid(QStringLiteral("1"));
    CurrentUserSource::install(this);
}

NetTestEnvironment::~NetTestEnvironment()
{
    CurrentUserSource::uninstall(this);
}

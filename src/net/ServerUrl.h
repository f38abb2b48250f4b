#pragma once

#include <QString>
#include <QUrl>

// "http://" + the configured server host + path. A query after "?" in the path stays a query;
// a host setting with a path of its own keeps that path in front. With an empty path: the
// server's base URL.
QString gAppServerUrl(const QString &path);
// "http://" + the configured server host: the server's base URL as a QUrl (its scheme, host
// and port decide where the account is sent).
QUrl gAppServerOrigin();

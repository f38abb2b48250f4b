#pragma once

#include <QString>

// "http://" + the configured server host + path. A query after "?" in the path stays a query;
// a host setting with a path of its own keeps that path in front. With an empty path: the
// server's base URL.
QString gAppServerUrl(const QString &path);

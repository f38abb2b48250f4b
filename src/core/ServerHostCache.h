#pragma once

#include "FileStatus.h"

#include <QMutex>
#include <QString>

// The server host of config.ini, read once and read again only when it may have changed:
// after a write through ConfigIniSettings in this process, or when the user's file or the
// defaults file read last has another size, modification time or identity (edited by hand,
// replaced by another program or by a new build).
// Every request asks for the host, and parsing the INI each time cost more than the request.
// Safe to use from any thread.
class ServerHostCache
{
public:
    // The trimmed "SERVER/HTTP_HOST", or gAppDefaultServerHost when the key is missing.
    QString host();

private:
    bool isCurrent(quint64 generation) const;

    QMutex _mutex;
    bool _read = false;
    quint64 _generation = 0;
    QString _userPath;
    FileStatus _userStamp;
    QString _defaultsPath;
    FileStatus _defaultsStamp;
    QString _host;
};

#pragma once

#include "FileStatus.h"

#include <QMutex>
#include <QString>

// The server host of config.ini, read once and read again only when the file may have changed:
// after a write through ConfigIniSettings in this process, or when the file read last has
// another size, modification time or identity (edited by hand, replaced by another program).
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
    QString _path;
    FileStatus _stamp;
    QString _host;
};

#pragma once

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
    struct FileStamp
    {
        bool exists = false;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileStamp &other) const;
    };
    static FileStamp stampOf(const QString &path);
    bool isCurrent(quint64 generation) const;

    QMutex _mutex;
    bool _read = false;
    quint64 _generation = 0;
    QString _path;
    FileStamp _stamp;
    QString _host;
};

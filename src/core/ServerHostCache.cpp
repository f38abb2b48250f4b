#include "ServerHostCache.h"

#include "AppSettings.h"

#include <QFile>
#include <QMutexLocker>

#include <sys/stat.h>

bool ServerHostCache::FileStamp::operator==(const FileStamp &other) const
{
    return exists == other.exists && size == other.size && modifiedNs == other.modifiedNs && device == other.device
        && inode == other.inode;
}

ServerHostCache::FileStamp ServerHostCache::stampOf(const QString &path)
{
    FileStamp stamp;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = qint64(info.st_size);
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
    return stamp;
}

bool ServerHostCache::isCurrent(quint64 generation) const
{
    return _read && generation == _generation && stampOf(_path) == _stamp;
}

QString ServerHostCache::host()
{
    QMutexLocker lock(&_mutex);
    // Taken before reading: a write that lands during the read makes the next call read again.
    const quint64 generation = ConfigIniSettings::writeGeneration();
    if (isCurrent(generation))
        return _host;
    _path = ConfigIniSettings::pathForReading();
    _stamp = stampOf(_path);
    _host = QSettings(_path, QSettings::IniFormat)
                .value(QStringLiteral("SERVER/HTTP_HOST"), QString::fromLatin1(gAppDefaultServerHost))
                .toString()
                .trimmed();
    _generation = generation;
    _read = true;
    return _host;
}

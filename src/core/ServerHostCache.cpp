#include "ServerHostCache.h"

#include "AppSettings.h"

#include <QFile>
#include <QMutexLocker>

namespace {

FileStatus stampOf(const QString &path)
{
    return FileStatus::following(QFile::encodeName(path));
}

// The same item, size and modification time: nothing wrote or replaced the file in between.
bool sameStamp(const FileStatus &a, const FileStatus &b)
{
    return a.sameItemUnmodified(b) && a.sameContentFacts(b);
}

} // namespace

bool ServerHostCache::isCurrent(quint64 generation) const
{
    return _read && generation == _generation && sameStamp(stampOf(_userPath), _userStamp)
        && sameStamp(stampOf(_defaultsPath), _defaultsStamp);
}

QString ServerHostCache::host()
{
    QMutexLocker lock(&_mutex);
    // Taken before reading: a write that lands during the read makes the next call read again.
    const quint64 generation = ConfigIniSettings::writeGeneration();
    if (isCurrent(generation))
        return _host;
    _userPath = ConfigIniSettings::pathForReading();
    _userStamp = stampOf(_userPath);
    _defaultsPath = ConfigIniSettings::defaultsPath();
    _defaultsStamp = stampOf(_defaultsPath);
    _host = ConfigIniSettings()
                .value(QStringLiteral("SERVER/HTTP_HOST"), QString::fromLatin1(gAppDefaultServerHost))
                .toString()
                .trimmed();
    _generation = generation;
    _read = true;
    return _host;
}

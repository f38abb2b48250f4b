/*
 * Keeps downloads in two places: bytes as files in one cache folder, named by the hash of their
 * URL, and pixmaps in memory under the URL itself. A file's age is counted from its modification
 * time, and the caller states with each read the greatest age it accepts. One shared instance is
 * made on first use and released when the application ends.
 */
#include "HTTPCache.h"

#include "AppPaths.h"
#include "HTTPRequest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kEtagDirName = QStringLiteral("etag");

QSharedPointer<HTTPCache> &instanceSlot()
{
    static QSharedPointer<HTTPCache> instance;
    return instance;
}

// Pixmaps must go before the GUI application does.
void releaseInstance()
{
    instanceSlot().reset();
}

} // namespace

QSharedPointer<HTTPCache> HTTPCache::sharedInstance()
{
    QSharedPointer<HTTPCache> &instance = instanceSlot();
    if (!instance) {
        instance = QSharedPointer<HTTPCache>::create();
        // Post routines run as the QCoreApplication is destroyed; a caller still holding the
        // shared pointer then would keep the pixmaps alive beyond that.
        qAddPostRoutine(releaseInstance);
    }
    return instance;
}

// _cacheDir is built from _name, and members are initialised in the order of their declaration, so
// _name has to be declared first.
HTTPCache::HTTPCache()
    : _name(QStringLiteral("vek"))
    , _cacheDir(gAppCachesDir() + QDir::separator() + _name)
    , _pixmaps(PixmapCachePixels)
{
    // The application data folder may not exist yet on a fresh account, so the whole path
    // is made, not just its last level.
    QDir().mkpath(_cacheDir + QDir::separator() + kEtagDirName);
}

QString HTTPCache::keyForUrl(const QString &url)
{
    return HTTPRequest::hashOfUrl(url);
}

QString HTTPCache::filePath(const QString &key) const
{
    return _cacheDir + QDir::separator() + key;
}

bool HTTPCache::isYoungEnough(const QString &path, int maxAge, QDateTime *modified) const
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    const QDateTime lastModified = info.lastModified();
    // With a maxAge of 60, a file 60 seconds old still passes and one of 61 does not; a
    // modification time in the future gives a negative age and passes.
    if (lastModified.secsTo(now()) > maxAge)
        return false;
    if (modified)
        *modified = lastModified;
    return true;
}

QDateTime HTTPCache::now() const
{
    return _clock ? _clock() : QDateTime::currentDateTime();
}

bool HTTPCache::isValid(const QString &key, int maxAge) const
{
    return isYoungEnough(filePath(key), maxAge, nullptr);
}

QByteArray HTTPCache::data(const QString &key, int maxAge, QDateTime *modified) const
{
    const QString path = filePath(key);
    QDateTime lastModified;
    // An empty result can mean missing, too old, unreadable or truly empty; modified is written
    // only once the file has been opened.
    if (!isYoungEnough(path, maxAge, &lastModified))
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    if (modified)
        *modified = lastModified;
    return file.readAll();
}

void HTTPCache::storeData(const QByteArray &bytes, const QString &key)
{
    // Rewriting the file also renews its modification time, so its age starts again from zero.
    QFile file(filePath(key));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QString HTTPCache::etag(const QString &key) const
{
    // The tag lies under the same key in its own subfolder and is read without any age check.
    QFile file(_cacheDir + QDir::separator() + kEtagDirName + QDir::separator() + key);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool HTTPCache::hasPixmap(const QString &url) const
{
    return _pixmaps.contains(url);
}

QPixmap HTTPCache::pixmap(const QString &url) const
{
    const QPixmap *kept = _pixmaps.object(url);
    return kept ? *kept : QPixmap();
}

void HTTPCache::storePixmap(const QPixmap &pixmap, const QString &url, bool force)
{
    if (pixmap.isNull())
        return;
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than an int holds.
    const qint64 pixels = qint64(pixmap.width()) * pixmap.height();
    // force lifts the limit for a single pixmap but not that of the whole cache, as QCache would
    // delete an object costing more than its maximum at once.
    if ((!force && pixels >= MaxKeptPixels) || pixels > _pixmaps.maxCost())
        return;
    _pixmaps.insert(url, new QPixmap(pixmap), int(pixels)); // the cache owns its copy
}

#pragma once

#include <QCache>
#include <QDateTime>
#include <QObject>
#include <QPixmap>
#include <QSharedPointer>
#include <QString>

#include <functional>

// Bodies of successful replies on disk, one file per URL named by the URL's key, under the
// per-user caches folder (no expiry sweep, no size limit); decoded images in memory for the
// run, up to a number of pixels, the least recently used going first.
class HTTPCache : public QObject
{
    Q_OBJECT
public:
    static QSharedPointer<HTTPCache> sharedInstance();

    static QString keyForUrl(const QString &url);
    // Pixmaps of this many pixels or more are not kept unless forced.
    static const qint64 MaxKeptPixels = 1024 * 800;
    // Pixels of all kept pixmaps together (about 64 MiB at 32 bits a pixel).
    static const int PixmapCachePixels = 16 * 1024 * 1024;

    QString cacheDir() const { return _cacheDir; }

    // The file of the key exists and its age does not exceed maxAge seconds.
    bool isValid(const QString &key, int maxAge) const;
    // The bytes of a young enough file and its modification time; empty otherwise.
    QByteArray data(const QString &key, int maxAge, QDateTime *modified) const;
    void storeData(const QByteArray &bytes, const QString &key);
    QString etag(const QString &key) const;

    // The time ages are measured against: the system clock unless replaced (tests pin it so
    // that an age on a boundary stays on it); an empty function restores the system clock.
    using Clock = std::function<QDateTime()>;
    void setClock(const Clock &clock) { _clock = clock; }

    bool hasPixmap(const QString &url) const;
    QPixmap pixmap(const QString &url) const;
    // Reading a pixmap counts as a use; a pixmap larger than the whole bound is not kept.
    void storePixmap(const QPixmap &pixmap, const QString &url, bool force);
    void setPixmapCachePixels(int pixels) { _pixmaps.setMaxCost(pixels); }

    HTTPCache();

private:
    QString filePath(const QString &key) const;
    bool isYoungEnough(const QString &path, int maxAge, QDateTime *modified) const;
    QDateTime now() const;

    QString _name;
    QString _cacheDir;
    QCache<QString, QPixmap> _pixmaps;
    Clock _clock;
};

#include "ShareThumbnails.h"

#include "GetFileThumb.h"

ShareThumbnails::ShareThumbnails(QObject *parent)
    : QObject(parent)
{
}

bool ShareThumbnails::isImageSuffix(const QString &suffix)
{
    static const QStringList suffixes = {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("bmp"),
                                         QStringLiteral("ioc"), QStringLiteral("jpeg"), QStringLiteral("gif")};
    return suffixes.contains(suffix, Qt::CaseSensitive);
}

void ShareThumbnails::setMaxSize(const QSize &size)
{
    _maxSize = size;
}

bool ShareThumbnails::has(const QString &id) const
{
    return _thumbs.contains(id);
}

QPixmap ShareThumbnails::thumb(const QString &id) const
{
    return _thumbs.value(id);
}

bool ShareThumbnails::isLoading(const QString &id) const
{
    return _loadingIds.contains(id);
}

bool ShareThumbnails::hasFailed(const QString &id) const
{
    return _failedIds.contains(id);
}

void ShareThumbnails::request(const QString &id)
{
    if (id.isEmpty() || has(id) || isLoading(id) || hasFailed(id))
        return;
    tag_SELECTEDITEM item;
    item.id = id;
    auto *fetcher = new GetFileThumb(item); // deletes itself after delivery, failure or cancel
    connect(fetcher, &GetFileThumb::startDownloadThumb, this, &ShareThumbnails::loading);
    connect(fetcher, &GetFileThumb::downloadFinished, this, &ShareThumbnails::store);
    connect(fetcher, &QObject::destroyed, this, [this, id] { fetcherGone(id); });
    // In flight from here on: the fetcher reports its start only once the request runs, and a
    // second paint or rebuild before that must not start a second download.
    _loadingIds.append(id);
    fetcher->requestThumb(QStringLiteral("-1"));
}

void ShareThumbnails::loading(const QString &id)
{
    if (!_loadingIds.contains(id))
        _loadingIds.append(id);
}

void ShareThumbnails::store(const tag_SELECTEDITEM &item)
{
    _loadingIds.removeOne(item.id);
    QPixmap picture = item.thumbnail;
    if (_maxSize.isValid() && !picture.isNull()
        && (picture.width() > _maxSize.width() || picture.height() > _maxSize.height()))
        picture = picture.scaled(_maxSize, Qt::KeepAspectRatio, Qt::FastTransformation);
    _thumbs.insert(item.id, picture);
    _arrivedSinceSettled = true;
    emit thumbArrived(item.id);
    settleIfIdle();
}

void ShareThumbnails::fetcherGone(const QString &id)
{
    // After a delivery the id is no longer in flight; still there, the download failed.
    if (!_loadingIds.removeOne(id))
        return;
    _failedIds.insert(id);
    settleIfIdle();
}

void ShareThumbnails::settleIfIdle()
{
    if (!_loadingIds.isEmpty() || !_arrivedSinceSettled)
        return;
    _arrivedSinceSettled = false;
    emit settled();
}

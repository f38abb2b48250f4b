#pragma once

#include "SelectedItem.h"

#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

// The thumbnails of the image files of one share page's model (the shared-with-me feed and
// the two shared-resource listings): asks for each file's thumbnail once, keeps what arrived
// for the owner's life and remembers the downloads that ended without a picture, so that they
// are neither waited for nor asked again. A fetcher that fails emits nothing and deletes
// itself; its destroyed signal is what takes its id off the in-flight list.
class ShareThumbnails : public QObject
{
    Q_OBJECT
public:
    explicit ShareThumbnails(QObject *parent);

    // The suffixes whose files get thumbnails: "jpg", "png", "bmp", "ioc", "jpeg", "gif",
    // compared exactly (an upper-case "JPG" is not one of them).
    static bool isImageSuffix(const QString &suffix);

    // Pictures larger than this are scaled down to fit it, keeping their aspect ratio (fast
    // transformation); an empty size (the default) keeps them as delivered.
    void setMaxSize(const QSize &size);

    bool has(const QString &id) const;
    QPixmap thumb(const QString &id) const;
    bool isLoading(const QString &id) const;
    bool hasFailed(const QString &id) const;

    // Starts the download of the thumbnail of the file id in its own-disk form, unless the id
    // is empty, already has a thumbnail, is in flight or failed before.
    void request(const QString &id);

public slots:
    // The fetcher's request started (its startDownloadThumb).
    void loading(const QString &id);
    // The fetcher delivered (its downloadFinished): stores the picture under the item's id.
    void store(const tag_SELECTEDITEM &item);

signals:
    void thumbArrived(const QString &id);
    // Nothing is in flight any more and at least one thumbnail arrived since the last
    // settled(): the owner rebuilds its rows once for the whole batch.
    void settled();

private:
    void fetcherGone(const QString &id);
    void settleIfIdle();

    QSize _maxSize;
    QStringList _loadingIds;
    QSet<QString> _failedIds;
    QMap<QString, QPixmap> _thumbs;
    bool _arrivedSinceSettled = false;
};

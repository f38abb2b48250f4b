/*
 * Holds the folders and files of a cloud listing as one flat list, folders first, each part sorted
 * by name. setLists stores both parts, and the row number alone then tells which part an item
 * comes from. Texts and raw values go out through data(), while pictures come from the two
 * decoration methods. A picture file shows a generic icon until its thumbnail arrives: the first
 * request for it starts a fetch, the in-flight list prevents a second one, and the answer fills
 * the cache and repaints the file rows.
 */
#include "CloudItemListModel.h"

#include "FormatHelpers.h"
#include "GetFileThumb.h"
#include "ItemDataRoles.h"
#include "ShellHelpers.h"

#include <algorithm>

namespace {

const QString kName = QStringLiteral("name");
const QString kExtension = QStringLiteral("ext_type");
const int kThumbnailSide = 50;

void sortByName(QVariantList &items)
{
    // Stable, so items that compare as equal keep the order they were given in.
    std::stable_sort(items.begin(), items.end(), gAppLessByName);
}

} // namespace

CloudItemListModel::CloudItemListModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
    , _pictureExtensions{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("bmp"),
                         QStringLiteral("ioc"), QStringLiteral("jpeg"), QStringLiteral("gif")}
{
}

int CloudItemListModel::rowCount(const QModelIndex &) const
{
    return _folders.size() + _files.size();
}

QVariantMap CloudItemListModel::itemAt(int row) const
{
    // The row of an invalid index is -1, which gives an empty map here instead of reaching at().
    if (row < 0)
        return {};
    if (row < _folders.size())
        return _folders.at(row).toMap();
    // File rows start after the folders: with 2 folders and 3 files, row 4 is file 2, the last,
    // and row 5 gives an empty map.
    const int fileRow = row - _folders.size();
    return fileRow < _files.size() ? _files.at(fileRow).toMap() : QVariantMap();
}

QVariant CloudItemListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const bool isFolder = isFolderRow(index.row());
    const QVariantMap item = itemAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return displayText(item, isFolder);
    case ItemDataRole::CloudIsFolder:
        return isFolder;
    case ItemDataRole::CloudSize:
        return item.value(QStringLiteral("size")).toLongLong();
    case ItemDataRole::CloudChecksum:
        return item.value(QStringLiteral("file_md5")).toString();
    case ItemDataRole::RowMap:
        return item;
    case ItemDataRole::CloudVersion:
        // Folders answer with an invalid value, which a caller can tell from a real version.
        return isFolder ? QVariant() : item.value(QStringLiteral("file_version"));
    default:
        return {};
    }
}

QString CloudItemListModel::displayText(const QVariantMap &item, bool isFolder)
{
    if (isFolder)
        return item.value(kName).toString();
    // A file's name may hold a path, of which the last part is shown: "docs/plan" with "txt"
    // becomes "  plan.txt". A folder's name is shown whole.
    QString text = QStringLiteral("  ") + item.value(kName).toString().section(QLatin1Char('/'), -1);
    const QString extension = item.value(kExtension).toString();
    if (!extension.isEmpty())
        text += QLatin1Char('.') + extension;
    return text;
}

QString CloudItemListModel::toolTipText(const QVariantMap &item)
{
    const QString name = item.value(kName).toString();
    const QString extension = item.value(kExtension).toString();
    // An item without an extension gets no size line. The three values go in with one arg() call,
    // so a "%2" inside a file name is not itself replaced.
    QString text = extension.isEmpty()
        ? QStringLiteral("名称：%1\n").arg(name)
        : QStringLiteral("名称：%1.%2\n大小：%3\n")
              .arg(name, extension, gAppFormatFileSize(item.value(QStringLiteral("size")).toLongLong(), true, 2));
    // The key counts even with an empty value: the server sent that time.
    if (item.contains(QStringLiteral("update_timestamp")))
        text += QStringLiteral("修改日期：%1").arg(item.value(QStringLiteral("update_timestamp")).toString());
    else if (item.contains(QStringLiteral("time")))
        text += QStringLiteral("修改日期：%1").arg(item.value(QStringLiteral("time")).toString());
    return text;
}

void CloudItemListModel::setLists(QVariantList folders, QVariantList files)
{
    // The lists are taken by value, so sorting leaves the caller's own untouched. No model signal
    // is sent from here, and cached thumbnails stay for ids that come back.
    sortByName(folders);
    sortByName(files);
    _folders = folders;
    _files = files;
}

QPixmap CloudItemListModel::fileDecoration(const QVariantMap &item, const QString &id, const QString &circleId) const
{
    const QString extension = item.value(kExtension).toString();
    if (_pictureExtensions.contains(extension)) {
        const auto cached = _thumbnails.constFind(id);
        if (cached != _thumbnails.constEnd())
            return *cached;
        // An item without an id keeps the generic icon, as its answer could not be matched to it.
        if (!id.isEmpty() && !_thumbsInFlight.contains(id)) {
            tag_SELECTEDITEM wanted;
            wanted.id = id;
            // The fetcher announces its start inside requestThumb() (so the id is in flight
            // before this paint ends) and deletes itself after its one answer.
            auto *fetcher = new GetFileThumb(wanted);
            // Both connections must stand before requestThumb(), or the start signal sent inside
            // it would be lost and the id would not be marked in flight.
            connect(fetcher, &GetFileThumb::downloadFinished, this, &CloudItemListModel::updateFileThumb);
            connect(fetcher, &GetFileThumb::startDownloadThumb, this, &CloudItemListModel::loadingThumb);
            fetcher->requestThumb(circleId);
        }
    }
    return loadIconByFileExtension(3, extension, false);
}

QPixmap CloudItemListModel::folderDecoration(bool syncDisk)
{
    const QPixmap icon = syncDisk ? QPixmap(QStringLiteral(":/images/sync/sync_disk.png"))
                                  : loadIconByFileExtension(3, QString(), true);
    // Forced to exactly 50 by 50, unlike thumbnails, which keep their proportions.
    return icon.scaled(kThumbnailSide, kThumbnailSide, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void CloudItemListModel::updateFileThumb(const tag_SELECTEDITEM &item)
{
    _thumbsInFlight.removeAll(item.id);
    const QPixmap &picture = item.thumbnail;
    // Pictures are only ever scaled down: 200x100 becomes 50x25, while 40x30 stays as it is. A
    // null picture measures 0x0, so it is cached unscaled and its id is not requested again.
    const bool small = picture.width() <= kThumbnailSide && picture.height() <= kThumbnailSide;
    _thumbnails.insert(item.id, small ? picture
                                      : picture.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio,
                                                       Qt::FastTransformation));
    // Only file rows carry thumbnails; without any there is no range to repaint.
    if (!_files.isEmpty())
        emit dataChanged(index(_folders.size()), index(rowCount() - 1));
}

void CloudItemListModel::loadingThumb(const QString &id)
{
    // Stays listed until updateFileThumb() removes it, and meanwhile repaints start no other fetch
    // for this id.
    _thumbsInFlight.append(id);
}

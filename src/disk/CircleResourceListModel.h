#pragma once

#include "AbstractHTTPRequestListModel.h"
#include "SelectedItem.h"

#include <QMap>
#include <QPixmap>
#include <QVariantList>

// The folders and files of one folder of the user's own disk or of a circle disk: folder rows
// first, then file rows, each in GBK name order, with the roles from which the cloud-disk list
// fills its item records. Image files show a thumbnail once a view has asked to draw them.
//
// A circle folder is listed whole: its pages are fetched one after another and the rows are
// replaced once, after the last page. Loading another folder while one is under way drops the
// running listing (and the rest of its pages); loading the same folder again sends nothing.
class CircleResourceListModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit CircleResourceListModel(bool fixedFolderIcon, QObject *parent = nullptr);

    // What the next load() lists; the owner sets them before each load.
    void setCircleId(const QString &circleId) { _circleId = circleId; }
    void setFolderId(const QString &folderId) { _folderId = folderId; }
    void setMyDisk(bool myDisk) { _myDisk = myDisk; }
    // Folders only (a folder picker) or folders and files; the rows change with it.
    void setFoldersOnly(bool foldersOnly);
    // The kind handed to loadIconByFileExtension (1 = 210, 2 = 110, 3 = 55, 4 = 20 px).
    void setIconSize(int kind) { _iconSize = kind; }

    // Empties the rows; permissions, thumbnails and thumbnails under way stay.
    void clear();
    // The next paint of that file fetches its thumbnail again.
    void removeThumbnail(const QString &id) { _thumbnails.remove(id); }
    // The user's rights on the listed circle folder itself.
    QVariantList parentPermissions() const { return _parentPermissions; }

    // Lists the folder set last; the cache policy is that of the requests, append is not used.
    void load(int cachePolicy, bool append);
    // false: the first page of the folder set last; true: the next page of the listing under
    // way, when its last reply announced one (at any other time it does nothing).
    void load(bool append) override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

public slots:
    void updateFileThumb(const tag_SELECTEDITEM &item);
    void loadingThumb(const QString &id);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;

private:
    // Which folder a listing is of.
    struct ListingKey
    {
        bool myDisk = false;
        QString circleId;
        QString folderId;
        bool operator==(const ListingKey &other) const
        {
            return myDisk == other.myDisk && circleId == other.circleId && folderId == other.folderId;
        }
    };
    // The listing under way: what its pages brought so far and where the next one begins.
    struct Listing
    {
        ListingKey key;
        int serial = 0;
        QString nextOrderId; // set between a page announcing a next one and that page's start
        QString lastOrderId;
        QVariantList folders;
        QVariantList files;
        QVariantList parentPermissions;
    };

    ListingKey currentKey() const { return ListingKey{_myDisk, _circleId, _folderId}; }
    QString listingPath(const QString &orderId) const;
    bool belongsToCurrentListing(const HTTPRequestSP &request) const;
    // Takes one page into the listing; true when another page is to be asked for.
    bool takePage(const QVariantMap &reply);
    void finishListing();
    QVariantMap recordAt(int row, bool *isFolder) const;
    QString idOf(const QVariantMap &record) const;
    QVariant decorationOf(const QVariantMap &record, bool isFolder) const;
    QPixmap thumbnailOrFetch(const QString &id) const;
    static QString toolTipOf(const QVariantMap &record);

    bool _fixedFolderIcon;
    QString _circleId;
    QString _folderId = QStringLiteral("-1");
    QVariantList _folders;
    QVariantList _files;
    QVariantList _parentPermissions;
    const QVariantList _imageExtensions;
    QVariantList _loadingIds;
    QMap<QString, QPixmap> _thumbnails;
    bool _foldersOnly = false;
    bool _myDisk = false;
    int _iconSize = 3;

    int _cachePolicy = 0;
    Listing _listing;
};

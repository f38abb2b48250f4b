#pragma once

#include "AbstractHTTPRequestTableModel.h"
#include "DynamicItem.h"
#include "SelectedItem.h"

#include <QMultiMap>
#include <QVariantList>

class ShareThumbnails;

// The shared-with-me feed: what colleagues shared with the user, fetched page by page and
// grouped by share date. The model keeps the raw reply items and rebuilds its records from
// them (after a reply and after a batch of thumbnails), so a rebuild needs no request. Its
// rows are drawn by TAShareListView from dynamicItems(); data() is empty. After every
// rebuild it resets and then announces rows 0 to N, N being the number of records: the view
// builds its row widgets from that notice and takes row N as the more-row.
class TAShareResourceModel : public AbstractHTTPRequestTableModel
{
    Q_OBJECT
public:
    explicit TAShareResourceModel(QObject *parent);

    // Asks for the newest page, or with append for the page after the last item held (only
    // when more than one row is shown). Nothing while a page request runs.
    void load(int cachePolicy, bool append, int pageSize);
    void load(bool append) override;

    // The records, date headers among them, in the map's order: dates ascending; within a
    // date the record inserted last first (the view draws them backwards).
    QList<tag_DYNAMIC> dynamicItems() const;
    bool hasNextPage() const { return _hasNextPage; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

public slots:
    void updateFileThumb(const tag_SELECTEDITEM &item);
    void loadingThumb(const QString &id);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    void rebuildRows();
    void rebuildMap();
    QPixmap pictureOf(const tag_DYNAMIC &record);

    int _cachePolicy = 8;
    int _pageSize = 10;
    bool _hasNextPage = false;
    int _itemCount = 10;
    QString _lastRemoteId;
    QVariantList _dynamicList;
    QMultiMap<QString, tag_DYNAMIC> _dynamicMap;
    ShareThumbnails *_thumbs;
};

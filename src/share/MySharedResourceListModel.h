#pragma once

#include "AbstractHTTPRequestListModel.h"
#include "SelectedItem.h"

#include <QVariantList>

class ShareThumbnails;

// Every folder and file the signed-in user has shared with colleagues (the page "我的分享"):
// folder rows first, then file rows, each in GBK name order. One request brings the whole
// listing; each reply replaces all rows. Image files show a thumbnail once a view has asked
// to draw them.
class MySharedResourceListModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit MySharedResourceListModel(QObject *parent = nullptr);

    // The kind handed to loadIconByFileExtension (1 = 210, 2 = 110, 3 = 55, 4 = 20 px); used
    // from the next paint on.
    void setIconSize(int kind) { _iconSize = kind; }

    // Sends the listing request unless one runs; append is not used.
    void load(int cachePolicy, bool append);
    void load(bool append) override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    // A fetcher's delivery and start, for owners that drive one by hand.
    void updateFileThumb(const tag_SELECTEDITEM &item);
    void loadingThumb(const QString &id);

private:
    QVariantMap recordAt(int row, bool *isFolder) const;
    QVariant decorationOf(const QVariantMap &record, bool isFolder) const;
    static QString toolTipOf(const QVariantMap &record);
    void repaintFileRows();

    QVariantList _files;
    QVariantList _folders;
    int _iconSize = 3;
    ShareThumbnails *_thumbnails;
    int _cachePolicy = 0;
};

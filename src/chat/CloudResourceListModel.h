#pragma once

#include "CloudItemListModel.h"

#include <QModelIndexList>

// One folder of the user's own disk (disk kind 3) or of a circle disk (kind 2) for the chat's
// cloud-file picker: listed, searched by name or listed to show a search hit ("locate"). A
// listing reports the folders above the listed one (locateFileFinished) so the picker can
// rebuild its path. A second instance, never loaded, holds the items the user chose.
//
// A new listing or search replaces one still under way: the running request is cancelled, so
// the rows always belong to the last request the picker made.
class CloudResourceListModel : public CloudItemListModel
{
    Q_OBJECT
public:
    explicit CloudResourceListModel(int diskKind, QObject *parent = nullptr);

    void setCircleId(const QString &circleId) { _circleId = circleId; }
    QString circleId() const { return _circleId; }
    void setFolderId(const QString &folderId) { _folderId = folderId; }
    QString folderId() const { return _folderId; }
    int diskKind() const { return _diskKind; }
    // The id a record goes by on this disk: "id" on a circle's, else "remote_id".
    QString itemId(const QVariantMap &item) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Lists the current folder; append is not used (a listing always replaces the rows).
    void load(int cachePolicy, bool append);
    void load(bool append) override;
    // Items whose names hold the key, below the current folder (the root: the whole disk). The
    // key comes trimmed and percent-encoded.
    void searchFiles(const QString &key);
    // Lists the current folder like load(), as the folder of a search hit.
    void locateFolder();

    // The chosen-items operations: an item already chosen is not added again.
    void addItem(const QModelIndex &index);
    void removeItems(const QModelIndexList &indexes);
    QVariantList selectedFolders() const { return _folders; }
    QVariantList selectedFiles() const { return _files; }

signals:
    // The folders above the listed one, nearest first, after every listing and locate reply.
    void locateFileFinished(const QVariantList &parentFolders);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    enum Tag { ListTag = 0, SearchTag = 1, LocateTag = 2 };

    void send(const QString &path, Tag tag, int cachePolicy);
    QString listingPath() const;
    bool isSyncDisk(const QVariantMap &item) const;

    QString _circleId = QStringLiteral("-1");
    QString _folderId = QStringLiteral("-1");
    const int _diskKind;
};

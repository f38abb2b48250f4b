#pragma once

#include "AbstractHTTPRequestListModel.h"

#include <QVariantList>

// The sub-folders of one folder of the user's own disk, for the save-to-my-disk picker: the
// sync-disk folder first, the others in GBK name order. Only folders are listed.
//
// Loading another folder while one is under way drops the running listing and sends the new
// one; loading the same folder again sends nothing. A reply is shown only while its folder is
// still the one asked for last.
class CloudMoveFileModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit CloudMoveFileModel(QObject *parent = nullptr);

    // The folder the next load() lists; "-1" is the top of the user's disk.
    void setFolderId(const QString &folderId) { _folderId = folderId; }
    QString folderId() const { return _folderId; }

    void load(int cachePolicy, bool append);
    // Lists the folder set last; append is not used (one reply brings the whole folder).
    void load(bool append) override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;

private:
    // Whether a reply answers the listing asked for last.
    bool answersCurrentListing(const HTTPRequestSP &request) const;
    void takeFolders(const QVariantMap &reply);

    QString _folderId = QStringLiteral("-1");
    QVariantList _folders;
    int _cachePolicy = 0;
    QString _loadKey; // the folder of the listing asked for last
};

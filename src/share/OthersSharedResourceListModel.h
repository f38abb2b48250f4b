#pragma once

#include "SharedResourceListModel.h"

#include <QList>
#include <QModelIndex>

// What one colleague (the sharer) has shared with the user, one folder level at a time (the
// page "TA人分享"). Rows can be checked. One request brings the whole level; each reply
// replaces all rows. A thumbnail that arrives shows at the view's next paint.
//
// Loading another sharer or folder while a listing runs drops that listing and sends the new
// one; loading the same sharer and folder again sends nothing. A reply is shown only while
// its sharer and folder are still the ones asked for last.
class OthersSharedResourceListModel : public SharedResourceListModel
{
    Q_OBJECT
public:
    explicit OthersSharedResourceListModel(QObject *parent = nullptr);

    // What the next load() lists; folder "-1" is the top level of the sharer's shares.
    void setSharerId(const QString &sharerId) { _sharerId = sharerId; }
    QString sharerId() const { return _sharerId; }
    void setFolderId(const QString &folderId) { _folderId = folderId; }

    // Empties the rows and the checked rows.
    void clear();
    // The rows checked through the check-state role, in the order they were checked.
    QList<QModelIndex> checkedList() const { return _checkedList; }

    void load(int cachePolicy, bool append);
    // Lists the sharer and folder set last; append is not used.
    void load(bool append) override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The check-state role marks a row checked (Qt::Checked) or not; other roles go to the base.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void checkedListChanged();

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;

private:
    // Whose folder a listing is of.
    struct ListingKey
    {
        QString sharerId;
        QString folderId;
        bool operator==(const ListingKey &other) const
        {
            return sharerId == other.sharerId && folderId == other.folderId;
        }
    };

    bool answersCurrentListing(const HTTPRequestSP &request) const;
    void takeRows(const QVariantMap &reply);
    static QString displayOf(const QVariantMap &record);
    static QString toolTipOf(const QVariantMap &record, bool isFolder);

    QString _sharerId;
    QString _folderId = QStringLiteral("-1");
    QList<QModelIndex> _checkedList;
    int _cachePolicy = 0;
    ListingKey _loadKey; // the listing asked for last
};

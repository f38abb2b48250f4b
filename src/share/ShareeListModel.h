#pragma once

#include "AbstractHTTPRequestListModel.h"

#include <QList>
#include <QModelIndex>
#include <QVariantList>

// The colleagues one cloud file or folder of the user is shared with, one row per sharee in
// the server's order. The sharees popup sets the item, loads, and withdraws shares from the
// listed users.
class ShareeListModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit ShareeListModel(QObject *parent);

    // The item the next load asks for: its id and "folder" or "file".
    void setResourceId(const QString &resourceId);
    void setResourceType(const QString &resourceType);
    QString resourceId() const { return _resourceId; }
    bool isFolderType() const;

    // The item whose sharees the rows are (or will be, while its request runs): the one of the
    // last load, whatever the setters said since.
    QString listedResourceId() const { return _loadKey.id; }
    QString listedResourceType() const { return _loadKey.type; }

    // Asks for the sharees of the item set now. The same item already in flight sends nothing
    // and keeps the rows; another item's request is dropped for this one. The rows are blank
    // until the answer. append is not used.
    void load(int cachePolicy, bool append);
    void load(bool append) override;
    // No rows (a failed listing shows an empty list).
    void clear();

    // The listed users' ids, in row order.
    QStringList userIds() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void checkedListChanged();

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    struct Key
    {
        QString id;
        QString type;
        bool operator==(const Key &other) const { return id == other.id && type == other.type; }
        QVariant toVariant() const;
        static Key fromVariant(const QVariant &value);
    };

    QVariantList _rows;
    QString _resourceId;
    QString _resourceType;
    QList<QModelIndex> _checkedIndexes;
    int _cachePolicy = 0;
    Key _loadKey;
};

#pragma once

#include "AbstractHTTPRequestListModel.h"
#include "PickerCheckedList.h"

#include <QVariantList>

// The user's frequent contacts (the first 100), sorted by name.
class FriendsListViewModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit FriendsListViewModel(QObject *parent = nullptr);

    using AbstractHTTPRequestListModel::load;
    // Asks for the contacts unless a request is running; the reply replaces the rows.
    void load(int cachePolicy, bool append);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void clearChecked();
    QList<QModelIndex> checkedList() const { return _checkedList.list(); }

signals:
    void checkedListChanged();

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    QVariantList _dataList;
    PickerCheckedList _checkedList;
};

#pragma once

#include "AbstractHTTPRequestListModel.h"
#include "PickerCheckedList.h"

#include <QVariantList>

// The result of a contact search by a typed key: people (type 0, never the user himself) or
// departments (type 1). A new search cancels an unfinished one, so only the newest fills rows.
class SrarchListViewModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit SrarchListViewModel(QObject *parent = nullptr);

    // Empties the rows.
    void clear();
    // Starts a search; key is already trimmed and percent-encoded from UTF-8.
    void searchContacts(int type, const QString &key);
    // Searches start only through searchContacts.
    void load(bool append) override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void clearChecked();
    QList<QModelIndex> checkedList() const { return _checkedList.list(); }

    // The main window's contact search shows no tool tips.
    bool _noToolTips = false;

signals:
    void checkedListChanged();

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    int _searchType = 0;
    QVariantList _dataList;
    PickerCheckedList _checkedList;
};

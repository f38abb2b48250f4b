#pragma once

#include "AbstractHTTPRequestListModel.h"
#include "PickerCheckedList.h"

#include <QVariantList>

// A flat list of row records in a picker dialog. Rows are ticked through Qt::CheckStateRole;
// the dialog reads checkedList() on checkedListChanged() to enable its buttons. By default a
// row is a person record: its "name" shown and as tool tip, its photo or the default picture.
class PickerListModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit PickerListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Qt::CheckStateRole keeps the checked list; other roles go to the base.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void clearChecked();
    QList<QModelIndex> checkedList() const { return _checkedList.list(); }

signals:
    void checkedListChanged();

protected:
    // Whether the index points at one of the rows.
    bool isRow(const QModelIndex &index) const { return index.isValid() && index.row() < _dataList.size(); }

    QVariantList _dataList;
    PickerCheckedList _checkedList;
};

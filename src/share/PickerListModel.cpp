/*
 * Serves record maps to a view as flat rows and keeps the ticked rows beside them. Ticks go in
 * through setData() and come out through checkedList(); data() has no answer for
 * Qt::CheckStateRole. Both ways of changing them emit dataChanged first and checkedListChanged
 * second.
 */
#include "PickerListModel.h"

#include "FormatHelpers.h"
#include "ItemDataRoles.h"
#include "PickerRecords.h"
#include "RichTextHelpers.h"

PickerListModel::PickerListModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
{
}

int PickerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _dataList.size();
}

bool PickerListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole)
        return AbstractHTTPRequestListModel::setData(index, value, role);
    _checkedList.set(index, value);
    emit dataChanged(index, index);
    emit checkedListChanged();
    return true;
}

Qt::ItemFlags PickerListModel::flags(const QModelIndex &index) const
{
    // Without Qt::ItemIsUserCheckable the stock delegate toggles no row: a tick has to come from
    // code that calls setData().
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void PickerListModel::clearChecked()
{
    _checkedList.clear();
    emit dataChanged(QModelIndex(), QModelIndex());
    emit checkedListChanged();
}

QVariant PickerListModel::data(const QModelIndex &index, int role) const
{
    // _dataList.at() needs a row in range, so an index left from a longer list gets an empty
    // answer.
    if (!isRow(index))
        return {};
    const QVariantMap record = _dataList.at(index.row()).toMap();
    switch (role) {
    case ItemDataRole::RowMap:
        return record;
    case ItemDataRole::RowId:
        return record.value(QStringLiteral("id"));
    case Qt::DisplayRole:
        return record.value(QStringLiteral("name"));
    case Qt::DecorationRole: {
        const QPixmap photo = pickerPhoto(this, 1, record.value(QStringLiteral("id")).toString(), index, record);
        // The default picture is scaled to 20x20 too, so both kinds of picture take the same room.
        return photo.isNull() ? pickerIcon(gAppDefaultUserPixmap()) : photo;
    }
    case Qt::ToolTipRole:
        return gAppToolTipFromPlainText(record.value(QStringLiteral("name")).toString());
    default:
        return {};
    }
}

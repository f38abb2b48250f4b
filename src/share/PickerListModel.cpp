#include "PickerListModel.h"

#include "FormatHelpers.h"
#include "PickerRecords.h"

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
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void PickerListModel::clearChecked()
{
    _checkedList.clear();
    emit dataChanged(QModelIndex(), QModelIndex());
    emit checkedListChanged();
}

QPixmap PickerListModel::personPicture(const QModelIndex &index, const QVariantMap &record) const
{
    const QPixmap photo = pickerPhoto(this, 1, record.value(QStringLiteral("id")).toString(), index, record);
    return photo.isNull() ? pickerIcon(gAppDefaultUserPixmap()) : photo;
}

/*
 * Presents a single number as a list of one row or none, with the title chosen by the kind fixed
 * at construction.
 */
#include "UpDownLoadModel.h"

#include "ItemDataRoles.h"

UpDownLoadModel::UpDownLoadModel(int kind, QObject *parent)
    : AbstractHTTPRequestListModel(parent)
    , _kind(kind)
{
}

int UpDownLoadModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means the view asks for children of the row, and a flat list has none.
    return !parent.isValid() && _count > 0 ? 1 : 0;
}

QVariant UpDownLoadModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() != 0 || _count <= 0)
        return QVariant();
    if (role == ItemDataRole::TrayTitle)
        return _kind == Uploads ? QStringLiteral("上传失败") : QStringLiteral("下载失败");
    if (role == ItemDataRole::TrayCount)
        return _count;
    return QVariant();
}

void UpDownLoadModel::setCount(int count)
{
    beginResetModel();
    // A negative count is stored as 0, which also removes the row.
    _count = qMax(0, count);
    endResetModel();
}

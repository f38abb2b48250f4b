/*
 * Gives a request-fed model the shape of a plain list: one column, no nesting. columnCount()
 * returns 0 below an item, which makes hasIndex() refuse any index there.
 */
#include "AbstractHTTPRequestListModel.h"

AbstractHTTPRequestListModel::AbstractHTTPRequestListModel(QObject *parent)
    : AbstractHTTPRequestItemModel(parent)
{
}

QModelIndex AbstractHTTPRequestListModel::index(int row, int column, const QModelIndex &parent) const
{
    // No internal pointer is stored, so an index is known by its row and column alone.
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex AbstractHTTPRequestListModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int AbstractHTTPRequestListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

bool AbstractHTTPRequestListModel::hasChildren(const QModelIndex &parent) const
{
    // rowCount() comes from the subclass and is asked for the top level only.
    return parent.isValid() ? false : rowCount() > 0;
}

bool AbstractHTTPRequestListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                                const QModelIndex &parent)
{
    return dropOnFlatModel(data, action, row, column, parent, true);
}

/*
 * Gives a request-fed model the shape of a plain table. Row and column counts come from the
 * subclass, and it must return 0 for a valid parent in at least one of them, or index() would
 * create indexes below a cell.
 */
#include "AbstractHTTPRequestTableModel.h"

AbstractHTTPRequestTableModel::AbstractHTTPRequestTableModel(QObject *parent)
    : AbstractHTTPRequestItemModel(parent)
{
}

QModelIndex AbstractHTTPRequestTableModel::index(int row, int column, const QModelIndex &parent) const
{
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex AbstractHTTPRequestTableModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

bool AbstractHTTPRequestTableModel::hasChildren(const QModelIndex &parent) const
{
    // An index belonging to another model has no children here.
    if (parent.model() == this || !parent.isValid())
        return rowCount(parent) > 0 && columnCount(parent) > 0;
    return false;
}

bool AbstractHTTPRequestTableModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                                 const QModelIndex &parent)
{
    return dropOnFlatModel(data, action, row, column, parent, false);
}

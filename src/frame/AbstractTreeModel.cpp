/*
 * Presents a tree of AbstractHTTPRequestTreeItem nodes as a Qt item model. Each index carries its
 * node as internal pointer and itemOf() turns it back, with the invalid index standing for the
 * hidden root. A node must therefore not be deleted while indexes to it are still in use.
 */
#include "AbstractTreeModel.h"

#include "AbstractHTTPRequestTreeItem.h"

AbstractTreeModel::AbstractTreeModel(QObject *parent)
    : AbstractHTTPRequestItemModel(parent)
{
}

AbstractTreeModel::~AbstractTreeModel()
{
    // Deletes the whole tree, as each node deletes its children.
    delete _rootItem;
}

AbstractHTTPRequestTreeItem *AbstractTreeModel::itemOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<AbstractHTTPRequestTreeItem *>(index.internalPointer()) : _rootItem;
}

QModelIndex AbstractTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    const AbstractHTTPRequestTreeItem *parentItem = itemOf(parent);
    // Checked again because hasIndex() relies on the virtual rowCount(), which a subclass may
    // override to report more rows than there are nodes.
    if (!parentItem || row >= parentItem->childCount())
        return QModelIndex();
    AbstractHTTPRequestTreeItem *child = parentItem->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex AbstractTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    AbstractHTTPRequestTreeItem *parentItem = itemOf(child)->parentItem();
    // Children of the root are top-level rows, so their parent is the invalid index.
    if (!parentItem || parentItem == _rootItem)
        return QModelIndex();
    // Children hang on column 0 only, matching rowCount(): a node under the second top-level row
    // gets parent (1, 0).
    return createIndex(parentItem->row(), 0, parentItem);
}

int AbstractTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const AbstractHTTPRequestTreeItem *item = itemOf(parent);
    return item ? item->childCount() : 0;
}

int AbstractTreeModel::columnCount(const QModelIndex &parent) const
{
    const AbstractHTTPRequestTreeItem *item = itemOf(parent);
    return item ? item->columnCount() : 0;
}

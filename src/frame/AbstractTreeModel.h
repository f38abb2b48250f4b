#pragma once

#include "AbstractHTTPRequestItemModel.h"

class AbstractHTTPRequestTreeItem;

// A request-fed model over a tree of nodes. The root is never shown; its children are the
// top-level rows. Subclasses create the root and answer data().
class AbstractTreeModel : public AbstractHTTPRequestItemModel
{
    Q_OBJECT
public:
    explicit AbstractTreeModel(QObject *parent = nullptr);
    ~AbstractTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;

    AbstractHTTPRequestTreeItem *itemOf(const QModelIndex &index) const;

protected:
    AbstractHTTPRequestTreeItem *_rootItem = nullptr;
};

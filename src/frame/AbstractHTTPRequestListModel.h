/*
 * Fixes the shape of a single-column model and leaves rowCount() and data() to the subclass, while
 * loading and row images come from the base class.
 */
#pragma once

#include "AbstractHTTPRequestItemModel.h"

// A flat, one-column request-fed model, with the behaviour of a plain list model.
class AbstractHTTPRequestListModel : public AbstractHTTPRequestItemModel
{
    Q_OBJECT
public:
    explicit AbstractHTTPRequestListModel(QObject *parent = nullptr);

    // The column defaults to 0, so a row number is enough to get an index.
    QModelIndex index(int row, int column = 0, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
};

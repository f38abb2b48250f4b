#pragma once

#include "AbstractHTTPRequestItemModel.h"

// A flat request-fed model of several columns, with the behaviour of a plain table model.
class AbstractHTTPRequestTableModel : public AbstractHTTPRequestItemModel
{
    Q_OBJECT
public:
    explicit AbstractHTTPRequestTableModel(QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
};

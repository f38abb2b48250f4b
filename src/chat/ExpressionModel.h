#pragma once

#include "AbstractHTTPRequestTableModel.h"

#include <QVariantList>

// The emoticon grid: the table's entries eight to a row, in table order. Each filled cell serves
// its picture, its code (ItemDataRole::ExpressionCode) and its entry map {"desc", "path"}
// (ItemDataRole::RowMap); cells past the last entry serve nothing. It never sends a request.
class ExpressionModel : public AbstractHTTPRequestTableModel
{
    Q_OBJECT
public:
    explicit ExpressionModel(QObject *parent = nullptr); // no entries

    // Appends the 43 entries of the table.
    void loadExpressions();
    // The picture path of the cell's entry; "" for an invalid index or a cell past the last entry.
    QString imagePath(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;    // entries / 8, rounded up
    int columnCount(const QModelIndex &parent = QModelIndex()) const override; // 8
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    // The entry of a cell; null when the index is invalid or past the end.
    const QVariant *entryAt(const QModelIndex &index) const;

    int _columnCount = 8;
    QVariantList _expressions; // QVariantMap {"desc": code, "path": picture path}, table order
};

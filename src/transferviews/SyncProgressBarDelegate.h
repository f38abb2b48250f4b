#pragma once

#include <QStyledItemDelegate>

// The progress column of the pending sync list: a bar 200 px wide at the right end of the
// cell, about 12 px high, once the item has moved any bytes.
class SyncProgressBarDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SyncProgressBarDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

#pragma once

#include <QStyledItemDelegate>

// Paints the pending sync list's rows: the file name as the log list shows it, the speed as
// "…B/s" and the size in the lower part of the cell. The progress column has a delegate of its
// own (SyncProgressBarDelegate).
class SyncingDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SyncingDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

#pragma once

#include <QStyledItemDelegate>

// Draws a sharee row: avatar, name and, under the mouse, the square that withdraws the share
// from that colleague; a release in the square is reported with the row.
class SharerItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SharerItemDelegate(QObject *parent);

    // The withdraw square of a row: 24 x 24, 16 px from the right edge, centred vertically.
    static QRect cancelSquare(const QRect &row);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void fileShareCanceled(QModelIndex index);
};

#pragma once

#include <QStyledItemDelegate>

// Paints one item of the icon view: a square cell with the picture above a 20-pixel band
// for the name.
class CloudDiskItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CloudDiskItemDelegate(QObject *parent = nullptr);

    void setItemSize(int size) { _itemSize = size; }
    int itemSize() const { return _itemSize; }

    // Where a picture of the given size goes in a cell of edge itemSize: small pictures keep
    // their size, larger ones are scaled down into the cell above the name band.
    static QRect pictureRect(const QRect &cell, int itemSize, const QSize &picture);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

signals:
    // While a selected cell is painted: where the rename editor will be placed.
    void selectedFilePos(const QModelIndex &index, const QRect &rect) const;

private:
    int _itemSize = 80;
};

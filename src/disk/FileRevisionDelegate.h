#pragma once

#include <QStyledItemDelegate>

// Paints the rows of the version list: 60 pixels high, the selected row in a pale yellow, the
// file type's icon in the first column, the name elided in the middle, and a grey line under
// each row that leaves a margin at the table's two outer ends.
class FileRevisionDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit FileRevisionDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintIcon(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintName(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
};

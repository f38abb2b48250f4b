#pragma once

#include <QStyledItemDelegate>

// Paints the rows of the sync log and conflict lists: the file name cut to its last part, the
// error text in blue, the time in grey, and the result in green or red, or, in the conflict
// list, the "处理" link (bold under the mouse).
class SyncDetailDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SyncDetailDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The name cell of every sync list, from an option filled by initStyleOption: the part
    // after the last "\", elided in the middle, drawn through the style.
    static void paintFileName(QPainter *painter, QStyleOptionViewItem item);
    // Draws a filled item option through the style of its widget.
    static void drawItem(QPainter *painter, const QStyleOptionViewItem &item);
    // The plain font of the result and speed texts: not bold, 12 px.
    static QFont plainFont();
    // Where the lists write a short text: the lower part of the cell, from 6 px above its middle.
    static QRect lowerTextRect(const QRect &cell);

private:
    void paintErrorText(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintResult(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
};

#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

// A row of the received-folder browser: the icon, the name elided to 180 px and a "另存为" text
// button on the right. Mouse moves show the row's tool tip over the text and ask for the
// pointing hand over the button (the view needs mouse tracking); a release on the button asks
// to save the row, anywhere else on the row to open it.
class ViewChatFileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ViewChatFileDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The areas of a row whose rectangle is row.
    static QRect iconRect(const QRect &row);
    static QRect textRect(const QRect &row);
    static QRect buttonRect(const QRect &row);

    // The row whose button is under the pointer; invalid when none.
    QModelIndex hoveredIndex() const { return _hovered; }

signals:
    void saveAsBtnClicked(const QModelIndex &index);
    void itemClicked(const QModelIndex &index);
    void changeCursor(bool pointingHand);

private:
    QPersistentModelIndex _hovered;
};

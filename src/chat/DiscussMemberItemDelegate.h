#pragma once

#include <QStyledItemDelegate>

// Paints a member tile of an open discussion: photo, name, the owner's badge and, for the
// owner, a remove button on the tile under the pointer; reports a press of that button.
class DiscussMemberItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit DiscussMemberItemDelegate(QObject *parent = nullptr);

    void setOwnerId(const QString &ownerId) { _ownerId = ownerId; }
    // Discussions of a circle or the organisation: nobody removes their members here.
    void setReadOnly(bool readOnly) { _readOnly = readOnly; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The remove button's square: 24 x 24 at the tile's top right.
    static QRect removeHitRect(const QRect &tile);

signals:
    // A pointing hand over the add-member entry.
    void changeCursorShape(bool pointingHand);
    void removeMember(const QModelIndex &index);
    void selectMemberIndexPos(const QModelIndex &index, const QRect &rect);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    // Whether the user may remove this tile's member here (the owner, not his own tile).
    bool isRemovable(const QModelIndex &index) const;

    QString _ownerId;
    QString _removeIconPath;
    bool _readOnly = false;
};

/*
 * Draws a cell's buttons over the standard item and turns mouse events on it into signals that
 * carry the row's index. Drawing and hit testing both go to the same _buttons object, so paint and
 * editorEvent work from one set of buttons.
 */
#include "FileTransferActionGroupDelegate.h"

#include "ItemDataRoles.h"
#include "TransferViewsLook.h"

FileTransferActionGroupDelegate::FileTransferActionGroupDelegate(const TransferActionButtons &buttons,
                                                                 bool folderRowsTakeNoClicks, QObject *parent)
    : QStyledItemDelegate(parent)
    , _buttons(buttons)
    , _folderRowsTakeNoClicks(folderRowsTakeNoClicks)
{
    gAppInitTransferViewPictures();
}

void FileTransferActionGroupDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    // The base class goes first, as the item it draws would otherwise cover the buttons.
    QStyledItemDelegate::paint(painter, option, index);
    _buttons.paint(painter, option, index);
}

bool FileTransferActionGroupDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                                  const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Leaves before handle() runs, so a folder row emits neither signal, yet its event still
    // counts as consumed.
    if (_folderRowsTakeNoClicks && index.data(ItemDataRole::FolderRowRole).toBool())
        return true;
    switch (_buttons.handle(event, option.rect, index)) {
    case TransferActionButtons::First:
        emit firstClicked(index);
        break;
    case TransferActionButtons::Second:
        emit secondClicked(index);
        break;
    case TransferActionButtons::None:
        break;
    }
    // Reached for None too, so a miss is consumed just like a hit.
    return true;
}

/*
 * Draws the dialog's action buttons over the standard item and reports hits on them as signals
 * with the row's index. The showFirstButton flag passed to dialogButtons has two effects: it
 * shapes the button set, and editorEvent reads it back to decide whether folder rows react.
 */
#include "FileTransferTableActionGroupDelegateV2.h"

#include "ItemDataRoles.h"
#include "TransferViewsLook.h"

FileTransferTableActionGroupDelegateV2::FileTransferTableActionGroupDelegateV2(bool showFirstButton, QObject *parent)
    : QStyledItemDelegate(parent)
    , _buttons(TransferActionButtons::dialogButtons(showFirstButton))
{
    gAppInitTransferViewPictures();
}

void FileTransferTableActionGroupDelegateV2::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    // Painted before the buttons, which would otherwise disappear under the item.
    QStyledItemDelegate::paint(painter, option, index);
    _buttons.paint(painter, option, index);
}

bool FileTransferTableActionGroupDelegateV2::editorEvent(QEvent *event, QAbstractItemModel *,
                                                         const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The running lists (the ones with a start/pause button) leave folder rows alone.
    if (_buttons.showFirstButton() && index.data(ItemDataRole::FolderRowRole).toBool())
        return true;
    // A folder row gets here only when the first button is not shown.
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
    // A miss returns true as well, so the event counts as handled either way.
    return true;
}

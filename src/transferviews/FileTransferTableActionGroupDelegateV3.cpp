/*
 * Draws the main window's action buttons over the standard item and turns hits on them into
 * signals with the row's index.
 */
#include "FileTransferTableActionGroupDelegateV3.h"

#include "TransferViewsLook.h"

FileTransferTableActionGroupDelegateV3::FileTransferTableActionGroupDelegateV3(bool showFirstButton, QObject *parent)
    : QStyledItemDelegate(parent)
    , _buttons(TransferActionButtons::mainWindowButtons(showFirstButton))
{
    gAppInitTransferViewPictures();
}

void FileTransferTableActionGroupDelegateV3::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    _buttons.paint(painter, option, index);
}

bool FileTransferTableActionGroupDelegateV3::editorEvent(QEvent *event, QAbstractItemModel *,
                                                         const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // No row is filtered out beforehand, so folder rows can emit both signals here. The hit test
    // uses option.rect, the cell's own rectangle.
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
    // Also returned for None, so an event that hits no button is still consumed.
    return true;
}

/*
 * Draws the dialog's progress cell: the standard item first, then the shared progress painting if
 * _showProgress is set.
 */
#include "FileTransferTableProgressBarDelegateV2.h"

#include "TransferProgressPainter.h"
#include "TransferViewsLook.h"

#include <QPainter>

FileTransferTableProgressBarDelegateV2::FileTransferTableProgressBarDelegateV2(bool showProgress, QObject *parent)
    : QStyledItemDelegate(parent)
    , _showProgress(showProgress)
{
    gAppInitTransferViewPictures();
}

void FileTransferTableProgressBarDelegateV2::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    // Paired with the restore below, so pen or brush changes do not carry over to the next cell.
    painter->save();
    QStyledItemDelegate::paint(painter, option, index);
    if (_showProgress)
        gAppPaintTransferProgress(painter, option, index);
    painter->restore();
}

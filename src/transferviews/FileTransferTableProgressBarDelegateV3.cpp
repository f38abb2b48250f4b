/*
 * Draws the main window's progress cell, with the shared progress painting on top of the standard
 * item when _showProgress is set.
 */
#include "FileTransferTableProgressBarDelegateV3.h"

#include "TransferProgressPainter.h"
#include "TransferViewsLook.h"

#include <QPainter>

FileTransferTableProgressBarDelegateV3::FileTransferTableProgressBarDelegateV3(bool showProgress, QObject *parent)
    : QStyledItemDelegate(parent)
    , _showProgress(showProgress)
{
    gAppInitTransferViewPictures();
}

void FileTransferTableProgressBarDelegateV3::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    painter->save();
    // Has to precede the progress painting, or the item would be drawn over the bar.
    QStyledItemDelegate::paint(painter, option, index);
    if (_showProgress)
        gAppPaintTransferProgress(painter, option, index);
    painter->restore();
}

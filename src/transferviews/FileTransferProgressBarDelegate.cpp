/*
 * Draws the standard item and, when _showProgress is set, lays the shared progress painting over
 * it.
 */
#include "FileTransferProgressBarDelegate.h"

#include "TransferProgressPainter.h"
#include "TransferViewsLook.h"

#include <QPainter>

FileTransferProgressBarDelegate::FileTransferProgressBarDelegate(bool showProgress, QObject *parent)
    : QStyledItemDelegate(parent)
    , _showProgress(showProgress)
{
    gAppInitTransferViewPictures();
}

void FileTransferProgressBarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    // The save and restore pair keeps painter changes made here from reaching the cells painted
    // next.
    painter->save();
    QStyledItemDelegate::paint(painter, option, index);
    if (_showProgress)
        gAppPaintTransferProgress(painter, option, index);
    painter->restore();
}

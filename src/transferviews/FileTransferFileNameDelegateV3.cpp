/*
 * Paints a two-line cell directly from the tag_TransferName record in the display role, without
 * the style's item drawing. The background fill comes first, as it would cover whatever was drawn
 * before it.
 */
#include "FileTransferFileNameDelegateV3.h"

#include "ItemDataRoles.h"
#include "TransferCellBackground.h"
#include "TransferViewRecords.h"

#include <QPainter>

namespace {

constexpr int IconWidth = 33;
constexpr int IconMargin = 9;
constexpr int TextOffsetAfterIcon = 45;
// Each of the two lines takes the cell less this much at its far side.
constexpr int LineInset = 25;

} // namespace

void FileTransferFileNameDelegateV3::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QRect cell = opt.rect;
    const tag_TransferName record = index.data(Qt::DisplayRole).value<tag_TransferName>();

    painter->save();
    painter->fillRect(cell, gTransferCellFill(opt));
    int textOffset = 0;
    if (!record.icon.isNull()) {
        // The pixmap is scaled into this box: in a 50 px high cell it becomes 33 by 32 px.
        painter->drawPixmap(QRect(cell.left(), cell.top() + IconMargin, IconWidth, cell.height() - 2 * IconMargin),
                            record.icon);
        textOffset = TextOffsetAfterIcon;
    }

    // Kept so that the detail line returns to the normal colour after a red name.
    const QPen pen = painter->pen();
    QString name = record.name;
    if (index.data(ItemDataRole::MissingItemRole).toBool()) {
        painter->setPen(Qt::red);
        const bool folderRow = index.data(ItemDataRole::FolderRowRole).toBool();
        name += folderRow ? QStringLiteral(" (该文件夹可能已移动或被删除)") : QStringLiteral(" (该文件可能已移动或被删除)");
    }
    // The note is already appended, so eliding shortens name and note as one text.
    const QString elided = painter->fontMetrics().elidedText(name, Qt::ElideMiddle, cell.width() - textOffset);
    // In a 50 px high cell the name gets the upper 25 px and the detail the lower 25.
    painter->drawText(cell.adjusted(textOffset, 0, 0, -LineInset), elided);
    painter->setPen(pen);
    painter->drawText(cell.adjusted(textOffset, LineInset, 0, 0), record.detail);

    painter->setPen(QColor(219, 219, 219));
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    painter->restore();
}

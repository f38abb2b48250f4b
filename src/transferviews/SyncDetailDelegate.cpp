/*
 * Paints the cells of the sync lists, choosing the way by column. paint lays the selection fill
 * first; the name, error and conflict link cells then take a filled style option, adjust it and go
 * through drawItem, while the time and the plain result are written straight with the painter. The
 * static helpers keep no state, so code without a delegate instance can use them too.
 */
#include "SyncDetailDelegate.h"

#include "SyncDetailModel.h"
#include "SyncLogPaths.h"

#include <QApplication>
#include <QPainter>

namespace {

const QColor kSelectedFill(QStringLiteral("#f3f4f6"));
const QColor kLinkBlue(QStringLiteral("#1f64ba"));

bool isConflict(int state)
{
    return state == FileSyncLog::ConflictA || state == FileSyncLog::ConflictB || state == FileSyncLog::ConflictC;
}

} // namespace

SyncDetailDelegate::SyncDetailDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QFont SyncDetailDelegate::plainFont()
{
    // Starts from the application's default font, so the family follows the application and not
    // the view.
    QFont font;
    font.setBold(false);
    font.setUnderline(false);
    font.setPixelSize(12);
    return font;
}

QRect SyncDetailDelegate::lowerTextRect(const QRect &cell)
{
    // The top moves up by 6 and the height grows by 6, so the lower edge stays put: a cell 40 high
    // at y 0 gives a rectangle from 14 to 40.
    const int half = cell.height() / 2;
    return QRect(cell.x(), cell.y() + half - 6, cell.width(), half + 6);
}

void SyncDetailDelegate::drawItem(QPainter *painter, const QStyleOptionViewItem &item)
{
    // An option without a widget falls back to the application's style.
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    // A selected row is marked by the light fill the delegates paint beneath: drawn as selected,
    // the style would cover it with its highlight, under texts (the blue ones above all) that
    // were chosen for the light rows.
    QStyleOptionViewItem shown = item;
    shown.state &= ~QStyle::State_Selected;
    painter->save();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &shown, painter, shown.widget);
    style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, shown.widget);
    painter->restore();
}

void SyncDetailDelegate::paintFileName(QPainter *painter, QStyleOptionViewItem item)
{
    const QString name = gAppSyncItemName(item.text);
    // The icon shares the cell, so its width is taken off first: 200 px with a 16 px icon leave
    // 184 for the text. The option came by value, so the caller's text stays whole.
    item.text = item.fontMetrics.elidedText(name, Qt::ElideMiddle, item.rect.width() - item.decorationSize.width());
    drawItem(painter, item);
}

void SyncDetailDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    // Must come before the cell's content, which would otherwise be covered by the fill.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, kSelectedFill);
    switch (index.column()) {
    case 1: {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        paintFileName(painter, item);
        break;
    }
    case 2:
        paintErrorText(painter, option, index);
        break;
    case 3:
        // The view goes on to other cells with the same painter, so the grey pen must not outlast
        // this one.
        painter->save();
        painter->setPen(QColor(173, 183, 173));
        painter->drawText(option.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
        break;
    case 4:
        paintResult(painter, option, index);
        break;
    default: {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        drawItem(painter, item);
    }
    }
}

void SyncDetailDelegate::paintErrorText(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // Both groups are set so that the text stays blue when the window loses focus.
    item.palette.setColor(QPalette::Active, QPalette::Text, kLinkBlue);
    item.palette.setColor(QPalette::Inactive, QPalette::Text, kLinkBlue);
    drawItem(painter, item);
}

void SyncDetailDelegate::paintResult(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    // Under a model of another type, such as a proxy, the cast gives null and the cell is painted
    // as a plain result. Its row numbers need not match those logAtRow expects.
    const auto *model = qobject_cast<const SyncDetailModel *>(index.model());
    const int state = model ? model->logAtRow(index.row()).state : FileSyncLog::Synced;
    if (isConflict(state)) {
        // The conflict list's action looks and behaves like a link.
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        item.font.setUnderline(true);
        item.font.setBold(option.state & QStyle::State_MouseOver);
        item.palette.setColor(QPalette::All, QPalette::Text, kLinkBlue);
        drawItem(painter, item);
        return;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    painter->save();
    // The colour hangs on the very text SyncDetailModel::data returns for a synced record: change
    // that word in one place only and successes turn red.
    painter->setPen(QColor(text == QStringLiteral("成功") ? QStringLiteral("#078e0e") : QStringLiteral("#da1259")));
    painter->setFont(plainFont());
    // No vertical flag is given, so the text starts at the top of the rectangle, 6 px above the
    // cell's middle.
    painter->drawText(lowerTextRect(option.rect), Qt::AlignHCenter, text);
    painter->restore();
}

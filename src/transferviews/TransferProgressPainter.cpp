#include "TransferProgressPainter.h"

#include "FileTransferTask.h"
#include "ItemDataRoles.h"
#include "TransferViewsLook.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QModelIndex>
#include <QPainter>
#include <QProgressBar>
#include <QStyleOptionViewItem>

QString gAppProgressBarSheet()
{
    return QStringLiteral("QProgressBar { background-color: white; border: 1px solid #4384aa; text-align: center;  "
                          "min-height: 10px;}"
                          "QProgressBar::chunk { border-image: url(:/images/sync/progress_chunk_secc.png);"
                          "/*height: 10px; width: 10px; margin: 0.5px;*/}");
}

QString gAppFailedProgressBarSheet()
{
    return QStringLiteral("QProgressBar { background-color: #9abacd; border: 1px solid #4384aa; text-align: center; "
                          "min-height: 10px;}"
                          "QProgressBar::chunk { border-image: url(:/images/sync/progress_chunk_fail.png);"
                          "/*height: 10px; width: 10px; margin: 0.5px;*/}");
}

QFont gAppProgressTextFont(const QFont &base, int barHeight)
{
    // The figure's digits, with a pixel of air above and below, inside the 1 px border.
    const int room = barHeight - 4;
    QFont font = base;
    int pixels = QFontInfo(base).pixelSize();
    font.setPixelSize(pixels);
    while (pixels > 6 && QFontMetrics(font).tightBoundingRect(QStringLiteral("100%")).height() > room)
        font.setPixelSize(--pixels);
    return font;
}

void gAppRenderProgressBar(QPainter *painter, const QRect &rect, int value, const QString &styleSheet)
{
    gAppInitTransferViewPictures();
    QProgressBar bar;
    bar.setFont(gAppProgressTextFont(bar.font(), rect.height()));
    bar.resize(rect.size());
    bar.setRange(0, 100);
    bar.setValue(value);
    bar.setStyleSheet(styleSheet);
    painter->save();
    painter->translate(rect.topLeft());
    bar.render(painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter->restore();
}

void gAppPaintTransferProgress(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QRect cell = option.rect;
    const int margin = (cell.height() - 12) / 2;
    const int value = index.data(ItemDataRole::ProgressRole).toInt();
    const bool failed = index.data(ItemDataRole::TaskStateRole).toInt() == FileTransferTask::Failed;

    QString note;
    if (failed)
        note = index.data(ItemDataRole::ErrorTextRole).toString();
    else if (index.data(ItemDataRole::FolderRowRole).toBool())
        note = index.data(ItemDataRole::FolderProgressRole).toString();
    if (!note.isEmpty()) {
        // Elided with the painter's font as it stands, then written smaller and grey.
        const QString elided = painter->fontMetrics().elidedText(note, Qt::ElideMiddle, cell.width());
        painter->save();
        QFont font = painter->font();
        font.setPixelSize(12);
        painter->setFont(font);
        painter->setPen(QColor(QStringLiteral("#6c6c6c")));
        painter->drawText(QRect(cell.left(), cell.bottom() + 1 - 15, cell.width(), 14), Qt::AlignCenter, elided);
        painter->restore();
    }
    gAppRenderProgressBar(painter, cell.adjusted(0, margin, 0, -margin), value,
                          failed ? gAppFailedProgressBarSheet() : gAppProgressBarSheet());
}

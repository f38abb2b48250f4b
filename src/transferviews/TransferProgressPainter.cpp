#include "TransferProgressPainter.h"

#include "FileTransferTask.h"
#include "ItemDataRoles.h"
#include "TransferViewsLook.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QModelIndex>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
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

namespace {

// The bar as the styled widget renders it, on a picture of its own.
QPixmap renderedProgressBar(const QSize &size, qreal pixelRatio, int value, const QString &styleSheet)
{
    QPixmap picture(size * pixelRatio);
    picture.setDevicePixelRatio(pixelRatio);
    picture.fill(Qt::transparent);
    QProgressBar bar;
    bar.setFont(gAppProgressTextFont(bar.font(), size.height()));
    bar.resize(size);
    bar.setRange(0, 100);
    bar.setValue(value);
    bar.setStyleSheet(styleSheet);
    QPainter painter(&picture);
    bar.render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return picture;
}

} // namespace

void gAppRenderProgressBar(QPainter *painter, const QRect &rect, int value, const QString &styleSheet)
{
    gAppInitTransferViewPictures();
    // Making and rendering a styled widget takes about a millisecond, and a list paints its
    // visible bars again at every change of a row (a sync ends hundreds of items a second):
    // the picture of each size, value, sheet and font is made once.
    const qreal pixelRatio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("vek-progress-bar/%1x%2@%3/%4/%5/%6")
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(pixelRatio)
                            .arg(value)
                            .arg(qHash(styleSheet))
                            .arg(QApplication::font("QProgressBar").key());
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = renderedProgressBar(rect.size(), pixelRatio, value, styleSheet);
        QPixmapCache::insert(key, picture);
    }
    painter->drawPixmap(rect.topLeft(), picture);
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

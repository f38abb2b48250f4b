/*
 * Gives the picker models one picture size and one way to read a record's photo and tip.
 */
#include "PickerRecords.h"

#include "AbstractHTTPRequestItemModel.h"

namespace {
const QSize kIconSize(20, 20);
}

QPixmap pickerIcon(const QPixmap &pixmap)
{
    // Both sides are forced: a 40x20 picture comes out as 20x20, not as 20x10.
    return pixmap.scaled(kIconSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QPixmap pickerPhoto(const AbstractHTTPRequestItemModel *model, int type, const QString &id, const QModelIndex &index,
                    const QVariantMap &record)
{
    // data() is const, but asking for a photo only fills the model's image cache.
    return const_cast<AbstractHTTPRequestItemModel *>(model)->pixmapForUrl(
        type, id, index, kIconSize, record.value(QStringLiteral("photo")).toString(), true);
}

QString pickerTipText(const QVariantMap &record)
{
    // The key decides, not its content: a record with an empty tip gives an empty text, not its
    // name.
    return record.contains(QStringLiteral("tip")) ? record.value(QStringLiteral("tip")).toString()
                                                  : record.value(QStringLiteral("name")).toString();
}

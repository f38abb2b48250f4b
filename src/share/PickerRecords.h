#pragma once

#include <QModelIndex>
#include <QPixmap>
#include <QString>
#include <QVariantMap>

class AbstractHTTPRequestItemModel;

// Row helpers shared by the picker models: every picker row shows a 20x20 picture.

// The picture scaled to the picker size (aspect ignored, like the server's own thumbnails).
QPixmap pickerIcon(const QPixmap &pixmap);
// The row's photo at the picker size (type 1 a person, 2 a group), or a null pixmap while it
// loads or when the record has no photo.
QPixmap pickerPhoto(const AbstractHTTPRequestItemModel *model, int type, const QString &id, const QModelIndex &index,
                    const QVariantMap &record);
// The tool tip text of a record: its "tip" when it has one, else its "name".
QString pickerTipText(const QVariantMap &record);

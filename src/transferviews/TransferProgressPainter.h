#pragma once

#include <QFont>
#include <QString>

class QModelIndex;
class QPainter;
class QRect;
class QStyleOptionViewItem;

// The progress bars of the transfer and sync lists: a QProgressBar used as a stamp, styled by
// a sheet and rendered once for each size, value and font; the cells draw that picture.

// The sheets of a running (or waiting, paused, done) bar and of a failed one.
QString gAppProgressBarSheet();
QString gAppFailedProgressBarSheet();

// The font of a bar's figure: the base font, made smaller until "100%" fits inside a bar of
// that height (the application's font is taller than the lists' 12 px bars).
QFont gAppProgressTextFont(const QFont &base, int barHeight);

// Renders a bar of rect's size showing value (0 to 100) at rect's top left.
void gAppRenderProgressBar(QPainter *painter, const QRect &rect, int value, const QString &styleSheet);

// The progress cell of a transfer row: a 12 px bar across the cell, vertically centred, and
// under it the failure text of a failed task or the progress text of a folder row.
void gAppPaintTransferProgress(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index);

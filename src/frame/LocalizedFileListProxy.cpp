#include "LocalizedFileListProxy.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QTreeView>

namespace {

// The columns of QFileSystemModel.
enum Column { SizeColumn = 1, TimeColumn = 3 };
// Room beyond the margins the style keeps around a cell's text.
constexpr int kCellPadding = 10;

// The widest texts the size column shows: four digits before the unit's point, in every unit.
QStringList longestSizes()
{
    QStringList sizes;
    for (int power = 1; power <= 6; ++power)
        sizes << QLocale().formattedDataSize((qint64(1) << (10 * power)) - 1);
    return sizes;
}

// The columns were sized for the system's texts ("128.88 GB", "10/29/81 02:02PM"), which the
// application's are longer than ("400.00 MiB"): widened to hold the longest whole, in the
// list's font and with the margins its style draws the texts within.
void widenToHold(QTreeView &details, int column, const QStringList &texts)
{
    const int margins = 2 * (details.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &details) + 1);
    int wanted = 0;
    for (const QString &text : texts)
        wanted = qMax(wanted, details.fontMetrics().horizontalAdvance(text) + margins + kCellPadding);
    if (details.header()->sectionSize(column) < wanted)
        details.header()->resizeSection(column, wanted);
}

} // namespace

void LocalizedFileListProxy::installOn(QFileDialog &dialog)
{
    dialog.setProxyModel(new LocalizedFileListProxy(&dialog));
    auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!details)
        return;
    widenToHold(*details, SizeColumn, longestSizes());
    // The longest time of the day, in the longest month and day.
    widenToHold(*details, TimeColumn,
                {QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59)), QLocale::ShortFormat),
                 QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(11, 59)), QLocale::ShortFormat)});
}

QVariant LocalizedFileListProxy::data(const QModelIndex &index, int role) const
{
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (!files || role != Qt::DisplayRole || (index.column() != SizeColumn && index.column() != TimeColumn))
        return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    if (index.column() == TimeColumn)
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    // A folder has no size of its own to show.
    if (files->isDir(source))
        return QIdentityProxyModel::data(index, role);
    return QLocale().formattedDataSize(files->size(source));
}

#include "LocalizedFileListProxy.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>

namespace {

// The columns of QFileSystemModel.
enum Column { SizeColumn = 1, TimeColumn = 3 };
// The room a cell keeps around its text.
constexpr int kCellPadding = 16;

} // namespace

void LocalizedFileListProxy::installOn(QFileDialog &dialog)
{
    dialog.setProxyModel(new LocalizedFileListProxy(&dialog));
    // The time column was sized for the system's shorter texts: widened to take the longest
    // time of the day in the application's language whole.
    auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!details)
        return;
    const QString longest = QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59)), QLocale::ShortFormat);
    const int wanted = details->fontMetrics().horizontalAdvance(longest) + kCellPadding;
    if (details->header()->sectionSize(TimeColumn) < wanted)
        details->header()->resizeSection(TimeColumn, wanted);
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

/*
 * Supplies the cells, headings and running-state signal of one transfer list, on top of what
 * FileTransferTreeModelCore does for rows and queue. The constructor passes the core a fixed
 * configuration and loads the rows at once, with newItem supplying the row type. Cell requests
 * enter through data, which answers some roles itself, sends texts to displayData and folder
 * counts to folderProgress, and leaves the rest to sharedData. Change notices arrive in changed,
 * which uses _lastLoaderCount to keep repeated progress reports from becoming repeated signals.
 */
#include "FileTransferTreeModelV2.h"

#include "FileTransferTaskQueue.h"
#include "FileTransferTreeItemV2.h"
#include "FormatHelpers.h"
#include "ItemDataRoles.h"
#include "ShellHelpers.h"
#include "TransferViewRecords.h"

#include <QFileInfo>
#include <QPixmap>

namespace {

FileTransferModelConfig dialogConfig()
{
    FileTransferModelConfig config;
    config.tagRowPath = false;
    config.sampleSpeed = false;
    config.failedShows99 = false;
    config.folderStateFromChildren = false;
    config.startResumesEvery = true;
    config.logRemovals = false;
    config.className = "FileTransferTreeModelV2";
    return config;
}

QString rowName(const FileTransferTreeItem *row)
{
    // The last field of the id is trimmed: "5|8| Photos " gives "Photos". A folder row whose id
    // has no bar takes its name from the path, as file rows do.
    const FileTransferTask task = row->task();
    // A folder transfer's row is named by its tag ("id|folder id|name"), whatever the table holds.
    if (row->isFolderRow() && task.id.contains(QLatin1Char('|')))
        return task.id.section(QLatin1Char('|'), -1).trimmed();
    return FileTransferTreeModelCore::fileNameOf(task.path);
}

} // namespace

FileTransferTreeModelV2::FileTransferTreeModelV2(int listType, QObject *parent)
    : FileTransferTreeModelCore(listType, dialogConfig(), parent)
{
    // The dialog exists only while someone is signed in: its rows are there when it shows.
    loadTasks(false);
}

FileTransferTreeItem *FileTransferTreeModelV2::newItem(const FileTransferTask &task, int kind) const
{
    // No pointer to the row is kept here, so its lifetime is in the caller's hands.
    return new FileTransferTreeItemV2(task, kind);
}

void FileTransferTreeModelV2::announceRunning(FileTransferTaskQueue *queue)
{
    // The count is stored before the signal goes out, so a slot that leads back into changed
    // compares with the new count and does not announce again. The queue is used without a test:
    // the caller must have checked it.
    _lastLoaderCount = queue->loaderCount();
    emit updateAllTakesState(queue->hasRunningLoaders() ? 1 : 0);
}

void FileTransferTreeModelV2::changed(Change change)
{
    // Read without connecting or logging: the dialog only asks whether something runs.
    FileTransferTaskQueue *queue = sessionQueue();
    // Without a queue nothing is emitted, and listeners keep the state they were told last.
    if (!queue)
        return;
    switch (change) {
    // Announced without comparing counts, unlike an update.
    case Change::Left:
        announceRunning(queue);
        break;
    // A toggle can alter what runs while the number of loaders stays the same, so the count is no
    // test here. _lastLoaderCount is left as it was, and a later update still compares with the
    // older value.
    case Change::Toggled:
        emit updateAllTakesState(queue->hasRunningLoaders() ? 1 : 0);
        break;
    // With a last count of 2, a report that finds 2 loaders is dropped; one that finds 3 stores 3
    // and emits.
    case Change::Updated:
    case Change::Inserted:
        // Progress reports come many times a second: only a loader more or less is news.
        if (queue->loaderCount() != _lastLoaderCount)
            announceRunning(queue);
        break;
    default:
        break;
    }
}

void FileTransferTreeModelV2::clear()
{
    clearHistory();
}

int FileTransferTreeModelV2::columnCount(const QModelIndex &) const
{
    // The parent is ignored, so the files under a folder row have the same five columns as the top
    // level.
    return 5;
}

QVariant FileTransferTreeModelV2::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Answered before the orientation is looked at, so it holds for both headers. The name heading
    // sits left like the cells below it, the others are centred.
    if (role == Qt::TextAlignmentRole)
        return section == 1 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return FileTransferTreeModelCore::headerData(section, orientation, role);
    switch (section) {
    case 1:
        return QStringLiteral("文件名");
    case 2:
        if (listType() == UploadList)
            return QStringLiteral("上传进度");
        return listType() == DownloadList ? QStringLiteral("下载进度") : QStringLiteral(" 历史状态");
    case 3:
        return QStringLiteral("大小");
    case 4:
        return QStringLiteral("操作");
    // The icon column gets an empty heading; the action column is the last one with a text.
    default:
        return QString();
    }
}

QVariant FileTransferTreeModelV2::data(const QModelIndex &index, int role) const
{
    const FileTransferTreeItem *row = rowAt(index);
    if (!row)
        return QVariant();
    const int column = index.column();
    const FileTransferTask task = row->task();
    switch (role) {
    case Qt::TextAlignmentRole:
        // Qt alignment flags as plain integers: left plus vertical centre for the name, centre
        // both ways for the rest, matching headerData.
        return column == 1 ? 0x81 : 0x84;
    case Qt::DecorationRole:
        if (column != 0)
            return QVariant();
        return row->isFolderRow() ? QPixmap(QStringLiteral(":/images/base/forder_icon.png"))
                                  : gAppFileIconPixmap(QFileInfo(task.path).suffix());
    case Qt::DisplayRole:
        return displayData(row, column);
    case Qt::ToolTipRole:
        if (column == 1)
            return QFileInfo(task.path).fileName();
        // Only the upload and download lists explain a failure here; the history puts its result
        // text in the cell itself.
        if (column == 2 && listType() != HistoryList && task.state == FileTransferTask::Failed)
            return task.error_desc;
        return QVariant();
    case ItemDataRole::FolderProgressRole:
        return column == 2 ? folderProgress(row) : QVariant();
    // These three roles end here with no value instead of falling through to sharedData.
    case ItemDataRole::LocalPathRole:
    case ItemDataRole::MissingItemRole:
    case ItemDataRole::TaskIdRole:
        return QVariant();
    default:
        return sharedData(row, column, role);
    }
}

QVariant FileTransferTreeModelV2::displayData(const FileTransferTreeItem *row, int column) const
{
    switch (column) {
    case 1:
        return rowName(row);
    case 2:
        // The progress cell of a live list has no text; a folder's count is fetched through
        // FolderProgressRole instead.
        return listType() == HistoryList ? QVariant(historyResultText(row)) : QVariant();
    case 3:
        return gAppFormatFileSize(row->task().file_size, true, 2);
    default:
        return QVariant();
    }
}

// "done/total" of a folder transfer: the files no longer listed are done.
QVariant FileTransferTreeModelV2::folderProgress(const FileTransferTreeItem *row) const
{
    if (!row->isFolderRow())
        return QVariant();
    qint64 total = row->task().tagTaskCount;
    qint64 done = total - row->childCount();
    // More rows than the tag announced would make the count negative, so the listed rows become
    // the total. A total of 10 with 3 rows listed gives 7/10; a total of 2 with 5 rows gives -3 at
    // first and is shown as 0/5.
    if (done < 0) {
        done = 0;
        total = row->childCount();
    }
    return QStringLiteral("已完成：%1/%2").arg(done).arg(total);
}

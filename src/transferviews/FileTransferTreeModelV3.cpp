/*
 * Supplies the cells of one transfer list whose name and history cells carry small structs instead
 * of plain text. The constructor only starts a timer; loadData then has the core load the rows,
 * with newItem supplying their type, and changed passes the file row count on through
 * taskFinished. Reads enter through data, which hands icons to decoration and texts to displayData
 * and nameCell. Ids collected by slotFileDeleted come back out as the answer to MissingItemRole.
 */
#include "FileTransferTreeModelV3.h"

#include "FileTransferTreeItemV3.h"
#include "FormatHelpers.h"
#include "ItemDataRoles.h"
#include "ShellHelpers.h"
#include "TransferFigures.h"
#include "TransferViewRecords.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

namespace {

FileTransferModelConfig listConfig()
{
    // Only the class name is set; the other switches keep the defaults of FileTransferModelConfig.
    FileTransferModelConfig config;
    config.className = "FileTransferTreeModelV3";
    return config;
}

QString suffixOf(const QString &path)
{
    // Just the part after the last dot: "a.tar.gz" gives "gz", and a name without a dot gives an
    // empty string.
    return QFileInfo(path).suffix();
}

// A folder row's name: the last part of its tag, or of a folder task's path.
QString folderNameOf(const FileTransferTask &task)
{
    // A non-zero tagTaskCount marks a tagged folder, whose id ends in the name: "5|8| Photos "
    // gives "Photos". With a count of zero the path supplies the name.
    return task.tagTaskCount != 0 ? task.id.section(QLatin1Char('|'), -1).trimmed()
                                  : FileTransferTreeModelCore::fileNameOf(task.path);
}

} // namespace

FileTransferTreeModelV3::FileTransferTreeModelV3(int listType, QObject *parent)
    : FileTransferTreeModelCore(listType, listConfig(), parent)
{
    // The delay needs a running event loop and leaves time to connect to taskFinished before the
    // first load. With this as the context object, the call is dropped if the model is destroyed
    // first.
    QTimer::singleShot(1000, this, &FileTransferTreeModelV3::loadData);
}

FileTransferTreeItem *FileTransferTreeModelV3::newItem(const FileTransferTask &task, int kind) const
{
    return new FileTransferTreeItemV3(task, kind);
}

void FileTransferTreeModelV3::changed(Change change)
{
    // Toggled is the one change that sends no count; a value added to Change later would send one
    // unless excluded here.
    if (change != Change::Toggled)
        emit taskFinished(fileRowCount());
}

void FileTransferTreeModelV3::loadData()
{
    loadTasks(true);
}

void FileTransferTreeModelV3::slotFileDeleted(const QString &taskId)
{
    // The id is only remembered, and the row tells of it when MissingItemRole is next read. The
    // same id arriving twice does no harm, since the list is only asked whether it contains an id.
    _deletedTaskIds.append(taskId);
}

int FileTransferTreeModelV3::columnCount(const QModelIndex &) const
{
    return 5;
}

QVariant FileTransferTreeModelV3::data(const QModelIndex &index, int role) const
{
    // Not const, because asking for a folder row's icon also updates that row's state.
    FileTransferTreeItem *row = rowAt(index);
    if (!row)
        return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::TextAlignmentRole:
        return column == 1 ? 0x81 : 0x84;
    case Qt::DecorationRole:
        return column == 0 ? decoration(row) : QVariant();
    case Qt::DisplayRole:
        return displayData(row, column);
    case Qt::ToolTipRole: {
        const FileTransferTask task = row->task();
        if (column == 1)
            return row->isFolderRow() ? task.id.section(QLatin1Char('|'), -1) : QFileInfo(task.path).fileName();
        if (column == 2 && listType() != HistoryList && task.state == FileTransferTask::Failed)
            return task.error_desc;
        return QVariant();
    }
    case ItemDataRole::LocalPathRole:
        return row->task().path;
    // Answered from the reported ids alone; the disk is not looked at, so painting does not wait
    // for it.
    case ItemDataRole::MissingItemRole:
        return _deletedTaskIds.contains(row->task().id);
    case ItemDataRole::TaskIdRole:
        return row->task().id;
    default:
        return sharedData(row, column, role);
    }
}

QVariant FileTransferTreeModelV3::decoration(FileTransferTreeItem *row) const
{
    if (row->isFolderRow()) {
        // Painting the row settles its state from its files (its action icon follows).
        row->takeStateFromChildren();
        // Forced to 40 by 40 whatever the proportions of the source icon.
        return loadIconByFileExtension(3, QString(), true)
            .scaled(40, 40, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    // Only top-level files have their icon in the first column. Files inside a folder get nothing
    // here and carry the icon in the name cell, see nameCell.
    if (row->depth() == 1)
        return gAppFileIconPixmap(suffixOf(row->task().path));
    return QVariant();
}

QVariant FileTransferTreeModelV3::nameCell(const FileTransferTreeItem *row) const
{
    const FileTransferTask task = row->task();
    tag_TransferName name;
    if (row->isFolderRow()) {
        name.name = folderNameOf(task);
        name.detail = QStringLiteral("总共%1个文件").arg(task.tagTaskCount);
        return QVariant::fromValue(name);
    }
    name.name = fileNameOf(task.path);
    if (listType() == HistoryList) {
        name.detail = gAppFormatFileSize(task.file_size, false, 2);
    } else {
        // A file at its full size is still being confirmed: it shows 99 %.
        const qint64 shown = task.file_transferred == task.file_size ? qint64(task.file_size * 0.99)
                                                                     : task.file_transferred;
        // For a file of 1000 bytes, 1000 transferred is shown as 990 and 400 as 400. An empty file
        // counts as complete too, but 99 % of zero is still zero.
        name.detail = QStringLiteral("%1 / %2").arg(gAppFormatFileSize(shown, false, 3),
                                                    gAppFormatFileSize(task.file_size, false, 3));
    }
    // Rows at depth 2 have no icon in the first column, so it travels with the name.
    if (row->depth() == 2)
        name.icon = gAppFileIconPixmap(suffixOf(task.path));
    return QVariant::fromValue(name);
}

QVariant FileTransferTreeModelV3::displayData(FileTransferTreeItem *row, int column) const
{
    const FileTransferTask task = row->task();
    const bool history = listType() == HistoryList;
    switch (column) {
    case 1:
        return nameCell(row);
    case 2:
        return history ? QVariant(historyResultText(row)) : QVariant();
    case 3:
        if (history) {
            // A task that is neither an upload nor a download keeps the record's default icon. The
            // end time is given in local time.
            tag_FinishedRecord record;
            if (task.type == FileTransferTask::Upload)
                record.icon = QPixmap(QStringLiteral(":/images/fileTransferManage/upload_state.png"));
            else if (task.type == FileTransferTask::Download)
                record.icon = QPixmap(QStringLiteral(":/images/fileTransferManage/download_state.png"));
            record.time = QDateTime::fromSecsSinceEpoch(task.endTime()).toString(QStringLiteral("yy-MM-dd hh:mm"));
            return QVariant::fromValue(record);
        }
        // The larger number serves as the total so that it never falls below the rows listed: 3
        // rows of 10 give 3/10, while 5 rows with a tag count of 2 give 5/5. The type is spelled
        // out for qMax, which needs both arguments alike.
        if (row->isFolderRow())
            return QStringLiteral("%1/%2").arg(row->childCount()).arg(qMax<qint64>(task.tagTaskCount, row->childCount()));
        return gAppTransferSpeedText(task.speed);
    default:
        return QVariant();
    }
}

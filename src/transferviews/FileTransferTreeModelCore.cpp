/*
 * Keeps one transfer list as a tree: tasks and folder rows under the root, a folder transfer's
 * files under its folder row. loadTasks builds the rows from the user's table; later the queue's
 * reports arrive in taskStateChanged, which updates a running list or adds ended tasks to the
 * history. User actions go the other way: they ask the queue to pause, resume or cancel, and its
 * reports can change rows before that call returns. Code calling the queue therefore works on
 * copies of the tasks. The counters and the figures per folder have to change together with the
 * rows.
 */
#include "FileTransferTreeModelCore.h"

#include "BaseMessageBox.h"
#include "FileTransferTaskQueue.h"
#include "FileTransferTreeItem.h"
#include "FolderTransferFigures.h"
#include "ItemDataRoles.h"
#include "SessionServices.h"
#include "TransferFigures.h"
#include "TransferViewRecords.h"
#include "TransferViewsLook.h"
#include "UploadLeftoverRemover.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QWidget>

namespace {

// A failed task is not counted here: it stays in its running list, where it can be resumed, and
// does not enter the history.
bool hasLeft(int state)
{
    return state == FileTransferTask::Done || state == FileTransferTask::Cancelled;
}

// Decides what activeFileRowCount counts, so a paused or failed file is listed but not active.
bool isActive(int state)
{
    return state == FileTransferTask::Waiting || state == FileTransferTask::Running;
}

// The action icon and firstClicked both use this test, so the button shown matches what a click
// does.
bool waitsForResume(int state)
{
    return state == FileTransferTask::Paused || state == FileTransferTask::Failed;
}

quint32 nowSeconds()
{
    return quint32(QDateTime::currentSecsSinceEpoch());
}

} // namespace

FileTransferTreeModelCore::FileTransferTreeModelCore(int listType, const FileTransferModelConfig &config,
                                                     QObject *parent)
    : AbstractTreeModel(parent)
    , _listType(listType)
    , _config(config)
    , _leftovers(new UploadLeftoverRemover(this))
{
    gAppInitTransferViewPictures();
    gAppRegisterTransferViewTypes();
    // The root has to exist before the queue is connected, because a report looks up its row
    // through root().
    _rootItem = new FileTransferTreeItem(FileTransferTask(), FileTransferTreeItem::FolderRow);
    connectTaskQueue();
}

FileTransferTreeModelCore::~FileTransferTreeModelCore() = default;

FileTransferTreeItem *FileTransferTreeModelCore::root() const
{
    // The cast holds because the constructor makes the root as a FileTransferTreeItem.
    return static_cast<FileTransferTreeItem *>(_rootItem);
}

FileTransferTreeItem *FileTransferTreeModelCore::rowAt(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<FileTransferTreeItem *>(itemOf(index)) : nullptr;
}

QModelIndex FileTransferTreeModelCore::indexOfRow(FileTransferTreeItem *row, int column) const
{
    // Qt stands for the invisible root with an invalid index, so a top-level row's parent comes
    // out as QModelIndex() in the insert and remove calls below.
    if (!row || row == root())
        return QModelIndex();
    return createIndex(row->row(), column, row);
}

QWidget *FileTransferTreeModelCore::parentWidget() const
{
    // Null when the model's owner is not a widget; the confirmations then get a null parent. The
    // call is qualified so that the model's own parent(index) is not meant.
    return qobject_cast<QWidget *>(QObject::parent());
}

FileTransferTaskQueue *FileTransferTreeModelCore::sessionQueue()
{
    SessionServices *session = SessionServices::installed();
    return session ? session->transferTaskQueue() : nullptr;
}

void FileTransferTreeModelCore::connectTaskQueue()
{
    FileTransferTaskQueue *queue = sessionQueue();
    // Without a queue the earlier connection, if there is one, is left as it was; currentQueue
    // tries again at the next action.
    if (!queue) {
        qInfo().noquote() << QStringLiteral("%1: no transfer queue: the transfer list follows none now")
                                 .arg(QLatin1String(_config.className));
        return;
    }
    if (queue == _queue)
        return;
    // _queue is a QPointer, so a queue destroyed meanwhile reads as null and needs no disconnect.
    // A queue still alive has to be cut off, or its reports would go on changing this list beside
    // the new one's.
    if (_queue)
        disconnect(_queue, nullptr, this, nullptr);
    // With a direct connection the slot runs inside the queue's emit. cancelRunningTask depends on
    // this when it reads _lastLeft right after cancelTask.
    connect(queue, &FileTransferTaskQueue::stateChanged, this, &FileTransferTreeModelCore::taskStateChanged,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    _queue = queue;
}

FileTransferTaskQueue *FileTransferTreeModelCore::currentQueue(const char *what)
{
    FileTransferTaskQueue *queue = sessionQueue();
    if (!queue) {
        qWarning().noquote() << QStringLiteral("%1::%2: no transfer queue (signed out or the sync folder is moving): nothing done")
                                    .arg(QLatin1String(_config.className), QLatin1String(what));
        return nullptr;
    }
    // The session may have a different queue than the one followed. Reconnecting before the action
    // lets the reports it causes reach this list.
    if (queue != _queue)
        connectTaskQueue();
    return queue;
}

// ---- rows -----------------------------------------------------------------------------

FileTransferTreeItem *FileTransferTreeModelCore::newTagRow(const FileTransferTask &file, bool withPath)
{
    // The folder row's task is made up from one of its files: the file's pid becomes its id and
    // its own pid is empty, which is how isListed and deleteRunningRow find it at the top level.
    FileTransferTask tag;
    tag.id = file.pid;
    tag.pid.clear();
    tag.type = file.type;
    tag.state = FileTransferTask::Waiting;
    // For a file /a/b/c.txt the folder row gets the path /a/b.
    tag.path = withPath ? QFileInfo(file.path).path() : QString();
    // The only read of the folder's files from the table: the reports keep the figures after.
    FolderTransferFigures &figures = _folderFigures[tag.id];
    figures = FolderTransferFigures();
    figures.load(UserDatabase().transferTasksInTag(tag.id));
    // The given file is taken after the stored ones, so a state just reported counts even if the
    // table does not hold it yet.
    figures.take(file);
    showStoredFigures(tag, figures);
    tag.file_transferred = figures.transferred();
    return newItem(tag, FileTransferTreeItem::FolderRow);
}

FileTransferTreeItem *FileTransferTreeModelCore::newTaskRow(const FileTransferTask &task) const
{
    return newItem(task, task.isdir ? FileTransferTreeItem::FolderRow : FileTransferTreeItem::FileRow);
}

FileTransferTreeItem *FileTransferTreeModelCore::newFollowedRow(FileTransferTask task)
{
    // A new row has no sample yet: it shows no speed until its first one.
    task.speedTime = nowSeconds();
    task.speed = 0;
    // Folder tasks stay out of both counters, which count file rows.
    if (!task.isdir) {
        ++_fileRowCount;
        _activeFileRowCount += isActive(task.state) ? 1 : 0;
    }
    return newTaskRow(task);
}

void FileTransferTreeModelCore::refreshTagRow(FileTransferTreeItem *tagRow)
{
    // Works on a copy of the task and writes it back at the end, so fields not touched here, such
    // as the state and the path, stay as they were.
    FileTransferTask tag = tagRow->task();
    const FolderTransferFigures figures = _folderFigures.value(tag.id);
    showStoredFigures(tag, figures);
    // The stored progress of a running file lags behind its reports: the folder counts its
    // finished files and its listed files as last reported, as their rows show them.
    const qint64 transferred = figures.doneBytes() + tagRow->unfinishedChildBytes();
    // Keeps the sum within the folder's size: with 30 done, 20 in unfinished rows and a size of 40
    // the row shows 40, not 50. A size of 0 gives 0.
    tag.file_transferred = qBound<qint64>(0, transferred, tag.file_size);
    tagRow->setTask(tag);
}

void FileTransferTreeModelCore::showStoredFigures(FileTransferTask &tag, const FolderTransferFigures &figures)
{
    // A folder none of whose files is known yet keeps what it shows.
    if (!figures.isEmpty()) {
        tag.tagTaskCount = figures.fileCount();
        tag.file_size = figures.size();
        tag.created = figures.created();
        // The folder ended with the last of its files.
        tag.setEndTime(figures.lastEnd());
    }
    tag.modified = tag.created;
}

void FileTransferTreeModelCore::noteFolderFile(const FileTransferTask &file)
{
    if (file.pid.isEmpty())
        return;
    // Uses find so that no empty entry appears for a folder without a row. Such a folder gets its
    // figures from newTagRow, which reads its stored files as well.
    const auto figures = _folderFigures.find(file.pid);
    if (figures != _folderFigures.end())
        figures->take(file);
}

void FileTransferTreeModelCore::appendRow(FileTransferTreeItem *parent, FileTransferTreeItem *row)
{
    // The position is taken before beginInsertRows, which Qt requires to come before the change
    // itself; a new last row goes in at the current child count.
    const int at = parent->childCount();
    beginInsertRows(indexOfRow(parent), at, at);
    parent->appendChildRow(row);
    endInsertRows();
}

void FileTransferTreeModelCore::insertRowAtTop(FileTransferTreeItem *parent, FileTransferTreeItem *row)
{
    beginInsertRows(indexOfRow(parent), 0, 0);
    parent->insertChildRow(row);
    endInsertRows();
}

void FileTransferTreeModelCore::removeRow(FileTransferTreeItem *row)
{
    // Parent and position are read while the row is still in the tree, since beginRemoveRows needs
    // the place it had before the removal.
    FileTransferTreeItem *parent = row->parentRow();
    const int at = row->row();
    // A folder transfer's figures go with its row.
    if (parent == root() && row->isFolderRow())
        _folderFigures.remove(row->task().id);
    beginRemoveRows(indexOfRow(parent), at, at);
    parent->removeChildRow(row);
    endRemoveRows();
}

void FileTransferTreeModelCore::announceRow(FileTransferTreeItem *row)
{
    // The row is announced over columns 0 to 4 as a whole, so a caller need not know which cells a
    // new task affects.
    emit dataChanged(indexOfRow(row, 0), indexOfRow(row, 4));
}

void FileTransferTreeModelCore::countRemoved(int files)
{
    // Stops at zero, so the count never turns negative here.
    _fileRowCount = qMax(0, _fileRowCount - files);
}

void FileTransferTreeModelCore::setFileRowTask(FileTransferTreeItem *row, const FileTransferTask &task)
{
    // Compares the old state with the new one, so it has to run before setTask. Running to Paused
    // adds 0 - 1 = -1, Waiting to Running adds 1 - 1 = 0, and Paused to Running adds 1.
    if (!row->isFolderRow())
        _activeFileRowCount += (isActive(task.state) ? 1 : 0) - (isActive(row->task().state) ? 1 : 0);
    row->setTask(task);
}

void FileTransferTreeModelCore::countLeaving(const FileTransferTreeItem *row)
{
    countRemoved(1);
    if (!row->isFolderRow() && isActive(row->task().state))
        _activeFileRowCount = qMax(0, _activeFileRowCount - 1);
}

void FileTransferTreeModelCore::logTask(const char *function, int line, const QString &text) const
{
    // The text is joined on after the placeholders are filled, so a path containing something like
    // %1 is logged unchanged.
    qInfo().noquote() << QStringLiteral("%1::%2(%3): ")
                                 .arg(QLatin1String(_config.className), QLatin1String(function))
                                 .arg(line)
                             + text;
}

bool FileTransferTreeModelCore::isListed(const FileTransferTask &task) const
{
    // Looks in the same place as the insert code: a task without a pid under the root, others
    // under the folder row whose id is that pid.
    if (task.pid.isEmpty())
        return root()->findTaskRow(task.id);
    const FileTransferTreeItem *tagRow = root()->findTaskRow(task.pid);
    return tagRow && tagRow->findTaskRow(task.id);
}

// ---- loading --------------------------------------------------------------------------

void FileTransferTreeModelCore::loadTasks(bool reset)
{
    // With reset false attached views are not told about the rebuild, so a caller passing false
    // must not have a view that holds indexes into the old rows.
    if (reset)
        beginResetModel();
    _fileRowCount = 0;
    _activeFileRowCount = 0;
    root()->clearChildRows();
    // The figures go with the rows they belong to; newTagRow reads them again for each folder met
    // below.
    _folderFigures.clear();
    UserDatabase database;
    const FileTransferTaskList tasks =
        _listType == HistoryList ? database.finishedTransferTasks() : database.runningTransferTasks(_listType);
    for (const FileTransferTask &task : tasks) {
        FileTransferTreeItem *row = newTaskRow(task);
        if (!task.isdir) {
            ++_fileRowCount;
            // A history list leaves the active count at 0 whatever state its rows have.
            _activeFileRowCount += _listType != HistoryList && isActive(task.state) ? 1 : 0;
        }
        if (task.pid.isEmpty()) {
            root()->appendChildRow(row);
            continue;
        }
        FileTransferTreeItem *tagRow = root()->findTaskRow(task.pid);
        // The first file read of a folder creates the folder row and later ones find it, so a
        // folder's place in the list is that of its first file.
        if (!tagRow) {
            tagRow = newTagRow(task, _config.tagRowPath);
            root()->appendChildRow(tagRow);
        }
        // The files of a folder show in reverse read order.
        tagRow->insertChildRow(row);
    }
    if (reset)
        endResetModel();
    changed(Change::Loaded);
}

void FileTransferTreeModelCore::clearHistory()
{
    // The queue is not used for the clearing itself; it is asked for so that nothing is deleted
    // while there is no session queue.
    if (_listType != HistoryList || !currentQueue("clearHistory"))
        return;
    if (!BaseMessageBox::confirm(QStringLiteral("是否确定清空历史记录？"), parentWidget()))
        return;
    UserDatabase().clearFinishedTransferTasks();
    // Reading the table again resets the rows, the counters and the figures in one go.
    loadTasks(true);
}

// ---- following the queue --------------------------------------------------------------

void FileTransferTreeModelCore::taskStateChanged(const FileTransferTask &task)
{
    // Must come before the row changes, because refreshTagRow reads these figures and would
    // otherwise show the folder as it was before this report. It also runs for reports that this
    // list does not show.
    noteFolderFile(task);
    if ((_listType == UploadList && task.type == FileTransferTask::Upload)
        || (_listType == DownloadList && task.type == FileTransferTask::Download))
        handleUpStateChanged(task);
    else if (_listType == HistoryList && hasLeft(task.state))
        addFinishedTask(task);
}

FileTransferTask FileTransferTreeModelCore::sampled(const FileTransferTask &stored, FileTransferTask incoming) const
{
    if (!_config.sampleSpeed)
        return incoming;
    TransferSpeedSample sample{stored.file_transferred, stored.speed, stored.speedTime};
    // When a sample is taken, the new bytes are kept with the speed and time worked out from them.
    if (gAppTakeSpeedSample(sample, incoming.file_transferred, nowSeconds())) {
        incoming.speed = sample.speed;
        incoming.speedTime = sample.time;
    } else {
        // Without a sample the three stored values stay together, so the next one measures from
        // the last sampled bytes and time. The state, error text and other fields still come from
        // the report.
        incoming.file_transferred = stored.file_transferred;
        incoming.speed = stored.speed;
        incoming.speedTime = stored.speedTime;
    }
    return incoming;
}

void FileTransferTreeModelCore::handleUpStateChanged(FileTransferTask task)
{
    if (hasLeft(task.state)) {
        // Kept before the row goes, and also when no row is found, so that cancelRunningTask can
        // read the final record once the cancel returns.
        _lastLeft = task;
        removeLeavingRow(task);
        return;
    }
    if (task.pid.isEmpty()) {
        // A known row is updated in place; a second report of the same task adds no row and does
        // not change the file count.
        if (FileTransferTreeItem *row = root()->findTaskRow(task.id)) {
            setFileRowTask(row, sampled(row->task(), task));
            announceRow(row);
            changed(Change::Updated);
            return;
        }
        appendRow(root(), newFollowedRow(task));
        changed(Change::Inserted);
        return;
    }
    FileTransferTreeItem *tagRow = root()->findTaskRow(task.pid);
    if (tagRow) {
        if (FileTransferTreeItem *row = tagRow->findTaskRow(task.id)) {
            updateTaggedRow(tagRow, row, task);
            changed(Change::Updated);
            return;
        }
        appendRow(tagRow, newFollowedRow(task));
        if (_config.folderStateFromChildren) {
            refreshTagRow(tagRow);
            announceRow(tagRow);
        }
        changed(Change::Inserted);
        return;
    }
    // The folder row gets its first file before it joins the tree, so views learn of both through
    // one insertion.
    tagRow = newTagRow(task, false);
    tagRow->appendChildRow(newFollowedRow(task));
    if (_config.folderStateFromChildren)
        refreshTagRow(tagRow);
    appendRow(root(), tagRow);
    changed(Change::NewTagRow);
}

void FileTransferTreeModelCore::updateTaggedRow(FileTransferTreeItem *tagRow, FileTransferTreeItem *row,
                                                const FileTransferTask &task)
{
    // A file under a folder row measures its speed like a top-level one.
    setFileRowTask(row, sampled(row->task(), task));
    // The file row was set first because both calls read the children: the state is taken from
    // them and the bytes sum up the unfinished ones.
    if (_config.folderStateFromChildren) {
        tagRow->takeStateFromChildren();
        refreshTagRow(tagRow);
    }
    announceRow(row);
    announceRow(tagRow);
}

void FileTransferTreeModelCore::removeLeavingRow(const FileTransferTask &task)
{
    if (task.pid.isEmpty()) {
        FileTransferTreeItem *row = root()->findTaskRow(task.id);
        // A task that is not listed, for example one reported as ended twice, changes no counter
        // and announces nothing.
        if (!row)
            return;
        countLeaving(row);
        removeRow(row);
        changed(Change::Left);
        return;
    }
    FileTransferTreeItem *tagRow = root()->findTaskRow(task.pid);
    FileTransferTreeItem *row = tagRow ? tagRow->findTaskRow(task.id) : nullptr;
    if (!row)
        return;
    // Counted before the removal, while the row's last state can still be read.
    countLeaving(row);
    // The last file of a folder takes the folder row with it.
    removeRow(tagRow->childCount() == 1 ? tagRow : row);
    if (_config.logRemovals)
        logTask("handleUpStateChanged", __LINE__, task.path);
    changed(Change::Left);
}

void FileTransferTreeModelCore::addFinishedTask(const FileTransferTask &task)
{
    const int files = task.isdir ? 0 : 1;
    if (task.pid.isEmpty()) {
        // A task already in the history is replaced in place, so a repeated report neither adds a
        // row nor counts the file again.
        if (FileTransferTreeItem *row = root()->findTaskRow(task.id)) {
            row->setTask(task);
            announceRow(row);
        } else {
            insertRowAtTop(root(), newTaskRow(task));
            _fileRowCount += files;
        }
    } else if (FileTransferTreeItem *tagRow = root()->findTaskRow(task.pid)) {
        if (FileTransferTreeItem *row = tagRow->findTaskRow(task.id)) {
            row->setTask(task);
            announceRow(row);
        } else {
            // Ended files go to the top of their folder. The figures already hold this file from
            // taskStateChanged, so the refresh below includes it.
            insertRowAtTop(tagRow, newTaskRow(task));
            _fileRowCount += files;
            refreshTagRow(tagRow);
            announceRow(tagRow);
        }
    } else {
        // A folder not yet in the history goes to the top of the list, with its first file already
        // inside.
        FileTransferTreeItem *folder = newTagRow(task, _config.tagRowPath);
        folder->appendChildRow(newTaskRow(task));
        insertRowAtTop(root(), folder);
        _fileRowCount += files;
    }
    changed(Change::HistoryAdded);
}

// ---- actions --------------------------------------------------------------------------

void FileTransferTreeModelCore::firstClicked(const QModelIndex &index)
{
    FileTransferTaskQueue *queue = currentQueue("firstClicked");
    // Guarded because a report caused by the calls below may remove the row before they return; it
    // is tested again after the loop.
    const QPointer<FileTransferTreeItem> row = rowAt(index);
    if (!queue || !row)
        return;
    if (row->childCount() == 0) {
        // A folder row without files has nothing to toggle.
        if (row->isFolderRow())
            return;
        const FileTransferTask task = row->task();
        if (waitsForResume(task.state))
            queue->resumeTask(task);
        else
            queue->pauseTask(task);
        changed(Change::Toggled);
        return;
    }
    // Each file is toggled by its own state; the last one decides the folder row's state.
    const QList<FileTransferTask> files = row->childTasks();
    int folderState = row->task().state;
    // With a paused file followed by a running one, the first is resumed and the second paused,
    // and the folder row ends as Paused.
    for (const FileTransferTask &file : files) {
        if (waitsForResume(file.state)) {
            queue->resumeTask(file);
            folderState = FileTransferTask::Running;
        } else {
            queue->pauseTask(file);
            folderState = FileTransferTask::Paused;
        }
    }
    if (row) {
        FileTransferTask tag = row->task();
        tag.state = folderState;
        row->setTask(tag);
        announceRow(row);
    }
    changed(Change::Toggled);
}

bool FileTransferTreeModelCore::allTasksPausedOrExecuteHandle(bool pause)
{
    FileTransferTaskQueue *queue = currentQueue("allTasksPausedOrExecuteHandle");
    if (!queue || root()->childCount() == 0)
        return true;
    // The tasks are gathered first and handed to the queue afterwards, so reports that change the
    // tree do not disturb the walk over its rows. A folder row adds its files, not its own made-up
    // task.
    QList<FileTransferTask> tasks;
    for (AbstractHTTPRequestTreeItem *child : root()->children()) {
        auto *row = static_cast<FileTransferTreeItem *>(child);
        if (!row->isFolderRow())
            tasks.append(row->task());
        tasks.append(row->childTasks());
    }
    for (const FileTransferTask &task : tasks) {
        if (pause) {
            // Pausing is asked only for tasks the queue holds a loader for.
            if (queue->hasLoader(task))
                queue->pauseTask(task);
        } else if (_config.startResumesEvery || task.state != FileTransferTask::Running) {
            queue->resumeTask(task);
        }
        logTask("allTasksPausedOrExecuteHandle", __LINE__, task.path + (pause ? QStringLiteral(" paused") : QStringLiteral(" execute")));
    }
    return true;
}

void FileTransferTreeModelCore::secondClicked(const QModelIndex &index)
{
    FileTransferTreeItem *row = rowAt(index);
    if (!currentQueue("secondClicked") || !row)
        return;
    if (_listType == HistoryList)
        deleteHistoryRow(row);
    else
        deleteRunningRow(row);
}

void FileTransferTreeModelCore::deleteHistoryRow(FileTransferTreeItem *row)
{
    const QPointer<FileTransferTreeItem> target = row;
    // The task and the row's level are copied before the question, because both are still needed
    // after the row has left the tree.
    const FileTransferTask task = row->task();
    const bool topLevel = row->parentRow() == root();
    const QString question = topLevel && row->isFolderRow() ? QStringLiteral("是否删除该文件夹的历史记录？")
                                                            : QStringLiteral("是否删除该文件的历史记录？");
    if (!BaseMessageBox::confirm(question, parentWidget())) {
        changed(Change::Declined);
        return;
    }
    // The row may have gone while the question was open.
    if (!target)
        return;
    UserDatabase database;
    if (topLevel) {
        if (row->isFolderRow()) {
            // With 5 file rows in the list, deleting a folder of 3 leaves 2.
            if (_fileRowCount >= row->childCount())
                _fileRowCount -= row->childCount();
            database.clearFinishedTransferTasksInTag(task.id);
        } else {
            countRemoved(1);
            database.removeTransferTask(task);
        }
        removeRow(row);
        changed(Change::Deleted);
        return;
    }
    FileTransferTreeItem *folder = row->parentRow();
    // Deleting a folder's last file removes the folder row too, so no empty folder stays behind.
    if (folder->childCount() == 1) {
        countRemoved(1);
        removeRow(folder);
    } else {
        FileTransferTask tag = folder->task();
        // The folder shrinks by the deleted file: 100 less 40 shows 60. The figures forget the
        // file as well, or the next refresh would bring its size back.
        tag.file_size -= task.file_size;
        const auto figures = _folderFigures.find(tag.id);
        if (figures != _folderFigures.end())
            figures->forget(task.id);
        removeRow(row);
        folder->setTask(tag);
        announceRow(folder);
        countRemoved(1);
    }
    database.removeTransferTask(task);
    changed(Change::Deleted);
}

void FileTransferTreeModelCore::deleteRunningRow(FileTransferTreeItem *row)
{
    // The pointer turns null if the row is destroyed while the question is open, and isListed then
    // catches a task that has left the list.
    const QPointer<FileTransferTreeItem> target = row;
    if (!BaseMessageBox::confirm(QStringLiteral("文件上传/下载中，是否删除？"), parentWidget())) {
        changed(Change::Declined);
        return;
    }
    // It may have finished (and left) while the question was open.
    if (!target || !isListed(row->task()))
        return;
    // Looked up again instead of using the check in secondClicked, since the session's queue may
    // have changed while the question was open.
    FileTransferTaskQueue *queue = currentQueue("secondClicked");
    if (!queue)
        return;
    // Every file of a folder row once, whatever its cancel does to the rows.
    const QList<FileTransferTask> tasks = row->childCount() == 0 ? QList<FileTransferTask>{row->task()}
                                                                  : row->childTasks();
    for (const FileTransferTask &task : tasks) {
        // Checked before each cancel, because an earlier one in this loop may already have taken
        // this file off the list.
        if (isListed(task))
            cancelRunningTask(queue, task);
    }
    changed(Change::Deleted);
}

void FileTransferTreeModelCore::cancelRunningTask(FileTransferTaskQueue *queue, FileTransferTask task)
{
    if (queue->hasLoader(task)) {
        queue->cancelTask(task);
    } else {
        // Without a loader nobody else reports it: stored as cancelled, the queue announces it.
        task.state = FileTransferTask::Cancelled;
        // The state is stored before cancelTask, so the table already says cancelled when the
        // queue announces it.
        UserDatabase().updateTransferTask(task);
        queue->cancelTask(task);
    }
    // If the cancel was reported during the call, _lastLeft holds this task as the queue last knew
    // it, which is newer than the copy taken from the row. If the ids differ, that copy is used.
    deleteServerCopyOf(_lastLeft.id == task.id ? _lastLeft : task);
}

// Promise: a server copy the user owns is never lost by a cancel — only a file this upload
// made itself (a new file on the own disk or in a circle) goes with it, and only while the
// server holds no finished version of it (another upload of the same new name may have
// finished into it); a new version, or an upload the server mapped onto an existing
// same-named file, leaves the server file alone.
void FileTransferTreeModelCore::deleteServerCopyOf(const FileTransferTask &task)
{
    _leftovers->removeIfUnfinished(task);
}

// ---- data -----------------------------------------------------------------------------

QString FileTransferTreeModelCore::fileNameOf(const QString &path)
{
    // A path ending in a slash gives an empty name, as QFileInfo takes what follows the last
    // slash. Spaces around the name are cut off.
    return QFileInfo(path).fileName().trimmed();
}

QString FileTransferTreeModelCore::historyResultText(const FileTransferTreeItem *row)
{
    const FileTransferTask task = row->task();
    const bool upload = task.type == FileTransferTask::Upload;
    if (row->isFolderRow()) {
        // tagTaskCount only chooses the wording; the number shown is the count of child rows, so
        // an upload folder with 3 rows reads 上传3个文件.
        if (task.tagTaskCount == 0)
            return upload ? QStringLiteral("上传成功") : QStringLiteral("下载成功");
        return QStringLiteral("%1%2个文件").arg(upload ? QStringLiteral("上传") : QStringLiteral("下载")).arg(row->childCount());
    }
    if (task.state == FileTransferTask::Done)
        return upload ? QStringLiteral("上传成功") : QStringLiteral("下载成功");
    // Whatever is not Done reads as cancelled, which fits the history because it takes in reports
    // of Done and Cancelled tasks.
    return upload ? QStringLiteral("上传取消") : QStringLiteral("下载取消");
}

QVariant FileTransferTreeModelCore::sharedData(const FileTransferTreeItem *row, int column, int role) const
{
    const FileTransferTask task = row->task();
    switch (role) {
    case ItemDataRole::ProgressRole: {
        if (column != 2)
            return QVariant();
        const QVariant progress = gAppTransferProgress(task.file_size, task.file_transferred);
        // Changes only a failed task whose percent comes out as exactly 100; one that failed at 60
        // still shows 60.
        if (_config.failedShows99 && task.state == FileTransferTask::Failed && progress.toInt() == 100)
            return 99;
        return progress;
    }
    case ItemDataRole::ActionIconRole:
        if (column != 4)
            return QVariant();
        // Failed and paused rows offer start, the others pause, as firstClicked acts on them.
        return QIcon(waitsForResume(task.state) ? QStringLiteral(":/images/fileTransferManage/btn_start.png")
                                                : QStringLiteral(":/images/fileTransferManage/btn_pause.png"));
    case ItemDataRole::TaskStateRole:
        return column == 2 ? QVariant(task.state) : QVariant();
    case ItemDataRole::ErrorTextRole:
        return column == 2 ? QVariant(task.error_desc) : QVariant();
    // Answered for whichever column is asked, unlike the roles above, which belong to column 2 or
    // 4.
    case ItemDataRole::FolderRowRole:
        return row->isFolderRow() ? 1 : 0;
    default:
        // An invalid QVariant means the role has no shared answer.
        return QVariant();
    }
}

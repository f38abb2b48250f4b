/*
 * Keeps the chat's uploads as one row per single file or folder, keyed by the task's id or, for a
 * folder's files, by their shared pid. Tasks enter through resetTasks and addTask, noteState
 * copies later reports into them, and removeTask drops a row and then records how its tasks ended.
 * Keys of uploads cancelled here wait in _removedKeys until the end reports reach addTask, so that
 * late reports cannot bring the row back. A row's number is its place in the iteration order of
 * _rows.
 */
#include "ChatUploadModel.h"

#include "ChatAttachmentInfo.h"
#include "FileTransferTaskQueue.h"
#include "UserDatabase.h"

#include <algorithm>
#include <iterator>

namespace {

// Failed does not count as ended: a failed upload can still be cancelled when its row is removed.
bool hasEnded(int state)
{
    return state == FileTransferTask::Done || state == FileTransferTask::Cancelled;
}

} // namespace

ChatUploadModel::ChatUploadModel(QObject *parent)
    : AbstractHTTPRequestTableModel(parent)
{
}

ChatUploadModel::~ChatUploadModel() = default;

int ChatUploadModel::rowCount(const QModelIndex &parent) const
{
    // While _hidden is set the model claims to be empty, so that rowCount agrees with the reset
    // that changeAndAnnounce signals before the insertion.
    return parent.isValid() || _hidden ? 0 : _rows.size();
}

int ChatUploadModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant ChatUploadModel::data(const QModelIndex &, int) const
{
    return QVariant();
}

// Announces the whole list anew: a reset to no rows, then one insertion of all of them. Receivers
// of rowsInserted thus hear of the old rows too; adding a third row signals a reset and then rows
// 0 to 2.
template <typename Change>
void ChatUploadModel::changeAndAnnounce(Change change)
{
    beginResetModel();
    _hidden = true;
    change();
    endResetModel();
    // An empty list has no valid range to insert (0 to -1), so the reset is all that is told.
    if (_rows.isEmpty()) {
        _hidden = false;
        return;
    }
    beginInsertRows(QModelIndex(), 0, _rows.size() - 1);
    _hidden = false;
    endInsertRows();
}

void ChatUploadModel::announceAll()
{
    changeAndAnnounce([] {});
}

// The first file of a folder also supplies the folder's record: with the pid as id and its own pid
// cleared it reads as a top-level item, while its state stays that of the file.
void ChatUploadModel::addToFolderRow(const FileTransferTask &task)
{
    auto row = _rows.find(task.pid);
    if (row != _rows.end()) {
        row->members.append(task);
        return;
    }
    ChatUploadRow folder;
    folder.record = task;
    folder.record.id = task.pid;
    folder.record.pid.clear();
    folder.record.isdir = true;
    // The part after the last bar: "5|C:/docs" gives "C:/docs", and a pid without a bar is taken
    // whole.
    folder.record.path = task.pid.section(QLatin1Char('|'), -1);
    folder.members.append(task);
    _rows.insert(task.pid, folder);
}

void ChatUploadModel::resetTasks(const FileTransferTaskList &tasks)
{
    changeAndAnnounce([this, &tasks] {
        _rows.clear();
        _taskCount = 0;
        for (const FileTransferTask &task : tasks) {
            if (task.pid.isEmpty())
                _rows.insert(task.id, ChatUploadRow{task, {}});
            else
                addToFolderRow(task);
            ++_taskCount;
        }
    });
}

// True means that no row was made, which holds for ended tasks and those of removed rows as well
// as for known ones.
bool ChatUploadModel::addTask(const FileTransferTask &task)
{
    if (hasEnded(task.state)) {
        // The end of a task of a removed row: its key (a folder's once per live member) goes.
        _removedKeys.removeOne(task.id);
        if (!task.pid.isEmpty())
            _removedKeys.removeOne(task.pid);
        return true;
    }
    // A removed row stays away while its tasks still report.
    if (_removedKeys.contains(task.id) || (!task.pid.isEmpty() && _removedKeys.contains(task.pid)))
        return true;
    if (task.pid.isEmpty()) {
        if (_rows.contains(task.id))
            return true;
        changeAndAnnounce([this, &task] {
            _rows.insert(task.id, ChatUploadRow{task, {}});
            ++_taskCount;
        });
        return false;
    }
    auto folder = _rows.find(task.pid);
    if (folder != _rows.end()) {
        const bool known = std::any_of(folder->members.cbegin(), folder->members.cend(),
                                       [&task](const FileTransferTask &member) { return member.id == task.id; });
        // The number of rows stays the same, so a further file of a folder is added without any
        // model signal.
        if (!known)
            folder->members.append(task);
        return true;
    }
    changeAndAnnounce([this, &task] {
        addToFolderRow(task);
        ++_taskCount;
    });
    return false;
}

// Takes over only the state and error text and emits no model signal, so the caller has to check
// for changed failures itself. Reports for tasks without a row are ignored.
void ChatUploadModel::noteState(const FileTransferTask &task)
{
    const auto take = [&task](FileTransferTask &listed) {
        listed.state = task.state;
        listed.error_desc = task.error_desc;
    };
    if (task.pid.isEmpty()) {
        const auto row = _rows.find(task.id);
        if (row != _rows.end())
            take(row->record);
        return;
    }
    const auto folder = _rows.find(task.pid);
    if (folder == _rows.end())
        return;
    // The folder's own state is that of the member reported last, as its pause button takes it.
    take(folder->record);
    for (FileTransferTask &member : folder->members) {
        if (member.id == task.id)
            take(member);
    }
}

void ChatUploadModel::removeTask(const QString &key, int state)
{
    if (_removedKeys.contains(key))
        return;
    const auto found = _rows.find(key);
    if (found == _rows.end())
        return;
    // The position has to be found while the row is still in the map, as beginRemoveRows must be
    // told before the change.
    const int position = int(std::distance(_rows.begin(), found));
    beginRemoveRows(QModelIndex(), position, position);
    const ChatUploadRow row = _rows.take(key);
    if (_taskCount > 0)
        --_taskCount;
    if (_rows.isEmpty())
        _taskCount = 0;
    endRemoveRows();
    // The ends are recorded only after endRemoveRows, from a copy of the row, so a report set off
    // by cancelling meets a consistent list. For a folder its files are recorded, not the record
    // made up for its row.
    const FileTransferTaskList tasks = row.members.isEmpty() ? FileTransferTaskList{row.record} : row.members;
    for (const FileTransferTask &task : tasks)
        recordEnd(key, task, state);
}

void ChatUploadModel::recordEnd(const QString &key, FileTransferTask task, int state)
{
    // The engine keeps storing newer figures (transferred bytes, blocks, checksum) than the
    // row's copy: only the state is written, onto the stored record.
    UserDatabase database;
    const FileTransferTask stored = database.getTaskById(task.id);
    // If the database has no such task, the row's copy serves for the cancelling and nothing is
    // written back.
    const bool known = stored.id == task.id;
    if (known)
        task = stored;
    if (state == FileTransferTask::Done) {
        task.state = FileTransferTask::Done;
        if (known)
            database.updateTransferTask(task);
        return;
    }
    // A task that has ended already (finished, or cancelled from the transfer lists) is not
    // cancelled again: that would announce its stale record to every receiver once more.
    if (hasEnded(task.state))
        return;
    task.state = FileTransferTask::Cancelled;
    task.markEnded();
    // Added once per cancelled task and before the queue is told: a folder with three running
    // files enters its key three times, and addTask takes one out with each end report, so the
    // folder stays barred until the third.
    _removedKeys.append(key);
    // Without a queue there is nothing to stop, but the cancelled state is still stored below.
    if (FileTransferTaskQueue *queue = gAppChatTransferQueue("cancelling a chat upload"))
        queue->cancelTask(task);
    if (known)
        database.updateTransferTask(task);
}

// A folder counts once however many of its files failed: two failures among five files add 1. Its
// own state is not asked, since a later report from another file overwrites it.
int ChatUploadModel::failedRowCount() const
{
    const auto failed = [](const FileTransferTask &task) { return task.state == FileTransferTask::Failed; };
    return int(std::count_if(_rows.cbegin(), _rows.cend(), [&failed](const ChatUploadRow &row) {
        return row.members.isEmpty() ? failed(row.record) : std::any_of(row.members.cbegin(), row.members.cend(), failed);
    }));
}

FileTransferTask ChatUploadModel::taskAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _rows.size())
        return FileTransferTask();
    // Walks the map from its start, in the same order that gave removeTask its row number.
    return std::next(_rows.cbegin(), index.row())->record;
}

FileTransferTask ChatUploadModel::taskForKey(const QString &key) const
{
    // An unknown key yields a default record and adds no row.
    return _rows.value(key).record;
}

FileTransferTaskList ChatUploadModel::membersForKey(const QString &key) const
{
    // Empty for a single file's row as well as for an unknown key.
    return _rows.value(key).members;
}

#include "SyncingModel.h"

#include "FileSyncerQueue.h"
#include "FileTransferTask.h"
#include "FormatHelpers.h"
#include "SessionServices.h"
#include "SyncLogPaths.h"
#include "TransferFigures.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>

namespace {

constexpr int kCentred = Qt::AlignHCenter | Qt::AlignVCenter;
constexpr int kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kLastColumn = 4;
// At most four reads a second; and reads of a whole run's table (tens of thousands of rows,
// tens of milliseconds each) take at most a fortieth of the GUI thread, which also runs the
// sync's transfers. The item reports keep the rows current in between.
constexpr int kReloadWindowMs = 250;
constexpr int kWindowPerReadMs = 40;

quint32 nowSeconds()
{
    return static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
}

// Whether a row read from the table shows as the list's row does (the speed is the list's
// own measure, which the table does not hold).
bool shownAlike(const FSNode &shown, const FSNode &read)
{
    return shown.item_path == read.item_path && shown.file_size == read.file_size
        && shown.file_transferred == read.file_transferred && shown.state == read.state;
}

} // namespace

SyncingModel::SyncingModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    _reloadWindow.setSingleShot(true);
    connect(&_reloadWindow, &QTimer::timeout, this, &SyncingModel::reloadWindowEnded);
    reloadQueue();
    _peakCount = _rows.size();
    followSessionRelay();
}

void SyncingModel::connectSyncerQueue()
{
    if (followSessionRelay())
        reloadQueue();
}

bool SyncingModel::followSessionRelay()
{
    SessionServices *session = SessionServices::installed();
    FileSyncerQueue *relay = session ? session->fileSyncerQueue() : nullptr;
    if (!relay) {
        qWarning() << "no sync relay (signed out or the sync folder is moving): the pending sync list follows none now";
        return false;
    }
    if (relay == _relay)
        return false;
    if (_relay)
        disconnect(_relay, nullptr, this, nullptr);
    _relay = relay;
    // Reports raised on the sync engine's worker are queued here in their order; those of the
    // GUI thread are applied at once.
    const auto type = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    connect(relay, &FileSyncerQueue::queueStateChanged, this, &SyncingModel::taskStateChanged, type);
    connect(relay, &FileSyncerQueue::updateQueueData, this, &SyncingModel::updateQueueDataSlot, type);
    // A finished run's table is shown as it left it, not a moment later.
    connect(relay, &FileSyncerQueue::syncFinished, this, &SyncingModel::reloadIfDue, type);
    return true;
}

void SyncingModel::updateQueueDataSlot()
{
    if (_reloadWindow.isActive()) {
        _reloadDue = true;
        return;
    }
    reloadAndAnnounce();
}

void SyncingModel::reloadWindowEnded()
{
    if (_reloadDue)
        reloadAndAnnounce();
}

void SyncingModel::reloadIfDue()
{
    if (_reloadDue)
        reloadQueue();
}

void SyncingModel::reloadAndAnnounce()
{
    QElapsedTimer read;
    read.start();
    reloadQueue();
    _reloadWindow.start(qMax(kReloadWindowMs, int(read.elapsed()) * kWindowPerReadMs));
    if (!_rows.isEmpty())
        emit fileSyncing();
}

void SyncingModel::reloadQueue()
{
    _reloadDue = false;
    applyTable(UserDatabase().getSyncFiles());
}

void SyncingModel::applyTable(const QList<FSNode> &table)
{
    QVector<int> tableRows;
    QVector<bool> matched;
    if (!matchTableRows(table, tableRows, matched)) {
        resetTo(table);
        return;
    }
    removeRowsGone(tableRows);
    insertRowsNew(table, matched, tableRows);
    takeTableOrder(tableRows);
    takeTableContents(table);
}

bool SyncingModel::matchTableRows(const QList<FSNode> &table, QVector<int> &tableRows, QVector<bool> &matched) const
{
    // Rows are matched by id. An id held twice, in the table or in the list, matches no row
    // for sure: the list is then read afresh.
    QHash<QString, int> tableRowOfId;
    tableRowOfId.reserve(table.size());
    for (int at = 0; at < table.size(); ++at) {
        const QString &id = table.at(at).id;
        if (tableRowOfId.contains(id))
            return false;
        tableRowOfId.insert(id, at);
    }
    tableRows.resize(_rows.size());
    matched.fill(false, table.size());
    for (int row = 0; row < _rows.size(); ++row) {
        const int at = tableRowOfId.value(_rows.at(row).id, -1);
        if (at >= 0 && matched.at(at))
            return false;
        if (at >= 0)
            matched[at] = true;
        tableRows[row] = at;
    }
    return true;
}

void SyncingModel::resetTo(const QList<FSNode> &table)
{
    beginResetModel();
    _rows.assign(table);
    endResetModel();
}

void SyncingModel::removeRowsGone(QVector<int> &tableRows)
{
    // From the end, a run of neighbours at a time: a run's end takes every row at once.
    for (int last = _rows.size() - 1; last >= 0; --last) {
        if (tableRows.at(last) >= 0)
            continue;
        int first = last;
        while (first > 0 && tableRows.at(first - 1) < 0)
            --first;
        beginRemoveRows(QModelIndex(), first, last);
        _rows.removeRows(first, last - first + 1);
        tableRows.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
}

void SyncingModel::insertRowsNew(const QList<FSNode> &table, const QVector<bool> &matched, QVector<int> &tableRows)
{
    QVector<int> fresh;
    for (int at = 0; at < table.size(); ++at) {
        if (!matched.at(at))
            fresh.append(at);
    }
    if (fresh.isEmpty())
        return;
    // At the end first; the order comes with the layout change after.
    beginInsertRows(QModelIndex(), _rows.size(), _rows.size() + fresh.size() - 1);
    for (int at : qAsConst(fresh)) {
        _rows.append(table.at(at));
        tableRows.append(at);
    }
    endInsertRows();
}

void SyncingModel::takeTableOrder(const QVector<int> &tableRows)
{
    // Each row matches one table row now: tableRows is a permutation, in order when no row
    // moved (an item that started running moves up among the running ones).
    bool inOrder = true;
    for (int row = 0; row < tableRows.size() && inOrder; ++row)
        inOrder = tableRows.at(row) == row;
    if (inOrder)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QVector<int> rowOfTableRow(tableRows.size());
    for (int row = 0; row < tableRows.size(); ++row)
        rowOfTableRow[tableRows.at(row)] = row;
    QList<FSNode> ordered;
    ordered.reserve(tableRows.size());
    for (int row : qAsConst(rowOfTableRow))
        ordered.append(_rows.at(row));
    // The view's selection and current row follow their items.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after.append(this->index(tableRows.at(index.row()), index.column()));
    _rows.assign(ordered);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void SyncingModel::takeTableContents(const QList<FSNode> &table)
{
    // A row that shows alike stays as it is (its id is the table's already); a changed one
    // keeps its speed sample. Neighbouring changed rows are announced together.
    int changedFrom = -1;
    for (int row = 0; row <= table.size(); ++row) {
        const bool changed = row < table.size() && !shownAlike(_rows.at(row), table.at(row));
        if (changed) {
            FSNode read = table.at(row);
            read.speed = _rows.at(row).speed;
            read.speed_time = _rows.at(row).speed_time;
            _rows.replace(row, read);
        }
        if (changed && changedFrom < 0)
            changedFrom = row;
        if (!changed && changedFrom >= 0) {
            emit dataChanged(index(changedFrom, 0), index(row - 1, kLastColumn));
            changedFrom = -1;
        }
    }
}

void SyncingModel::taskStateChanged(const FSNode &node)
{
    const int row = _rows.rowOfId(node.id);
    // Done, failed or cancelled: the item leaves the list (items share the transfers' states).
    if (FileTransferTask::isFinishedState(node.state)) {
        if (row < 0)
            return;
        removeFinishedRow(row, node);
    } else if (row < 0) {
        applyToUnknownId(node);
    } else {
        applyToRow(row, node);
    }
    if (!_rows.isEmpty())
        emit fileSyncing();
}

void SyncingModel::removeFinishedRow(int row, const FSNode &node)
{
    beginRemoveRows(QModelIndex(), row, row);
    // The item and everything under it leave the progress table. A download's row is the
    // engine's: written off with its end, or kept, with the blocks verified in its staging
    // file, for the next attempt (which would otherwise start over beside that file).
    if (node.upordown != 1) {
        UserDatabase database;
        database.removeFileSyncer2(node.item_path);
    }
    if (row < _rows.size())
        _rows.removeAt(row);
    endRemoveRows();
}

void SyncingModel::applyToUnknownId(const FSNode &node)
{
    // The same item under a new id (a transfer started again) takes its row over, but only
    // when it brings more bytes.
    const int samePath = _rows.rowOfPath(node.item_path);
    if (samePath >= 0) {
        if (node.file_transferred > _rows.at(samePath).file_transferred) {
            _rows.replace(samePath, node);
            announceRowChanged(samePath);
        }
        return;
    }
    FSNode appended = node;
    appended.speed_time = nowSeconds();
    beginInsertRows(QModelIndex(), _rows.size(), _rows.size());
    _rows.append(appended);
    endInsertRows();
    _peakCount = qMax(_peakCount, _rows.size());
}

void SyncingModel::applyToRow(int row, const FSNode &node)
{
    const FSNode &old = _rows.at(row);
    TransferSpeedSample sample{old.file_transferred, old.speed, old.speed_time};
    const bool sampled = gAppTakeSpeedSample(sample, node.file_transferred, nowSeconds());
    if (sampled) {
        FSNode updated = node;
        updated.speed = sample.speed;
        updated.speed_time = sample.time;
        _rows.replace(row, updated);
    }
    announceRowChanged(row);
    emit taskInQueueChanged(sampled ? _rows.at(row) : node);
}

void SyncingModel::announceRowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, kLastColumn));
}

int SyncingModel::rowCount(const QModelIndex &) const
{
    return _rows.size();
}

int SyncingModel::columnCount(const QModelIndex &) const
{
    return kLastColumn + 1;
}

QVariant SyncingModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return QVariant();
    const FSNode &node = _rows.at(index.row());
    const int column = index.column();
    if (role == Qt::TextAlignmentRole)
        return column == 1 ? kLeft : kCentred;
    if (role == Qt::ToolTipRole && column == 1) {
        const QString tip = gAppSyncItemToolTip(node.item_path);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (column) {
    case 1:
        return gAppSyncItemName(node.item_path).trimmed();
    case 2:
        return gAppTransferProgress(node.file_size, node.file_transferred);
    case 3:
        return node.speed;
    case 4:
        return gAppFormatFileSize(node.file_size, false, 2);
    default:
        return QVariant();
    }
}

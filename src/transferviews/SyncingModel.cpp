#include "SyncingModel.h"

#include "FileSyncerQueue.h"
#include "FileTransferTask.h"
#include "FormatHelpers.h"
#include "SessionServices.h"
#include "SyncLogPaths.h"
#include "TransferFigures.h"
#include "UserDatabase.h"

#include <QDateTime>

namespace {

constexpr int kCentred = Qt::AlignHCenter | Qt::AlignVCenter;
constexpr int kLeft = Qt::AlignLeft | Qt::AlignVCenter;

quint32 nowSeconds()
{
    return static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
}

} // namespace

SyncingModel::SyncingModel(QObject *parent)
    : QAbstractTableModel(parent)
{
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
    return true;
}

void SyncingModel::reloadQueue()
{
    beginResetModel();
    UserDatabase database;
    _rows = database.getSyncFiles();
    endResetModel();
}

void SyncingModel::updateQueueDataSlot()
{
    reloadQueue();
    if (!_rows.isEmpty())
        emit fileSyncing();
}

int SyncingModel::rowWhere(QString FSNode::*field, const QString &value) const
{
    for (int row = 0; row < _rows.size(); ++row) {
        if (_rows.at(row).*field == value)
            return row;
    }
    return -1;
}

void SyncingModel::taskStateChanged(const FSNode &node)
{
    const int row = rowWhere(&FSNode::id, node.id);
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
    const int samePath = rowWhere(&FSNode::item_path, node.item_path);
    if (samePath >= 0) {
        if (node.file_transferred > _rows.at(samePath).file_transferred) {
            _rows[samePath] = node;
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
        _rows[row] = updated;
    }
    announceRowChanged(row);
    emit taskInQueueChanged(sampled ? _rows.at(row) : node);
}

void SyncingModel::announceRowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, 4));
}

int SyncingModel::rowCount(const QModelIndex &) const
{
    return _rows.size();
}

int SyncingModel::columnCount(const QModelIndex &) const
{
    return 5;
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

/*
 * Serves the sync log table from a copy held in memory. reLoadData fills _logs with the database's
 * records and then appends those the relay has not written yet; recordAt reverses that order for
 * display, and data and logAtRow both read through it. Changing the filter or clearing the logs
 * ends in a full reload. The constructor loads before a relay can be set, so unwritten records
 * appear only with a later reload.
 */
#include "SyncDetailModel.h"

#include "FileSyncerQueue.h"
#include "ItemDataRoles.h"
#include "SyncLogPaths.h"
#include "UserDatabase.h"

#include <QDateTime>

namespace {

bool isKnownFilter(int filter)
{
    return filter == SyncLogAll || filter == SyncLogSuccesses || filter == SyncLogFailures
           || filter == SyncLogConflicts;
}

constexpr int kCentred = Qt::AlignHCenter | Qt::AlignVCenter;
constexpr int kLeft = Qt::AlignLeft | Qt::AlignVCenter;

} // namespace

SyncDetailModel::SyncDetailModel(int filter, QObject *parent)
    : QAbstractTableModel(parent)
    , _filter(filter)
{
    reLoadData();
}

void SyncDetailModel::reLoadData()
{
    // The database answers an unknown code with nothing and without a word.
    if (!isKnownFilter(_filter))
        qWarning() << "unknown sync log filter" << _filter;
    // _logs is replaced only between the two reset calls, so that attached views drop their
    // indexes to the old rows.
    beginResetModel();
    UserDatabase database;
    _logs = database.findFileSyncLogList(_filter);
    if (_unwrittenLogSource) {
        for (const FileSyncLog &log : _unwrittenLogSource->unwrittenSyncLogs()) {
            // The filter works as a bit mask: a record is kept if its state shares a bit with it.
            if (log.state & _filter)
                _logs << log;
        }
    }
    endResetModel();
}

void SyncDetailModel::setUnwrittenLogSource(FileSyncerQueue *relay)
{
    // Shows no new rows by itself; the next reLoadData reads the relay. Null leaves the database
    // as the only source.
    _unwrittenLogSource = relay;
}

void SyncDetailModel::reloadWithFilter(int filter)
{
    _filter = filter;
    reLoadData();
}

void SyncDetailModel::clearLogs()
{
    {
        // The inner block closes this database object before reLoadData makes its own.
        UserDatabase database;
        database.clearFileSyncLogExceptConflict();
    }
    // Has to happen before the reload, which would otherwise bring the unwritten records back into
    // the list.
    if (_unwrittenLogSource)
        _unwrittenLogSource->clearUnwrittenSyncLogs();
    reLoadData();
}

const FileSyncLog *SyncDetailModel::recordAt(int row) const
{
    // The newest record is at the top.
    if (row < 0 || row >= _logs.size())
        return nullptr;
    // With three records, row 0 reads index 2 and row 2 reads index 0. The pointer leads into
    // _logs and is good only until the next reload.
    return &_logs.at(_logs.size() - 1 - row);
}

FileSyncLog SyncDetailModel::logAtRow(int row) const
{
    // Hands out a copy, which outlives a reload. A row out of range gives a default record and a
    // warning instead of a failure.
    if (const FileSyncLog *log = recordAt(row))
        return *log;
    qWarning() << "no sync log record at row" << row << "of" << _logs.size();
    return FileSyncLog();
}

int SyncDetailModel::rowCount(const QModelIndex &) const
{
    return _logs.size();
}

int SyncDetailModel::columnCount(const QModelIndex &) const
{
    return 5;
}

QVariant SyncDetailModel::data(const QModelIndex &index, int role) const
{
    const FileSyncLog *log = index.isValid() ? recordAt(index.row()) : nullptr;
    if (!log)
        return QVariant();
    if (role == ItemDataRole::SyncLogId)
        return log->id;
    if (role == Qt::TextAlignmentRole)
        return index.column() == 1 ? kLeft : kCentred;
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        switch (column) {
        case 1:
            return log->item_path.trimmed();
        case 2:
            return log->error_desc;
        case 3:
            return QDateTime::fromSecsSinceEpoch(log->sync_timestamp).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
        case 4:
            // Decided by the list's filter, not by the record's state, so the whole conflict list
            // offers the action.
            if (_filter == SyncLogConflicts)
                return QStringLiteral("处理");
            return log->state == FileSyncLog::Synced ? QStringLiteral("成功") : QStringLiteral("失败");
        default:
            return QVariant();
        }
    }
    if (role == Qt::ToolTipRole) {
        if (column == 1) {
            const QString tip = gAppSyncItemToolTip(log->item_path);
            // An invalid variant, unlike an empty string, tells the view plainly that there is no
            // tip.
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        if (column == 2)
            return log->error_desc;
    }
    return QVariant();
}

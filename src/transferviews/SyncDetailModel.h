#pragma once

#include "FileSyncLog.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

class FileSyncerQueue;

// The sync page's log list and conflict list: the records of the sync log that a filter code
// selects (17 all, 1 successes, 16 failures, 14 conflicts), newest at the top, and the
// failures still waiting for room in the database. The model does not follow the table
// between loads; every load is one reset.
class SyncDetailModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit SyncDetailModel(int filter, QObject *parent = nullptr);

    void reloadWithFilter(int filter);
    // Deletes every record but the conflicts, then loads again.
    void clearLogs();
    int filter() const { return _filter; }
    // The login's relay, whose failures the database could not take yet are listed after
    // the logged records (as the newest), from the next load on.
    void setUnwrittenLogSource(FileSyncerQueue *relay);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

public slots:
    void reLoadData();
    // The record shown at a view row; a default record (logged) for a row out of range.
    FileSyncLog logAtRow(int row) const;

private:
    const FileSyncLog *recordAt(int row) const;

    QList<FileSyncLog> _logs; // as read: oldest first
    int _filter;
    QPointer<FileSyncerQueue> _unwrittenLogSource;
};

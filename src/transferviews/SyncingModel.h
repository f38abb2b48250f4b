#pragma once

#include "FSNode.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

class FileSyncerQueue;

// The sync page's list of items the sync still has to upload or download: read from the
// progress table, then following the per-item reports of the login's sync relay (a row comes
// when an item starts, changes while it moves, and goes when it is done, failed or cancelled).
// GUI thread; reports the relay raises on a worker thread are queued to it in their order.
class SyncingModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit SyncingModel(QObject *parent = nullptr);

    // Follows the relay of the current login: after a relocation or a new login the session
    // has a new relay, which the main window hands over by calling this (a relay already
    // followed is kept, once). Rows are read again from the new login's table.
    void connectSyncerQueue();
    // Replaces every row by the progress table's contents; the peak count stays.
    void reloadQueue();
    int pendingCount() const { return _rows.size(); }
    // The most rows the list has held since it was built; never lowered.
    int peakCount() const { return _peakCount; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    void fileSyncing();
    void taskInQueueChanged(const FSNode &node);

public slots:
    void taskStateChanged(const FSNode &node);
    void updateQueueDataSlot();

private:
    // Connects the session's relay when it is not the one followed; whether it changed.
    bool followSessionRelay();
    // The first row whose field (its id or its item path) holds value, or -1.
    int rowWhere(QString FSNode::*field, const QString &value) const;
    void removeFinishedRow(int row, const FSNode &node);
    void applyToUnknownId(const FSNode &node);
    void applyToRow(int row, const FSNode &node);
    void announceRowChanged(int row);

    QList<FSNode> _rows;
    int _peakCount = 0;
    QPointer<FileSyncerQueue> _relay;
};

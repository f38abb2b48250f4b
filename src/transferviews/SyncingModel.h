#pragma once

#include "FSNode.h"
#include "SyncingRows.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTimer>
#include <QVector>

class FileSyncerQueue;

// The sync page's list of items the sync still has to upload or download: read from the
// progress table, then following the per-item reports of the login's sync relay (a row comes
// when an item starts, changes while it moves, and goes when it is done, failed or cancelled).
// GUI thread; reports the relay raises on a worker thread are queued to it in their order.
// The relay also says when the table changed, after every batch the sync commits: the list
// reads it again at most a few times a second and changes only the rows that differ.
class SyncingModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit SyncingModel(QObject *parent = nullptr);

    // Follows the relay of the current login: after a relocation or a new login the session
    // has a new relay, which the main window hands over by calling this (a relay already
    // followed is kept, once). Rows are read again from the new login's table.
    void connectSyncerQueue();
    // Brings the rows to the progress table's contents at once: the rows gone are removed, the
    // new ones inserted, the changed ones announced, and the table's order (running and paused
    // rows first) taken as a layout change. A row keeps its speed sample. The peak count stays.
    void reloadQueue();
    // Reads the table now when a change it was told of is still waiting for the end of the
    // reload window: a run's end is shown with the table as the run left it (done by itself
    // when the relay says the run finished; the page looks at the list before that).
    void reloadIfDue();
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
    // The first change of a burst is read at once; those within the window after a read are
    // read together when it ends.
    void updateQueueDataSlot();

private:
    // Connects the session's relay when it is not the one followed; whether it changed.
    bool followSessionRelay();
    void removeFinishedRow(int row, const FSNode &node);
    void applyToUnknownId(const FSNode &node);
    void applyToRow(int row, const FSNode &node);
    void announceRowChanged(int row);

    void reloadAndAnnounce();
    void reloadWindowEnded();
    // The steps of a reload; tableRows holds each row's row in the table (-1: gone from it),
    // matched whether a table row has one in the list.
    void applyTable(const QList<FSNode> &table);
    bool matchTableRows(const QList<FSNode> &table, QVector<int> &tableRows, QVector<bool> &matched) const;
    void resetTo(const QList<FSNode> &table);
    void removeRowsGone(QVector<int> &tableRows);
    void insertRowsNew(const QList<FSNode> &table, const QVector<bool> &matched, QVector<int> &tableRows);
    void takeTableOrder(const QVector<int> &tableRows);
    void takeTableContents(const QList<FSNode> &table);

    SyncingRows _rows;
    int _peakCount = 0;
    QPointer<FileSyncerQueue> _relay;
    QTimer _reloadWindow;
    bool _reloadDue = false;
};

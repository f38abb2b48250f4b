#pragma once

#include "FSNode.h"
#include "FileSyncLog.h"

#include <QList>
#include <QObject>

// The sync progress relay of one login: the syncers, the transfers and the sync run send
// their item updates through it to the sync page and the main window, and it keeps the
// small values the sync page and the Explorer side panel share. GUI thread.
class FileSyncerQueue : public QObject
{
    Q_OBJECT
public:
    explicit FileSyncerQueue(QObject *parent = nullptr);

    int totalCount() const { return _totalCount; }
    void setTotalCount(int count) { _totalCount = count; }
    bool isPanelVisible() const { return _panelVisible; }
    void setPanelVisible(bool visible) { _panelVisible = visible; }
    bool isAnimationFinished() const { return _animationFinished; }
    void setAnimationFinished(bool finished) { _animationFinished = finished; }
    // Failure rows of the sync log the database could not take yet (a full disk): the page
    // lists them with the logged ones until they are written, or until the logout.
    const QList<FileSyncLog> &unwrittenSyncLogs() const { return _unwrittenSyncLogs; }
    void clearUnwrittenSyncLogs();

signals:
    void queueStateChanged(const FSNode &node);
    void updateQueueData();
    void updateSyncSignal();
    void startSearch();
    void syncFinished();

public slots:
    void updateSyncData();
    void syncStateChanged(const FSNode &node);
    void startSearchSlot();
    void syncFinshedSlot();
    void updateSyncLogSlot();
    // A file's row replaces the one held for the same file and cause.
    void holdUnwrittenSyncLogs(const QList<FileSyncLog> &failures);
    void forgetWrittenSyncLogs(const QList<FileSyncLog> &failures);

private:
    int _totalCount = 0;
    bool _panelVisible = false;
    bool _animationFinished = true;
    QList<FileSyncLog> _unwrittenSyncLogs; // oldest first
};

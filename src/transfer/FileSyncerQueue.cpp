/*
 * Turns slot calls into signals, so that senders and listeners need to know only this object, and
 * holds failure rows until they are stored. Rows are added and dropped by sameFileAndCause;
 * updateSyncSignal tells listeners to read the list anew.
 */
#include "FileSyncerQueue.h"

#include <algorithm>

FileSyncerQueue::FileSyncerQueue(QObject *parent)
    : QObject(parent)
{
}

void FileSyncerQueue::updateSyncData()
{
    emit updateQueueData();
}

void FileSyncerQueue::syncStateChanged(const FSNode &node)
{
    emit queueStateChanged(node);
}

void FileSyncerQueue::startSearchSlot()
{
    emit startSearch();
}

void FileSyncerQueue::syncFinshedSlot()
{
    emit syncFinished();
}

void FileSyncerQueue::updateSyncLogSlot()
{
    emit updateSyncSignal();
}

void FileSyncerQueue::holdUnwrittenSyncLogs(const QList<FileSyncLog> &failures)
{
    for (const FileSyncLog &failure : failures) {
        // Erased before the append: a repeated failure moves to the end, which keeps one row per
        // file and cause.
        _unwrittenSyncLogs.erase(std::remove_if(_unwrittenSyncLogs.begin(), _unwrittenSyncLogs.end(),
                                                [&](const FileSyncLog &held) { return held.sameFileAndCause(failure); }),
                                 _unwrittenSyncLogs.end());
        _unwrittenSyncLogs << failure;
    }
    if (!failures.isEmpty())
        emit updateSyncSignal();
}

void FileSyncerQueue::forgetWrittenSyncLogs(const QList<FileSyncLog> &failures)
{
    const auto written = [&](const FileSyncLog &held) {
        return std::any_of(failures.begin(), failures.end(),
                           [&](const FileSyncLog &failure) { return held.sameFileAndCause(failure); });
    };
    const int before = _unwrittenSyncLogs.size();
    _unwrittenSyncLogs.erase(std::remove_if(_unwrittenSyncLogs.begin(), _unwrittenSyncLogs.end(), written),
                             _unwrittenSyncLogs.end());
    // Silent when nothing matched: three held rows with one written go from 3 to 2 and emit.
    if (_unwrittenSyncLogs.size() != before)
        emit updateSyncSignal();
}

void FileSyncerQueue::clearUnwrittenSyncLogs()
{
    // Emits nothing, unlike the two methods above.
    _unwrittenSyncLogs.clear();
}

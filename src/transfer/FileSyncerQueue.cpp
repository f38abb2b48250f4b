#include "FileSyncerQueue.h"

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

/*
 * Answers what the transfers ask and passes on what they report. Most calls go straight to the
 * engine; the other two look up the installed ignore list or the session's queue afresh on each
 * call, as either may be absent. The object installs itself when built and uninstalls itself when
 * destroyed, so the engine it refers to must outlive it.
 */
#include "SyncEngineTransferHooks.h"

#include "FileSyncerQueue.h"
#include "LocalChangeIgnoreList.h"
#include "SessionServices.h"
#include "SyncEngine.h"

#include <QDebug>

SyncEngineTransferHooks::SyncEngineTransferHooks(SyncEngine &engine)
    : _engine(engine)
{
    // Done after the engine reference is set, as the hooks can be called once installed.
    TransferSyncHooks::install(this);
}

SyncEngineTransferHooks::~SyncEngineTransferHooks()
{
    TransferSyncHooks::uninstall(this);
}

bool SyncEngineTransferHooks::isSyncPaused() const
{
    return _engine.state() == SyncEngine::Paused;
}

void SyncEngineTransferHooks::addIgnoredPath(const QString &itemPath)
{
    if (LocalChangeIgnoreList *list = LocalChangeIgnoreList::installed())
        list->addIgnoredPath(itemPath);
    else
        qDebug().noquote() << "no local services: the change of" << itemPath << "is not hidden from the change handler";
}

void SyncEngineTransferHooks::syncItemChanged(const FSNode &item)
{
    SessionServices *session = SessionServices::installed();
    // Without a session or its queue the change of state is dropped, with no log line.
    if (FileSyncerQueue *relay = session ? session->fileSyncerQueue() : nullptr)
        relay->syncStateChanged(item);
}

void SyncEngineTransferHooks::setConflictsFound(bool found)
{
    _engine.setConflictsFound(found);
}

void SyncEngineTransferHooks::transferFailed()
{
    _engine.noteTransferFailed();
}

void SyncEngineTransferHooks::downloadGoneOnServer(const QString &itemPath, const QString &rid,
                                                   const QString &message)
{
    _engine.noteDownloadGoneOnServer({itemPath, rid, message});
}

void SyncEngineTransferHooks::verifiedDownloadKept()
{
    _engine.noteVerifiedDownloadKept();
}

QString SyncEngineTransferHooks::movedFolderOf(const QString &itemPath) const
{
    return _engine.movedFolderOf(itemPath);
}

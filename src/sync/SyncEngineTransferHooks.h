#pragma once

#include "TransferSyncHooks.h"

class SyncEngine;

// What the sync transfers ask of the sync side, answered by the login's engine: installed for
// the engine's life.
class SyncEngineTransferHooks : public TransferSyncHooks
{
public:
    explicit SyncEngineTransferHooks(SyncEngine &engine);
    ~SyncEngineTransferHooks() override;
    SyncEngineTransferHooks(const SyncEngineTransferHooks &) = delete;
    SyncEngineTransferHooks &operator=(const SyncEngineTransferHooks &) = delete;

    bool isSyncPaused() const override;
    void addIgnoredPath(const QString &itemPath) override;
    void syncItemChanged(const FSNode &item) override;
    void setConflictsFound(bool found) override;
    void transferFailed() override;
    void verifiedDownloadKept() override;
    void downloadGoneOnServer(const QString &itemPath, const QString &rid, const QString &message) override;
    QString movedFolderOf(const QString &itemPath) const override;

private:
    SyncEngine &_engine;
};

#pragma once

#include "FSNode.h"
#include "FileTransferQueue.h"

#include <memory>

class SettledChecksum;
class UserDatabase;

// The file transfers of one step of a sync run: uploads of new and changed local files
// (syncUp) or downloads of what the folder lacks (syncDown). Transfers left in the
// pending-sync table by an earlier run resume from their row. An upload is hashed here, from
// a file that has settled (one still being written waits for a later run); the snapshot takes
// the new version only from the server's answer that the file is complete. When a transfer
// ends, its outcome goes into the snapshot, the pending-sync and unsynced tables and the sync
// log. A download that failed keeps its row (staging file, verified blocks) for the next
// attempt; its staging file goes when the download ends for good (done, cancelled, the file
// gone on the server, or started over for a new version). Nothing starts before the whole
// list is queued. GUI thread.
class FileSyncer : public FileTransferQueue
{
    Q_OBJECT
public:
    explicit FileSyncer(QObject *parent = nullptr);
    ~FileSyncer() override;

    // The items are keyed by item path.
    bool syncUp(FSNodeMap items);
    // A download cut short earlier continues from the blocks verified in its staging file
    // while the server's version is the same; otherwise it starts over in a new one.
    bool syncDown(FSNodeMap items);

    // At start-up, before any sync transfer runs: removes the download staging files of the
    // sync folder that no progress row names.
    static void removeAbandonedStagingFiles(const QString &syncDir);

signals:
    void remain(int count);
    void stateChanged(const FSNode &node);
    void updateData();
    void updateSyncLog();

private slots:
    void fileDidRemoteCreated(FileTransferSP loader) override;

protected:
    void handleSuccessLoader(const FileTransferSP &loader) override;
    void handleFailedLoader(const FileTransferSP &loader, const HTTPErrorSP &error) override;
    void handleCancelledLoader(const FileTransferSP &loader) override;
    void handleLoaderProgress(const FileTransferSP &loader, qint64 total, qint64 transferred,
                              int seconds) override;

private:
    void handleFinishedLoader(const FileTransferSP &loader, const HTTPErrorSP &error, bool cancelled);
    bool handleUploadResult(const FileTransferSP &loader, FSNode &record, const HTTPErrorSP &error,
                            UserDatabase &database, int &logFlag);
    bool handleDownloadResult(const FileTransferSP &loader, FSNode &record, UserDatabase &database,
                              int &logFlag, bool &clientConflict);
    bool queueUpload(FSNode row, const FSNode &item, bool pendingRow);
    bool privateCopyOf(const QString &localPath, const SettledChecksum &hashed, QString &copyPath) const;
    static void releaseRecord(const FileTransferSP &loader);
    static bool isSyncPaused();

    std::unique_ptr<UserDatabase> _database;
    int _queuedCount = 0;
};

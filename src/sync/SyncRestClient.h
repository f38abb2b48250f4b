#pragma once

#include "BaseRestClient.h"
#include "ChangeSetOrder.h"
#include "FSNode.h"
#include "FileSyncLog.h"
#include "GoneDownloads.h"
#include "ItemsTakenAtPlaces.h"
#include "LeftOutMoves.h"
#include "LocalDeletionCheck.h"
#include "NewFileList.h"
#include "NewItemTree.h"
#include "RemoteChangeSet.h"
#include "UploadBatches.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class FileSyncer;
class GetDirStruct;
class RemoteMetadataHandler;
class SyncEngine;
class UserDatabase;
struct WalkResult;

// One sync run on the differences one walk of the sync folder found, in four steps repeated
// while walked items remain: 1. new and changed files up; 2. local deletions, renames, moves
// and new folders sent with the stored revision in one sync request, whose reply carries the
// server's changes since; 3. those changes applied on a worker thread (RemoteMetadataHandler);
// 4. the structure of folders the server created looked up, then every file the snapshot
// lacks downloaded (MissingFilePages: a file whose local path the file system cannot hold is
// refused there, before any transfer). The walked items a pass leaves go to the next one as the server's ids
// class them once its reply is applied (WalkedItemClassifier). GUI thread; the engine makes one
// per walk and deletes the previous one.
//
// A new item goes only into a folder the server knows, with the server id its folder's row has
// when the item is handed over (FolderRids; not the one the walk found): an item whose folder
// this run creates waits for the pass after that folder's step 2; one whose folder has no
// server id and is not being created is left on the unsynced list for a later walk. None
// lands at the top of the server's disk for want of its folder's id.
//
// Step 4 begins during step 3 when the applier says the files it marked so far are final
// (every folder made, nothing left to move, rename or replace): those are fetched while the
// rest is applied, and the files of the whole change set follow when they are done. Not when
// a download cut short earlier is to go on: that goes with all the others.
//
// Items the walk took at their places under new ids (ItemsTakenAtPlaces) are recorded before the
// first step, once the server's changes since the revision (asked as for deletions, below) show
// that the server moved or renamed none of them; where it did, the run sends nothing and asks
// for the walk again (walkAgainNeeded), which takes what stands at such an item's place as new.
//
// A local delete removes on the server only what this client has seen: before a step 2 that
// sends deletions, the same request without changes asks for the server's changes since the
// revision (read, not applied), and a file the server holds in a version newer than its row
// is not deleted there but comes down with the reply to the request proper; a deleted folder
// loses only the content this client had seen (LocalDeletionCheck). Nor does a delete take
// what the same walk found moved elsewhere in the sync folder. A step 2 whose items take each
// other's places (a swap, which passes through a temporary name) asks the same first, as it
// is ordered by the places the server holds its items at (ChangeSetOrder).
//
// The revision of a reply's change set is stored once (in the database beside the snapshot
// it describes, and in the options), here, when the applier's passes and every folder
// lookup of that change set have ended, and not when a change waits for its
// parent, a new item was held back at a place an item of this client keeps (LeftOutMoves), or
// a lookup failed (the run then goes on with the other lookups and the downloads, and ends
// with failure). A run stopped, failed or killed before then leaves the previous
// revision, so the next run asks again. A folder the walk left out had the server's changes
// in it passed over: once a walk finds it synced again, the request asks from the revision
// it was left out at (requestRevision).
class SyncRestClient : public BaseRestClient
{
    Q_OBJECT
public:
    explicit SyncRestClient(const WalkResult &walked);
    ~SyncRestClient() override;

    // At most this many files of the upload step are held by the syncer at once.
    static constexpr int DefaultUploadBatchSize = 1000;

    bool isBusy() const { return _busy; }
    void setUploadBatchSize(int files) { _uploads.setBatchSize(files); }
    // The engine whose queries the remote change applier consults; may stay null.
    void setEngine(SyncEngine *engine) { _engine = engine; }

    // For the remote change applier, read while the run waits for it (see SyncEngine).
    bool isModified(const QString &itemPath) const { return _modified.contains(itemPath); }
    QString walkedPathByRid(const QString &rid, int kind) const;
    // The server's changes left local content that is not synced where they deleted an item
    // (an edit of a deleted file, new files in a deleted folder): only a walk takes it up.
    bool keptContentForAWalk() const { return _keptContentForAWalk; }
    // The server's revision as the run's last sync reply reported it; 0 before one came.
    qint64 serverRevision() const { return _syncInfo.value(QStringLiteral("revision")).toLongLong(); }

    // The body of the sync request of the current sets (the removed set is emptied, as the
    // request reports it, but for folders whose delete waits for a later pass), with the
    // revision recorded beside the snapshot. Its deletions are those the server's changes left
    // (askBeforeDeleting), or, when none were asked for, every removed item the snapshot knows;
    // the changes go in the order ChangeSetOrder gives.
    // Public for the wire-format tests.
    QVariantMap syncRequestBody();

signals:
    void restSyncFinished(bool ok, const QString &message = QString());
    // The server moved or renamed items (server ids) the walk took at their places: the run
    // ended without sending anything, and the folder is to be walked again with those items
    // passed over (DirWalker::addMovedOnServer).
    void walkAgainNeeded(const QStringList &movedRids);
    void restSyncingFileUp(int remaining);
    void restSyncingFileDown(int remaining);
    void restSyncingMetadata();

public slots:
    void sync();
    void stopSync();
    void syncN();
    void fileSyncUpFinished();
    void fileSyncDownFinished();
    // The applier's report of the server id of a folder this client created (its thread).
    void metadataMapped(const QString &itemPath, const QString &rid);
    void remoteMetadataHandled(const QStringList &folderIds);
    void appliedDownloadsReady();
    void anaylyzeUpdateDir();
    void upFileRemain(int remaining);
    void downFileRemain(int remaining);
    void syncStopSlot();

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;

private:
    void queueWalkedItems();
    // The steps of the run proper, from the first.
    void startSteps();
    // The items the walk took at their places are recorded, or the walk is asked for again.
    void takenPlacesAnswered(const RemoteChangeSet &serverChanges);
    void syncFilesUp();
    // Hands the next batch of the step's files to a new upload syncer.
    void uploadNextBatch();
    // Hands more of the step's files to the running upload syncer once it holds a step fewer
    // than a batch, so that its transfers never wait for a batch to drain and be queued.
    void topUpUploads();
    void considerTopUp();
    bool topUpWanted() const;
    void syncMetadata();
    // Whether the removed set holds items the snapshot knows (deletions to send).
    bool holdsDeletions() const;
    // Before deletions are sent, the server is asked what changed since the revision (see
    // LocalDeletionCheck): a local delete removes only what this client has seen. So before a
    // swap is sent: it is ordered by the places the server holds its items at.
    void askBeforeDeleting();
    // The question for the server's changes since the stored revision (the sync request
    // without changes of this client): read, not applied.
    QVariantMap changesQuestion();
    // The revision a sync request asks the server's changes from: the stored one, or the
    // earlier one from which a folder synced again had its changes passed over while the walk
    // left it out (UserDatabase::leftOutFolders); those folders are noted.
    int requestRevision();
    // Downloads of the run were answered that the server holds no such file: the run asks
    // for the server's changes before it ends; false when there were none.
    bool askAboutGoneDownloads();
    // A later pass's changes, before they are applied, account for the downloads answered gone
    // so far that they delete: the question at the end asks only what came after the last pass.
    void takeGoneDownloadsBroughtBy(const RemoteChangeSet &passChanges);
    // Those the changes do not delete (nor bring a newer version of) are failures, logged
    // with the server's message; then the run ends.
    void goneDownloadsAnswered(const RemoteChangeSet &serverChanges);
    void finishRun();
    void deletionQuestionAnswered(const RemoteChangeSet &serverChanges);
    // The known item goes to itemPath on the server with the next request.
    void renameOnTheServer(const FSNode &item, const QString &itemPath);
    // A walked folder move onto the place of a removed folder the server keeps (content not
    // seen here came into it) becomes the moves of the moved folder's content into it.
    void moveContentOfFolderTakingPlaceOf(const FSNode &folder, const LocalDeletionCheck &check);
    // Renames the item here, as the program's own change, if the item there is the one of the
    // file id.
    bool renameHere(const QString &fromItemPath, const QString &toItemPath, const QString &fileId) const;
    // The file ids of the items inside new folders (known ones move with a later pass).
    QSet<QString> idsInNewFolders() const;
    void sendSyncRequest();
    // The walked renames and moves of the next request, as the sets are now.
    ChangeSetOrder changeSetOrder() const;
    // The sync PUT with this body, its reply read by handler; false when it was not sent (a body
    // that cannot be made ends the run as failed; a stopped run sends nothing).
    bool putSync(const QVariantMap &content, const HTTPResponseHandlerSP &handler);
    // The items of a reply that keep their place and wait for the retry (LeftOutMoves): the
    // files that take their places wait with them, and the rows of their failures stay.
    void noteWaitingForRetry(const LeftOutMoves::Waiting &waiting);
    // The changes but those held back in this run (new items at places that items of this
    // client keep): the revision of a change set that held one is not stored.
    RemoteChangeSet withoutHeldBack(RemoteChangeSet changes);
    void startRemoteMetadataHandler(RemoteChangeSet changes);
    void syncFilesDown();
    // The first downloads of a change set, of the files its applier has committed so far
    // (see RemoteMetadataHandler::downloadsReady); false when none began.
    bool downloadAppliedFiles();
    // A new download syncer for the files the pages give (FileSyncer::DownloadPages); the
    // previous one goes.
    void startDownloads(const std::function<FSNodeMap()> &pages);
    // After a reply is applied: of the renames and moves the last sync request sent, and of
    // the items any request of this or an earlier process passed through a temporary name (a
    // process killed before it applied the reply knows no walk of them), those the server
    // holds under a temporary name take their own name here (LeftOutMoves); then the records
    // go. The renames to send, by their new item paths.
    FSNodeMap renameSentMovesOutOfTemporaryNames();
    void stopRemoteMetadataHandler();
    void stopSyncer(std::unique_ptr<FileSyncer> &syncer);
    std::unique_ptr<FileSyncer> makeSyncer(bool up);
    void lookupFailed(const QString &message);
    void releaseLookup();
    // When the current change set is worked through: its revision, unless a change waits.
    void storeRevisionOfChangeSet();
    bool hasWalkedItems() const;
    // Whether a folder above the item is one this pass's step 2 creates on the server.
    bool liesInFolderToCreate(const QString &itemPath) const;

    QVariantMap _syncInfo;
    // The renames and moves the last sync request sent, by server id (see LeftOutMoves).
    QHash<QString, FSNode> _sentMoves;
    // The places the items the last reply moves left (LeftOutMoves::placesLeftBy).
    QList<LeftOutMoves::Place> _placesLeftByServer;
    // Where the server holds the items its answer to the question before the request names,
    // by server id: another client may have moved them since the snapshot was written.
    ChangeSetOrder::ServerPlaces _serverPlaces;
    // The reading of the question asked before deletions are sent, while it is out.
    HTTPResponseHandlerSP _deletionQuestion;
    // The same question about the downloads answered "no such file", while it is out.
    HTTPResponseHandlerSP _goneQuestion;
    // The downloads answered "no such file" that no pass of the run has accounted for yet.
    QList<GoneDownloads::Download> _goneDownloads;
    // The same question about the items the walk took at their places, while it is out.
    HTTPResponseHandlerSP _placesQuestion;
    ItemsTakenAtPlaces _takenAtPlaces;
    // The deletions the next sync request sends, once decided.
    std::optional<QList<LocalDeletionCheck::Deletion>> _checkedDeletions;
    // Removed folders whose delete waits for a later pass: they hold an item moved into a new
    // folder, which is moved once that folder exists on the server.
    FSNodeMap _heldDeletions;
    FSNodeMap _added;
    FSFileMap _modified;
    FSNodeMap _removed;
    FSNodeMap _renamed;
    FSNodeMap _moved;
    // The content of the new folders the walk found; each pass takes the items of the folders
    // in the sets above as nodes (_contentOf: a folder's content, by item path).
    NewItemTree _newContent;
    QHash<QString, int> _contentOf;
    // New files of that content, with the added set.
    NewFileList _addedFiles;
    QStringList _folderIds;
    // The folders synced again whose passed-over changes the last sync request asked for:
    // recorded as left out no longer once its change set has been worked through.
    QStringList _foldersSyncedAgain;
    // New items whose folder has no server id yet, as the step 2 of their pass creates it (a
    // file that waited to settle while the walk reported its new folder): sent in the next
    // pass, never before the folder exists on the server.
    FSNodeMap _awaitingFolder;
    // New files at a name the step 2 of their pass frees on the server (an item renamed, moved
    // or deleted away from it, or still to move out of a new folder): sent in the next pass, as
    // the server refuses a name still taken.
    FSNodeMap _awaitingFreedName;
    // Every item whose rename or move a sync request of this run sent.
    QSet<QString> _movesSentInRun;
    // Those that keep their place and wait for the retry, by server id and by item path, and
    // the new items of the server held back for them.
    QSet<QString> _waitingForRetry;
    QSet<QString> _placesWaitingForRetry;
    QSet<QString> _heldBackInRun;
    // The current change set held back an item: its revision is not stored.
    bool _changeSetHeldBack = false;
    // Files of the upload step not yet handed to the syncer.
    UploadBatches _uploads{DefaultUploadBatchSize};
    // A top-up of the upload syncer is posted and not yet run.
    bool _topUpPosted = false;
    bool _busy = false;
    std::unique_ptr<FileSyncer> _upSyncer;
    std::unique_ptr<FileSyncer> _downSyncer;
    RemoteMetadataHandler *_metadataHandler = nullptr; // a child of the run
    // A lookup deletes itself when its request fails: held weakly.
    QPointer<GetDirStruct> _dirStruct;
    // The current change set's revision is to be stored when its folder lookups have ended.
    bool _revisionDue = false;
    // Why a folder lookup of this run failed: no revision is stored, and the run ends failed.
    QString _lookupFailure;
    // The applier of the current change set has ended its pass.
    bool _changeSetApplied = false;
    // The download syncer fetches files while the change set is still applied or looked up.
    bool _earlyDownloads = false;
    // The applier committed more files to fetch since those began.
    bool _moreDownloadsReady = false;
    // Step 4 proper waits for those downloads to end.
    bool _downloadStepDue = false;
    bool _keptContentForAWalk = false;
    SyncEngine *_engine = nullptr;
    std::unique_ptr<UserDatabase> _database;
    QString _syncDirPath;
};

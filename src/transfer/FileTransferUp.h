#pragma once

#include "FileTransfer.h"
#include "LocalItemStamp.h"

#include <QVariantList>

#include <memory>

class UserDatabase;

// Uploads one local file in blocks: asks the server which blocks it lacks, posts them two
// at a time, and asks once more to complete the file when the server reports every block
// full. A resumed upload asks again, so the server's list always decides what is sent.
// A sync upload comes hashed (checksum, size and time of a settled file, and the stamp of the
// file as it was read): it sends those bytes or none, and its snapshot row is written only
// from the server's answer that the file is complete, with the stamp taken before the read.
class FileTransferUp : public FileTransfer
{
    Q_OBJECT
public:
    // Upload phases, stored as the task's internal state.
    enum Phase {
        PhaseNothingSent = 0,
        PhaseQuestion = 1,
        PhaseListKnown = 2,
        PhaseQuestionInterrupted = 3,
        PhaseBlocks = 4,
        PhaseComplete = 5,
        PhaseBlockFailed = 6,
    };

    // The protocol's block size: what the server names may be smaller, never larger, so one
    // block request holds at most this much of the file in memory.
    static constexpr qint64 MaxBlockSize = 2097152;

    // The file at path (a link: what it leads to) is still the one read: the same inode, not
    // written since (size, write time in ns). A rewrite within the second it was read keeps
    // its size and whole-second time, and a copy put in its place keeps even those: only the
    // stamp tells them. False for a null stamp.
    static bool isHashedVersion(const QString &path, const LocalItemStamp &read);

    FileTransferUp();
    ~FileTransferUp() override;

    QString key() const override { return _localPath; }
    bool execute() override;

    QString _folderId;
    // The name at the target when it is chosen apart from the local file's (a chat upload's).
    QString _remoteName;
    QString _fileName;
    int _uploadType = 0;
    QString _postUrl;
    QVariantList _blocks;
    // The server no longer knew the file whose new version this was: it went up as a new file.
    bool _restartedAsNewFile = false;
    // A sync upload's file as it was when its checksum was read (before the read); null when
    // not hashed yet.
    LocalItemStamp _hashedStamp;
    // The content an earlier attempt of this sync upload sent, when the file changed before it
    // was resumed: the server may have completed that content as the version this upload
    // makes, its answer lost to a pause. Empty when there was none.
    QString _earlierChecksum;
    qint64 _earlierSize = -1;

protected:
    bool loadNextPackage() override;
    void close() override;
    // A new file's question (rid "-1") was answered, or refused: true when the upload takes
    // another course instead (a chat's upload asks again under a free name where its name was
    // taken meanwhile). A plain upload takes the file the server names: a new one, or the next
    // version of the one of that name.
    virtual bool divertNewFileAnswer(const QVariantMap &reply);
    virtual bool divertNewFileRefusal(const HTTPErrorSP &error);
    void failUpload(int code, const QString &message);
    void failUpload(const HTTPErrorSP &error);

protected slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidUploadData(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    void requestBlocks(bool completing);
    QString destinationQuery(bool completing);
    bool sendFileContents(const QVariantMap &entry);
    void handleQuestionAnswer(const QVariantMap &reply, bool completing);
    // Fails the upload and returns false when the server's list cannot be worked on.
    bool acceptBlockList(const QVariantList &blocks);
    void handleBlockAnswer(const QVariantMap &reply, int askedBlock);
    void finishUpload();
    // The snapshot row of a sync upload, written from the answer that the file is complete.
    void finishSyncUpload();
    bool isOwnCompletionConflict(const HTTPErrorSP &error) const;
    void checkServerVersion(const HTTPErrorSP &conflict);
    void handleServerVersion(const QVariantMap &reply);
    // The server's version (download details) holds the content of an earlier attempt.
    bool isEarlierAttempt(const QVariantMap &reply) const;
    // That version is this client's own: the content read now goes up as the next one.
    void sendAsNextVersion();
    void restartAsNewFile();
    void storeProgress();
    bool startUpload(bool startOver);
    bool startSyncUpload();
    // Hashes a sync upload's file afresh; false while it is not settled.
    bool takeSettledChecksum();
    // A sync upload's local file is still the one its checksum was read from (_hashedStamp);
    // always true for other uploads and for a private copy.
    bool isHashedVersion() const;
    // The open file was not written since it was opened, and a sync upload's file is still
    // the hashed version: one statx of the open file (and one of the path), asked after every
    // block read.
    bool isOpenedVersion() const;
    // Fails the upload when the file is no longer the version its blocks come from.
    bool stopUnlessOpenedVersion();
    quint32 localLastModified() const;
    int indexOfBlock(int n) const;
    UserDatabase &database();

    // The open file as it was when it was opened: a write to it changes its size or its
    // write time to the nanosecond.
    LocalItemStamp _opened;

    // The block size the server named for this upload's last block sent (the progress bar
    // waits short of the end while the last block is under way).
    qint64 _blockSize = MaxBlockSize;

    // A pause dropped the completing question: the server may have completed the file with
    // the version this upload was making, and then calls that version a newer one.
    bool _completionUnconfirmed = false;
    // That version conflict, reported after all when the server's version is not this file.
    HTTPErrorSP _heldConflict;
    // Held for the transfer's life: its progress is stored after every block.
    std::unique_ptr<UserDatabase> _database;
};

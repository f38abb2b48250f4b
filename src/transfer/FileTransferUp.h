#pragma once

#include "FileTransfer.h"

#include <QVariantList>

#include <memory>

class UserDatabase;

// Uploads one local file in blocks: asks the server which blocks it lacks, posts them two
// at a time, and asks once more to complete the file when the server reports every block
// full. A resumed upload asks again, so the server's list always decides what is sent.
// A sync upload comes hashed (checksum, size and time of a settled file): it sends those
// bytes or none, and its snapshot row is written only from the server's answer that the
// file is complete.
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

    // The file at path still has the size and time (whole seconds) it was hashed with.
    static bool isHashedVersion(const QString &path, qint64 size, quint32 lastModified);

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
    void restartAsNewFile();
    void storeProgress();
    bool startUpload(bool startOver);
    // Hashes a sync upload's file that came without a checksum; false while it is not settled.
    bool takeSettledChecksum();
    // A sync upload's local file still has the size and time it was hashed with (_fileSize,
    // _checksumTime); always true for other uploads and for a private copy.
    bool isHashedVersion() const;
    // The open file was not written since it was opened, and a sync upload's file is still
    // the hashed version: one fstat (and one statx), asked after every block read.
    bool isOpenedVersion() const;
    // Fails the upload when the file is no longer the version its blocks come from.
    bool stopUnlessOpenedVersion();
    quint32 localLastModified() const;
    int indexOfBlock(int n) const;
    UserDatabase &database();

    // What a write to the open file changes (size, modification time to the nanosecond), as
    // it was when the file was opened.
    struct OpenedVersion
    {
        qint64 size = -1;
        qint64 modifiedNs = -1;
        bool operator==(const OpenedVersion &other) const
        {
            return size == other.size && modifiedNs == other.modifiedNs;
        }
    };
    static OpenedVersion versionOf(const QFile &file);
    OpenedVersion _opened;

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

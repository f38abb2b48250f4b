#pragma once

#include "FileTransfer.h"
#include "StagingFileWriter.h"

#include <QBitArray>
#include <QElapsedTimer>

#include <functional>
#include <memory>

class StagingFileFlush;
class UserDatabase;

// Downloads one file of the server into a staging file, in blocks of 2 MiB fetched with
// ranged GETs, two at a time, each written at its own offset. The blocks are written (and
// the file's MD5 taken as they line up) on a worker thread (StagingFileWriter): the GUI
// thread only asks for blocks, hands them over and records each once it is on disk. When
// every byte is in, the staging file's MD5 is compared with the server's MD5 of the version
// (a resume with every block and none known asks the download details for it, and so does one
// that fails the MD5 its record kept); a file that fails the server's is fetched again once,
// from its first block. A matching file is told to the server as finished, flushed to the
// disk meanwhile (StagingFileFlush), and reported done once the server has acknowledged that
// and its bytes are on the disk. It needs no transfer slot once no more bytes come over the
// network, and signals bytesSettled then: a small file of one block as soon as its block is
// here (and again once verified, should the queue have kept its slot), any other once
// verified. Moving it into place is the queue's job (gAppMoveFileOverride).
//
// The blocks it has are its resume state: kept in a bit set while it runs, and stored in the
// record's "block_list" text (the numbers in the order they arrived) once a second or every
// few blocks, and always when it pauses, fails or has every byte. A failure is announced
// from the event loop, never from inside the transfer's own calls.
class FileTransferDown : public FileTransfer
{
    Q_OBJECT
public:
    static constexpr qint64 BlockSize = 2097152;
    // The failure's code when the staging folder's disk has no room for the rest of the file.
    static constexpr int NoSpaceError = -28;
    static const QString NoSpaceText;

    explicit FileTransferDown(bool computeChecksum = true);
    ~FileTransferDown() override;

    QString key() const override { return _rid; }
    bool execute() override;
    bool stop() override;

    bool _computeChecksum;
    int _downloadPhase = 0;
    QString _downloadUrl;
    // The server's MD5 of the version downloaded, as its task or sync record keeps it; the
    // download details' "file_md5" replaces it whenever they are asked (a resume with every
    // block asks when it is empty). Empty where the server names none: the download is then
    // taken unverified.
    QString _serverChecksum;
    // A seam for tests: runs on the writer's thread before each block is written.
    std::function<void(int block)> _beforeBlockWrite;
    // Set by the owner while a verified staging file waits to be placed, and when it could
    // not be: the file stays for the next attempt when the transfer goes.
    bool _keepStagingFile = false;

    using FileTransfer::checksum;

    // The server's answer that it no longer holds the file (402) or its folder (601): deleted,
    // or moved where this user no longer reaches it. The download has nothing left to fetch,
    // and nothing failed: the server's changes bring the delete or the move.
    static bool isGoneOnServer(const HTTPErrorSP &error);

    // The path of the question for a version's download details (its URL, MD5 and size);
    // target is the destination kind of the file (sync folder, circle, own disk, shared).
    static QString downloadInfoPath(const QString &userKey, const QString &rid, int target, int version,
                                    const QString &circleId, bool finished);

public slots:
    void checksum(const QString &md5);

protected:
    bool loadNextPackage() override;
    void close() override {}
    void closeFile() override;

protected slots:
    void requestDidDownloadData(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    void requestDownloadInfo(bool finished);
    void getFileContents(qint64 from, qint64 to);
    int blockCount() const { return int((_fileSize + BlockSize - 1) / BlockSize); }
    bool isReceived(int block) const { return block >= 0 && block < _received.size() && _received.testBit(block); }
    void takeStoredBlockList();
    void takeStagingFileAsFound();
    bool hasRoomForTheRest() const;
    void handleBlock(const HTTPRequestSP &request, const PendingRequest &asked);
    void openWriter();
    void dropWriter();
    void blockWritten(int run, const StagingFileWriter::Result &result);
    void endFailingRun(const StagingFileWriter::Result &result);
    void failWrite(const StagingFileWriter::Result &result);
    void recordBlock(int block);
    UserDatabase &database();
    void storeResumeState();
    void allBytesIn();
    void verifyWholeFile();
    void takeServerChecksum(const QString &md5);
    void fetchEverythingAgain();
    void failDownload(int code, const QString &message);
    void failDownload(const HTTPErrorSP &error);
    void discardStagingFile();
    void flushStagingFile();
    void endOnceOnDisk();

    // The blocks in the staging file, by number; every block below _firstMissing is in.
    QBitArray _received;
    int _firstMissing = 0;
    // Blocks received since the resume state was last stored, and when that was.
    int _unstoredBlocks = 0;
    bool _resumeStateChanged = false;
    QElapsedTimer _sinceStored;
    int _checksumRun = 0;
    int _seekRetries = 0;
    // The writer of this run, and the run's number: a result of an earlier run (stopped,
    // failed, discarded) is not recorded; its block is fetched again.
    std::unique_ptr<StagingFileWriter> _writer;
    int _writeRun = 0;
    // Handed to the writer and not back yet: neither asked for again nor counted.
    QList<int> _blocksBeingWritten;
    // The whole file's MD5 when the writer took it as the blocks lined up, once it has
    // said so (_hashEnded); otherwise (a file whose first block an earlier run received,
    // or whose leading bytes could not be read back) the finished file is hashed on a
    // worker thread.
    QString _leadingMd5;
    bool _hashEnded = false;
    // A block of this run could not be written where it belongs: the writer may have hashed
    // its bytes from memory, so the finished file is hashed whole instead.
    bool _writeFailedInRun = false;
    // A request failed while blocks were being written: told once they are in.
    HTTPErrorSP _failureAfterWrites;
    // The file failed its check once and is being fetched again from its first block.
    bool _fetchedAgainAfterMismatch = false;
    // The download details answered in this transfer: _serverChecksum is the server's word
    // (or empty where it named none), no longer what a record kept.
    bool _detailsAnswered = false;
    // The staging file had another name when this run started: it was placed before, and
    // is only verified, never written into.
    bool _stagingPlaced = false;
    // Held for the transfer's life: its resume state is stored every few blocks.
    std::unique_ptr<UserDatabase> _database;
    // The verified file's flush, and its run: an answer of an earlier run is ignored. Done is
    // told once the server has acknowledged the download and the flush has ended.
    std::unique_ptr<StagingFileFlush> _flush;
    int _flushRun = 0;
    bool _acknowledged = false;
    bool _onDisk = false;
};

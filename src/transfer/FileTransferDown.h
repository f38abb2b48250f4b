#pragma once

#include "FileTransfer.h"

#include <QCryptographicHash>
#include <QMutex>

// Downloads one file of the server into a staging file, in blocks of 2 MiB fetched with
// ranged GETs, two at a time, each written at its own offset. When every byte is in, the
// staging file's MD5 is computed off the GUI thread and compared with the server's; only
// a matching file is reported done. Moving it into place is the queue's job
// (gAppMoveFileOverride).
class FileTransferDown : public FileTransfer
{
    Q_OBJECT
public:
    static constexpr qint64 BlockSize = 2097152;

    explicit FileTransferDown(bool computeChecksum = true);
    ~FileTransferDown() override;

    QString key() const override { return _rid; }
    bool execute() override;
    bool stop() override;

    bool _computeChecksum;
    int _downloadPhase = 0;
    QString _downloadUrl;
    // The server's MD5 of the file, from the listing the download was made from; the
    // download-info answer's "file_md5" replaces it.
    QString _serverChecksum;

    using FileTransfer::checksum;

    // The path of the question for a version's download details (its URL, MD5 and size);
    // target is the destination kind of the file (sync folder, circle, own disk, shared).
    static QString downloadInfoPath(const QString &userKey, const QString &rid, int target, int version,
                                    const QString &circleId, bool finished);

public slots:
    void checksum(const QString &md5);

protected:
    bool loadNextPackage() override;
    void close() override {}

protected slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidDownloadData(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    void requestDownloadInfo(bool finished);
    void getFileContents(qint64 from, qint64 to);
    bool isReceived(int block) const { return _doneBlocks.contains(QString::number(block)); }
    void handleBlock(const HTTPRequestSP &request, const PendingRequest &asked);
    bool writeBlock(qint64 offset, const QByteArray &bytes);
    void recordBlock(int block);
    void allBytesIn();
    void failDownload(int code, const QString &message);
    void discardStagingFile();
    void hashContiguousBlocks(int block, const QByteArray &bytes);

    QMutex _writeLock;
    int _checksumRun = 0;
    int _seekRetries = 0;
    int _blockBeingWritten = -1;
    // The MD5 of the staging file's leading bytes, taken as the blocks are written in
    // order (blocks that came early are read back from the file); when it covers the whole
    // file, no second reading is needed. Otherwise (a file whose first block an earlier
    // run received) the finished file is hashed on a worker thread.
    QCryptographicHash _leadingHash{QCryptographicHash::Md5};
    qint64 _hashedBytes = 0;
};

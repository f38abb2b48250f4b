/*
 * Makes files with reproducible content, builds upload and download tasks for the own disk, and
 * records how a transfer ends. The builders return raw pointers, so the caller has to take
 * ownership, as uploadToOwnDisk does with a FileTransferSP. A TransferOutcome must be attached
 * before execute(), since it counts just the signals that arrive after its constructor. Its wait()
 * returns on success, failure or cancellation alike, so callers check the counters afterwards.
 */
#include "TransferTestKit.h"

#include "FileTransferTask.h"
#include "FileTransferTaskDown.h"
#include "FileTransferTaskUp.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>

namespace TransferFiles {

QString write(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QRandomGenerator random(seed);
    QCryptographicHash hash(QCryptographicHash::Md5);
    const qint64 chunk = 1 << 20;
    // Works in pieces of at most 1 MiB, so memory stays flat for large files; size 0 skips the
    // loop and gives the MD5 of empty input.
    for (qint64 written = 0; written < size;) {
        const qint64 length = qMin(chunk, size - written);
        QByteArray bytes(int(length), Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), int(length / 4));
        // fillRange wrote whole 4-byte words only. For length 10 it filled bytes 0 to 7, and this
        // loop fills 8 and 9, which would otherwise stay uninitialized.
        for (qint64 i = length - length % 4; i < length; ++i)
            bytes[int(i)] = char(random.generate());
        file.write(bytes);
        hash.addData(bytes);
        written += length;
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString md5Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

FileTransferTaskUp *newOwnDiskUpload(const QString &path, const QString &rid, int version, int uploadType)
{
    auto *transfer = new FileTransferTaskUp;
    transfer->_localPath = path;
    transfer->_rid = rid;
    transfer->_type = FileTransfer::OwnDisk;
    transfer->_version = version;
    transfer->_uploadType = uploadType;
    return transfer;
}

Uploaded uploadToOwnDisk(const QString &path, const QString &rid, int version, int uploadType)
{
    const FileTransferSP transfer(newOwnDiskUpload(path, rid, version, uploadType));
    TransferOutcome outcome(transfer);
    transfer->execute();
    // The error is null after a time-out or a cancellation, hence the test before message().
    if (!outcome.wait() || outcome.done != 1) {
        qWarning() << "upload of" << path << "failed:" << (outcome.error ? outcome.error->message() : QString());
        return {};
    }
    // Read from the transfer because the rid argument may have been empty.
    return {transfer->_rid, transfer->_version};
}

FileTransferTask ownDiskDownloadRow(const Uploaded &stored, qint64 size, const QString &arrivesAt)
{
    FileTransferTask row;
    row.type = FileTransferTask::Download;
    row.rid = stored.rid;
    row.file_size = size;
    row.file_revision = stored.version;
    row.target = FileTransfer::OwnDisk;
    row.path = arrivesAt;
    return row;
}

FileTransferTaskDown *newRowDownload(FileTransferTask &row, const QString &stagingPath, bool computeChecksum)
{
    auto *down = new FileTransferTaskDown(computeChecksum);
    down->_taskId = row.id;
    // Only the address is kept, so the row must outlive the download and must not move.
    down->_record = &row;
    down->_rid = row.rid;
    down->_type = row.target;
    down->_version = row.file_revision;
    down->_fileSize = row.file_size;
    down->_localPath = stagingPath;
    down->_confirmedBytes = row.file_transferred;
    down->_serverChecksum = row.file_md5;
    down->setBlockList(row.block_list);
    return down;
}

} // namespace TransferFiles

TransferOutcome::TransferOutcome(const FileTransferSP &transfer)
{
    connect(transfer.data(), &FileTransfer::fileTransferring, this,
            [this](FileTransferSP, qint64, qint64 transferred, int) {
                ++progressReports;
                maxProgress = qMax(maxProgress, transferred);
            });
    connect(transfer.data(), &FileTransfer::fileDidTransferred, this, [this](FileTransferSP) {
        // Frozen here, because a later progress report could still raise maxProgress.
        progressBeforeDone = maxProgress;
        ++done;
        emit finished();
    });
    connect(transfer.data(), &FileTransfer::fileDidTransferFailed, this, [this](FileTransferSP, HTTPErrorSP e) {
        ++failed;
        error = e;
        emit finished();
    });
    connect(transfer.data(), &FileTransfer::fileDidCancelTransfer, this, [this](FileTransferSP, bool dropOnly) {
        // Such a cancel does not count as an end: wait() keeps waiting.
        if (dropOnly) {
            ++droppedCancels;
            return;
        }
        ++cancelled;
        emit finished();
    });
    connect(transfer.data(), &FileTransfer::fileDidRemoteCreated, this, [this](FileTransferSP) { ++remoteCreated; });
}

bool TransferOutcome::wait(int timeoutMs)
{
    // The spy sees only signals emitted after its creation, so an earlier end would otherwise run
    // into the time-out.
    if (ended())
        return true;
    QSignalSpy spy(this, &TransferOutcome::finished);
    return spy.wait(timeoutMs) || ended();
}

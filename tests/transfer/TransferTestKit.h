#pragma once

#include "FileTransfer.h"

class FileTransferTaskDown;
class FileTransferTaskUp;

#include <QByteArray>
#include <QObject>
#include <QString>

class DevServerProcess;

// Files with known content for transfer tests.
namespace TransferFiles {
// Writes size pseudo-random bytes (the same for the same seed); returns their MD5 (hex).
QString write(const QString &path, qint64 size, quint32 seed = 1);
QString md5Of(const QString &path);

struct Uploaded
{
    QString rid;
    int version = 0;
};
// An upload of a local file to the own disk (uploadType as the queue sets it: 2 for a
// new upload from the file list, 0 for the queue's plain one).
FileTransferTaskUp *newOwnDiskUpload(const QString &path, const QString &rid = QString(), int version = 1,
                                     int uploadType = 2);
// Runs that upload and waits for it; an empty rid (and a warning naming the error) when it failed.
Uploaded uploadToOwnDisk(const QString &path, const QString &rid = QString(), int version = 1, int uploadType = 2);
// A download task (not yet stored) that brings the uploaded file of that size back to arrivesAt.
FileTransferTask ownDiskDownloadRow(const Uploaded &stored, qint64 size, const QString &arrivesAt);
// A download of a queue row into stagingPath, as the queue makes it from the stored row: it
// reports into the row and goes on from the bytes and blocks the row records.
FileTransferTaskDown *newRowDownload(FileTransferTask &row, const QString &stagingPath, bool computeChecksum = true);
} // namespace TransferFiles

// Listens to one transfer's outcome signals and counts them.
class TransferOutcome : public QObject
{
    Q_OBJECT
public:
    explicit TransferOutcome(const FileTransferSP &transfer);

    // Waits for the first success, failure or cancellation; false on time-out.
    bool wait(int timeoutMs = 60000);
    bool ended() const { return done + failed + cancelled > 0; }

    int done = 0;
    int failed = 0;
    int cancelled = 0;
    int droppedCancels = 0;
    int progressReports = 0;
    int remoteCreated = 0;
    qint64 maxProgress = 0;
    qint64 progressBeforeDone = 0;
    HTTPErrorSP error;

signals:
    void finished();
};

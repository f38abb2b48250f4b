#pragma once

#include "FileTransfer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class DevServerProcess;

// Files with known content for transfer tests.
namespace TransferFiles {
// Writes size pseudo-random bytes (the same for the same seed); returns their MD5 (hex).
QString write(const QString &path, qint64 size, quint32 seed = 1);
QString md5Of(const QString &path);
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

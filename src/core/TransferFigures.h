#pragma once

#include <QString>
#include <QVariant>

// The figures every transfer and sync list shows, one helper each, so that the lists (and the
// chat's upload indicators) agree.

// What an empty file shows: the transfer lists show nothing done, the chat's upload rows show
// it complete (nothing is left to send).
enum class EmptyTransferProgress { Zero, Full };

// The progress percent of size bytes of which transferred are done: 0 (or 100 with Full) for
// an empty file; above 100 bytes a real number (so 999 of 1000 shows 99.9); up to 100 bytes (or
// a negative size) the truncated integer; a value above 100 becomes the integer 100.
QVariant gAppTransferProgress(qint64 size, qint64 transferred,
                              EmptyTransferProgress empty = EmptyTransferProgress::Zero);

// A speed as "%1B/s" over the file-size text: "1023B/s", "1KB/s", never "BB/s".
QString gAppTransferSpeedText(quint32 bytesPerSecond);

// The speed sampling of one row: the bytes at the last sample, the smoothed speed, and the
// second of the last sample (seconds since 1970).
struct TransferSpeedSample
{
    qint64 transferred = 0;
    quint32 speed = 0;
    quint32 time = 0;
};

// Takes a sample of a row now holding transferred bytes at second now: at most one a second
// and only with new bytes. The new speed averages the previous one with the bytes moved since
// the previous sample, in unsigned 32-bit arithmetic (the sum wraps, then halves). Returns
// whether a sample was taken; otherwise the sample is left as it was.
bool gAppTakeSpeedSample(TransferSpeedSample &sample, qint64 transferred, quint32 now);

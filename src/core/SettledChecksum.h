#pragma once

#include "LocalItemStamp.h"

#include <QString>

// The checksum of a file's bytes together with the size and modification time the file had
// while they were read. It is taken only from a file that has settled: its size and time did
// not change during hashing, and its time lies at least SettleMs away from now. A file that
// is still being written (or was written a moment ago and may be written again) gives an
// invalid result, and the caller leaves it for a later run. What an upload sends and what
// the snapshot records afterwards both come from one such result, never from a later look
// at the file.
class SettledChecksum
{
public:
    static constexpr qint64 SettleMs = 2000;

    // Hashes the file at path when it has settled.
    static SettledChecksum take(const QString &path);
    // The facts of an earlier settled read (a walk's) while the file is still the one that read
    // found: readStamp, the stamp of the file as it was read (a write whose time was set back to
    // the same second, or another file copied in its place, shows another one). Otherwise, and
    // always without a stamp (facts that were not read from the file, such as a snapshot's, say
    // nothing of its bytes), the file is hashed again.
    static SettledChecksum takeUnlessRead(const QString &path, const QString &checksum, qint64 size,
                                          quint32 lastModified, const LocalItemStamp &readStamp);

    bool isValid() const { return !_checksum.isEmpty(); }
    // 32 lower-case hex characters; empty when the file was not settled or not readable.
    QString checksum() const { return _checksum; }
    qint64 size() const { return _size; }
    // Whole seconds since 1970, as the sync records keep it.
    quint32 lastModified() const { return _lastModified; }
    // When not settled: how long until the file may have settled (0 when it could not be read
    // or changed while it was read, as then nobody knows).
    qint64 msUntilSettled() const { return _msUntilSettled; }
    // Whether the file's time lay at least SettleMs before this read (not ahead of it): then
    // any later write dates the file in a later second than the one read, so a record of
    // this read can be trusted by its size and time alone.
    bool writtenBeforeRead() const { return _writtenBeforeRead; }
    // When the file could not be opened for reading: the system's error number (EACCES for a
    // file this process may not read); 0 otherwise.
    int readError() const { return _readError; }
    // The file as it was read (inode, size, times in ns); null where it was not read settled,
    // or where the read was taken over without a stamp.
    LocalItemStamp stamp() const { return _stamp; }

private:
    QString _checksum;
    qint64 _size = -1;
    quint32 _lastModified = 0;
    qint64 _msUntilSettled = 0;
    bool _writtenBeforeRead = false;
    int _readError = 0;
    LocalItemStamp _stamp;
};

#include "KnownFileLook.h"

#include "FileStatus.h"
#include "FileSystemHelpers.h"
#include "SettledChecksum.h"
#include "SnapshotWriteQueue.h"
#include "UserDatabase.h"
#include "WalkSnapshot.h"

#include <algorithm>

namespace {

// The recorded time has whole seconds, and some file systems keep two-second times: a time
// this near the recorded one tells nothing, the content does.
constexpr qint64 kNearRecordedTimeSeconds = 2;

bool isNearRecordedTime(quint32 time, quint32 recorded)
{
    return qAbs(qint64(time) - qint64(recorded)) <= kNearRecordedTimeSeconds;
}

} // namespace

KnownFileLook::KnownFileLook(const WalkSnapshot &snapshot)
    : _snapshot(snapshot)
{
}

void KnownFileLook::beginWalk()
{
    _lastWalkReads = std::exchange(_newFileReads, {});
}

void KnownFileLook::endWalk(bool stopped)
{
    _lastWalkReads = QVector<NewFileRead>();
    if (stopped)
        _newFileReads = QVector<NewFileRead>();
    settleNewFileReads();
}

KnownFileLook::Look KnownFileLook::lookOf(int known, const FileStatus &status) const
{
    const bool sameSize = status.size() == _snapshot.size(known);
    const quint32 time = quint32(status.modifiedSeconds());
    const quint32 knownTime = _snapshot.lastModified(known);
    if (_snapshot.hasStamp(known)) {
        // The file the row's content was read from or written to, not written since: a write
        // moves the time to the nanosecond, whatever second it is set back to, and a copy put
        // in its place is another inode. Any other stamp is read, whatever its size and second.
        if (_snapshot.stampOfRecordedContent(known).sameItemUnwritten(LocalItemStamp::of(status)))
            return Look::Unchanged;
    } else {
        // A settled read found this size and time with the recorded content: a write since
        // then would have dated the file later.
        if (sameSize && time == knownTime && _snapshot.isConfirmed(known))
            return Look::Unchanged;
        if (lastWalkReadConfirming(known, status))
            return Look::ConfirmedByLastWalk;
    }
    // A far time: possibly the version an upload under way sends (looked up).
    if (sameSize && !isNearRecordedTime(time, knownTime))
        return Look::MaybeUploading;
    return Look::Read;
}

void KnownFileLook::confirmByLastWalk(int known, const FileStatus &status, SnapshotWriteQueue &confirmations)
{
    // Read settled when it was new, and recorded since as that read found it.
    confirm(known, _snapshot.size(known), _snapshot.lastModified(known), _snapshot.checksum(known),
            lastWalkReadConfirming(known, status)->stamp(), confirmations);
}

bool KnownFileLook::isUnchangedByRead(int known, const SettledChecksum &settled, SnapshotWriteQueue &confirmations)
{
    const quint32 knownTime = _snapshot.lastModified(known);
    if (settled.size() != _snapshot.size(known) || !isNearRecordedTime(settled.lastModified(), knownTime)
        || settled.checksum() != _snapshot.checksum(known))
        return false;
    // Read settled, with the row's very size and time: from now on the size and time tell.
    if (settled.writtenBeforeRead() && settled.lastModified() == knownTime)
        confirm(known, settled.size(), settled.lastModified(), settled.checksum(), settled.stamp(), confirmations);
    return true;
}

bool KnownFileLook::isWrittenJustNowAsRecorded(int known, const FileStatus &status, const QString &path) const
{
    return status.size() == _snapshot.size(known)
        && isNearRecordedTime(quint32(status.modifiedSeconds()), _snapshot.lastModified(known))
        && QString::fromLatin1(gAppFileChecksum(path)) == _snapshot.checksum(known);
}

void KnownFileLook::rememberNewFileRead(const SettledChecksum &settled, const QUuid &id)
{
    const QByteArray md5 = QByteArray::fromHex(settled.checksum().toLatin1());
    if (!settled.writtenBeforeRead() || id.isNull() || md5.size() != 16)
        return;
    NewFileRead read{id, settled.size(), settled.lastModified(), {}, settled.stamp().inode, settled.stamp().writeNs};
    std::copy(md5.cbegin(), md5.cend(), read.md5.begin());
    _newFileReads.append(read);
}

void KnownFileLook::settleNewFileReads()
{
    std::stable_sort(_newFileReads.begin(), _newFileReads.end(),
                     [](const NewFileRead &a, const NewFileRead &b) { return a.id < b.id; });
    // Of reads of one id, the last one made stands.
    const auto end = _newFileReads.end();
    auto kept = _newFileReads.begin();
    for (auto read = kept; read != end; ++read) {
        if (read + 1 == end || (read + 1)->id != read->id)
            *kept++ = *read;
    }
    _newFileReads.erase(kept, end);
    _newFileReads.squeeze();
}

const KnownFileLook::NewFileRead *KnownFileLook::lastWalkReadConfirming(int known, const FileStatus &status) const
{
    if (_lastWalkReads.isEmpty() || !_snapshot.hasId(known) || _snapshot.isConfirmed(known))
        return nullptr;
    const QUuid id = _snapshot.id(known);
    const auto found = std::lower_bound(_lastWalkReads.cbegin(), _lastWalkReads.cend(), id,
                                        [](const NewFileRead &read, const QUuid &key) { return read.id < key; });
    if (found == _lastWalkReads.cend() || found->id != id)
        return nullptr;
    const qint64 size = _snapshot.size(known);
    const quint32 time = _snapshot.lastModified(known);
    if (found->size != size || found->lastModified != time || !found->stamp().sameItemUnwritten(LocalItemStamp::of(status)))
        return nullptr;
    const QByteArray md5 = QByteArray::fromHex(_snapshot.checksum(known).toLatin1());
    return md5.size() == 16 && std::equal(md5.cbegin(), md5.cend(), found->md5.cbegin()) ? &*found : nullptr;
}

LocalItemStamp KnownFileLook::NewFileRead::stamp() const
{
    LocalItemStamp read;
    read.inode = stampInode;
    read.size = size;
    read.writeNs = stampWriteNs;
    return read;
}

void KnownFileLook::confirm(int known, qint64 size, quint32 lastModified, const QString &checksum,
                            const LocalItemStamp &stamp, SnapshotWriteQueue &confirmations) const
{
    const QString rid = _snapshot.rid(known);
    confirmations.add([rid, size, lastModified, checksum, stamp](UserDatabase &database) {
        return database.setMetadataSettled(rid, size, lastModified, checksum, stamp);
    });
    // The marks change nothing the walk reads: written as they gather, a few hundred in a
    // transaction, so that a walk of many files does not hold them all.
    if (confirmations.pending() >= SnapshotWriteQueue::RowsPerCommit)
        confirmations.flush();
}

#pragma once

#include "LocalItemStamp.h"

#include <QUuid>
#include <QVector>

#include <array>

class FileStatus;
class QString;
class SettledChecksum;
class SnapshotWriteQueue;
class WalkSnapshot;

// What a known file's look (its stamp, size and time as the walk's listing read them) says
// of it: unchanged, or to be read and its content compared with its row. The folder walker
// asks it for each known file; the rows it confirms go through the walk's queue of
// confirmations.
//
// A known file is modified when its size differs from its row, or its time lies more than
// two seconds from the recorded one; nearer than that (the row keeps whole seconds) its
// content decides. Once a settled read (the file's time at least two seconds before the
// read) has found the file as its row records it, the row is marked confirmed, and a file
// showing the row's size and time is not read again: any write after that read dates the
// file in a later second. The settled reads of new files count too: the next walk finds
// their rows (written by the uploads that sent that very content) confirmed by them.
//
// A row that keeps the stamp of its file (inode, size, write time in nanoseconds: what the
// walk, an upload or a download last read or wrote) is compared by that stamp instead, from
// the status the listing read: the same stamp is the same file unwritten, and is not read;
// any other stamp is read and its content compared, whatever its size and second say (a
// write whose time was set back, a copy put in its place). Every settled read that confirms
// a row, and every content the walk reports, carries the stamp of the file as it was read,
// which the row takes.
//
// Walker thread; the snapshot is the walker's, loaded during a walk.
class KnownFileLook
{
public:
    // What a known file's size and time tell: unchanged (its row confirmed at them, or
    // confirmed by the last walk's read of it as a new file), maybe the version an upload
    // under way sends (a far time), or nothing (the file is read).
    enum class Look { Unchanged, ConfirmedByLastWalk, MaybeUploading, Read };

    explicit KnownFileLook(const WalkSnapshot &snapshot);

    // As a walk begins: the settled reads of the walk before are the ones lookOf counts.
    void beginWalk();
    // As a walk ends; stopped: it reported nothing, so none of its reads stands for a row.
    void endWalk(bool stopped);

    // Whether the known file (its row) is unchanged by its stamp, size and time, or must be
    // read; the walk reads ahead (side by side) the files it says must be read.
    Look lookOf(int known, const FileStatus &status) const;
    // For Look::ConfirmedByLastWalk: the row is marked confirmed by that read.
    void confirmByLastWalk(int known, const FileStatus &status, SnapshotWriteQueue &confirmations);
    // Whether the settled read of the known file found the content, size and time its row
    // records; read with the row's very time, before the file's last write settled, it
    // confirms the row (from then on the size and time tell).
    bool isUnchangedByRead(int known, const SettledChecksum &settled, SnapshotWriteQueue &confirmations);
    // Whether the known file, not settled yet, was written a moment ago with the recorded
    // content (a download just finished): unchanged, it waits for nothing. Reads the file at
    // path where its size and time allow it.
    bool isWrittenJustNowAsRecorded(int known, const FileStatus &status, const QString &path) const;

    // Keeps a new file's settled read, by the file's id, for the next walk.
    void rememberNewFileRead(const SettledChecksum &settled, const QUuid &id);

private:
    // The settled reads (the file's time lay before the read) of the new files of this walk
    // and of the walk before it, by the id of the file read: kept for one walk only, in 64
    // bytes each (a walk may find tens of thousands). A walk's reads are appended as they are
    // made and ordered by id once it ends (the last read of an id stands).
    struct NewFileRead
    {
        QUuid id;
        qint64 size = 0;
        quint32 lastModified = 0;
        std::array<char, 16> md5{};
        // The file as it was read.
        quint64 stampInode = 0;
        qint64 stampWriteNs = 0;

        LocalItemStamp stamp() const;
    };

    // The last walk's settled read of the file, then new, where it found the content, size and
    // time the known row records and the file still shows its stamp; null otherwise.
    const NewFileRead *lastWalkReadConfirming(int known, const FileStatus &status) const;
    void settleNewFileReads();
    // Marks the known row confirmed by a settled read of its size, time and checksum, and
    // gives it the stamp of the file as that read found it (UserDatabase::setMetadataSettled).
    void confirm(int known, qint64 size, quint32 lastModified, const QString &checksum, const LocalItemStamp &stamp,
                 SnapshotWriteQueue &confirmations) const;

    const WalkSnapshot &_snapshot;
    QVector<NewFileRead> _newFileReads;
    QVector<NewFileRead> _lastWalkReads;
};

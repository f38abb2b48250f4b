#pragma once

#include "Md5Stream.h"

#include <QBitArray>
#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// Writes a download's blocks into its staging file on a worker thread of its own, in the
// order they are handed over, and takes the MD5 of the file's leading bytes on a second
// one as they line up: the GUI thread only hands blocks over and hears back, through its
// event loop, once each is on disk (or why it is not), and once the MD5 is known.
//
// The leading MD5 starts with block 0 and follows the blocks in order. A block handed over
// after every block before it goes to the hash at once, from memory, while it is written
// (one MD5 stream bounds a large download: it must not wait for the disk); it may wait in
// memory for the blocks before it, which are already on their way to the disk. A block
// handed over early, before one in front of it has come, is hashed only once it is on
// disk, and read back from the file once the ones before it are in (so is a block that was
// on disk before this writer started): no block waits in memory for one that has not come,
// however long that takes. When it covers the whole file, a Hashed result carries it; a
// Hashed result without an MD5 means the file is to be hashed whole. Without block 0 to
// come (an earlier run wrote it) there is no leading MD5 at all (hashesLeadingBytes()).
// A small file of one block is hashed by the write strand, right after it is written: its
// Written result carries the MD5 (fileMd5), and no Hashed result follows; a small file's
// chain then waits for one thread and one result, not two of each.
// The MD5 may be known before the last write ends: it counts only once every block's
// Written result is in, and not at all after a failed write of this run.
//
// One writer serves one run of a download: destroying it drops the blocks not yet started,
// waits for the one being written (a write is never cut in the middle) and closes the file.
// Results still on their way to the event loop are then the receiver's to ignore.
//
// A large file's page cache is made ahead of the writes by a third strand that reads the
// blocks still to come (the file is sized when it is opened, so they read as holes): making a
// page costs its first toucher far more than copying into it, and writes to one file take
// the file's lock one after the other, reads do not; so the writes only copy. It stays a few
// blocks ahead of the blocks handed over and skips the blocks an earlier run wrote.
//
// Each block written is sent on to the disk at once, and a flush of the file is started every
// few MiB (StagingFileFlush::flushAhead): the flush that follows the last block, which the
// download waits for, then has little left to do.
//
// The writes and the hash run as two strands on threads shared by every writer (a pool that
// keeps its threads): each strand runs while it has work and gives its thread back when it
// has none, so a download neither starts nor joins threads of its own (a quarter of a
// millisecond of the GUI thread per small file), and a finished writer has nothing to wait for.
class StagingFileWriter
{
public:
    struct Result
    {
        enum Outcome { Written, SeekFailed, WriteFailed, Hashed, OpenFailed };
        int block = -1;
        qint64 from = 0;
        qint64 size = 0;
        Outcome outcome = Written;
        QFileDevice::FileError error = QFileDevice::NoError;
        QString errorText;
        // errno right after the call that failed; 0 where none did.
        int systemError = 0;
        qint64 bytesWritten = 0;
        // Hashed: the whole file's MD5, or empty when the leading bytes could not be read.
        // Written: the whole file's MD5 when the block is the whole file, else empty.
        QString fileMd5;
    };
    // Called on the receiver's thread, from its event loop, never from inside write().
    using ResultHandler = std::function<void(const Result &)>;

    // The staging file of fileSize bytes in blocks of blockSize; onDisk names the blocks
    // that earlier runs wrote there. hashing: whether to keep the leading MD5 at all.
    StagingFileWriter(const QString &path, qint64 fileSize, qint64 blockSize, const QBitArray &onDisk, bool hashing,
                      QObject *receiver, ResultHandler handler);
    ~StagingFileWriter();
    StagingFileWriter(const StagingFileWriter &) = delete;
    StagingFileWriter &operator=(const StagingFileWriter &) = delete;

    // Starts the writer. The file is opened read-write without truncating it on the write
    // strand, before anything else there: making a file can take a fraction of a millisecond
    // on a busy disk, which the calling thread does not wait for. Once open() has returned
    // the file is made (or an OpenFailed result with the reason is on its way, and nothing
    // is written then), even when the writer is destroyed at once.
    void open();
    // Whether a Hashed result is to come once every block has been handed over.
    bool hashesLeadingBytes() const { return _hashing; }

    // Queues the block's bytes for the offset from; its result comes back to the handler.
    void write(int block, qint64 from, const QByteArray &bytes);

    // Runs on the worker thread before each block is written; set before open().
    // A seam for tests that act while a block is being written.
    void setBeforeWrite(std::function<void(int block)> hook) { _beforeWrite = std::move(hook); }

private:
    struct Job
    {
        int block;
        qint64 from;
        QByteArray bytes;
        // Handed to the hash at hand-over, not once it is written.
        bool hashedFromMemory = false;
    };

    // Starts a strand that has work and is not running; the mutex held.
    void scheduleLocked();
    void runWrites();
    void runHashes();
    void runWarming();
    // The next block the warming strand is to read, or -1 when there is none for now.
    int nextBlockToWarmLocked() const;
    Result writeOne(const Job &job);
    // The write strand: a flush of the file started every few MiB written (and each block's
    // write-back as it is written), so that the flush after the last block waits for little.
    void flushAheadAfter(qint64 bytes);
    // Adds the block and whatever lines up after it; false once it cannot go on.
    bool hashFrom(int block, const QByteArray &bytes);
    // The same for a block handed over from memory: it waits there for the blocks before it.
    bool hashFromMemory(int block, const QByteArray &bytes);
    void post(const Result &result);
    static QString md5Of(const QByteArray &bytes);
    Md5Stream &leadingHash();

    const qint64 _fileSize;
    const qint64 _blockSize;
    // Every strand reads the block count from here, never from a bit array another strand owns.
    const int _blockCount;
    const QString _path;
    QFile _file;
    QObject *const _receiver; // outlives the writer (it owns it)
    ResultHandler _handler;
    std::function<void(int block)> _beforeWrite;

    const bool _hashing;
    // The file is one small block: the write strand hashes it, no hash strand runs.
    const bool _hashOnWrite;

    // The hashing thread only (after the constructor), unlocked: no other strand reads it.
    // The blocks on disk to be read back when the hash reaches them: those an earlier run
    // wrote, and those this one wrote ahead of the hash.
    QBitArray _onDisk;
    // Blocks handed over from memory whose predecessors are still on their way to the disk.
    std::map<int, QByteArray> _waitingInMemory;
    QFile _readBack;
    // Room for a block read back, kept from one to the next: new room is new pages each time.
    QByteArray _readBackBuffer;
    // Made by the hash strand when it first hashes: setting a digest up costs the thread that
    // makes the writer more than a small file's whole write.
    std::unique_ptr<Md5Stream> _leadingHash;
    qint64 _hashedBytes = 0;

    std::mutex _mutex;
    // Told when a strand gives its thread back.
    std::condition_variable _strandEnded;
    std::deque<Job> _jobs;
    std::deque<Job> _toHash;
    // The blocks handed over (or on disk before this writer), and the first one not yet:
    // a block below it goes to the hash at hand-over.
    QBitArray _handed;
    int _firstNotHanded = 0;
    bool _hashRunning = false;
    // The file is still to be opened by the write strand / could not be.
    bool _openPending = false;
    bool _openFailed = false;
    // A strand started on the pool (queued or running) and not yet ended.
    bool _writeStrand = false;
    bool _hashStrand = false;
    bool _warmStrand = false;
    // Large files only: whether the file was sized for warming, the next block to warm, and
    // the highest block handed over.
    bool _warming = false;
    int _nextToWarm = 0;
    int _highestHanded = -1;
    // The write strand only: bytes written since the last flush ahead was started.
    qint64 _writtenSinceFlushAhead = 0;
    // The warming strand only: where the blocks it reads land, kept from one run to the next.
    QByteArray _warmBuffer;
    std::atomic<bool> _stopping{false};
};
